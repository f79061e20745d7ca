#pragma once
// Errors as values: every fallible step inside localcloud returns Result<T>, and only the HTTP
// boundary turns an Error into a response. An Error carries what a PostgREST- or GoTrue-style
// body needs, so it can travel unchanged from the database to the client.

#include <optional>
#include <string>
#include <utility>
#include <variant>

struct Error {
  int status = 500;     // HTTP status the boundary answers with
  std::string code;     // SQLSTATE, PGRST… or GoTrue error code
  std::string message;
  std::optional<std::string> details;
  std::optional<std::string> hint;
};

// A value or an Error; test with `if (result)`, then `*result` / `result.error()`.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  explicit operator bool() const { return state_.index() == 0; }
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// For steps that succeed with nothing to return.
struct Done {};
