// A value or an error message: the way failures travel inside the host.
#pragma once

#include <string>
#include <system_error>
#include <utility>

#include <tl/expected.hpp>

namespace kinloom {

struct Error {
  std::string message;
  // The system's reason, where one is known, for callers that tell kinds of failure apart.
  std::error_code cause{};
};

// Test with `ok()` (or `if (result)`), then `value()` or `error()`. An Error converts by itself, so
// a step returns `Error{...}` rather than wrapping it in tl::unexpected.
template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
 public:
  using tl::expected<T, Error>::expected;
  Result(Error error) : tl::expected<T, Error>(tl::unexpect, std::move(error)) {}

  bool ok() const { return this->has_value(); }
};

}  // namespace kinloom
