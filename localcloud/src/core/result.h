#pragma once
// Errors as values: every fallible step inside localcloud returns Result<T>, and only the HTTP
// boundary turns an Error into a response. An Error carries what a PostgREST- or GoTrue-style
// body needs, so it can travel unchanged from the database to the client.

#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

struct Error {
  int status = 500;     // HTTP status the boundary answers with
  std::string code;     // SQLSTATE, PGRST… or GoTrue error code
  std::string message;
  std::optional<std::string> details;
  std::optional<std::string> hint;
};

// A value or an Error; test with `if (result)`, then `*result` / `result.error()`. An Error converts
// by itself, so a step returns `errors::kX.error()` rather than wrapping it in tl::unexpected.
template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
 public:
  using tl::expected<T, Error>::expected;
  Result(Error error) : tl::expected<T, Error>(tl::unexpect, std::move(error)) {}
};

// For steps that succeed with nothing to return.
struct Done {};
