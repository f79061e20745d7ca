/*
 * Turns status codes, JSON values and Error objects into complete HttpResponse values. The JSON
 * builders all end in json_text_response, which sets the content type, and the error builders
 * reach it through json_response, so they differ only in which fields of Error they write. The
 * error's own status becomes the HTTP status.
 */
#include "responses.h"

#include "errors.h"

namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

// The body is sent as given, so the caller must pass text that is already serialised JSON.
HttpResponse json_text_response(unsigned status, std::string body) {
  HttpResponse response{status, {}, std::move(body)};
  response.with_header("Content-Type", "application/json; charset=utf-8");
  return response;
}

HttpResponse json_response(unsigned status, const nlohmann::json& body) {
  // Replace rather than throw on invalid UTF-8 that came from a client.
  return json_text_response(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

HttpResponse no_content() { return HttpResponse{204, {}, {}}; }

HttpResponse see_other(std::string location) {
  HttpResponse response{303, {}, {}};
  response.with_header("Location", std::move(location));
  return response;
}

HttpResponse html_response(std::string body) {
  HttpResponse response{200, {}, std::move(body)};
  response.with_header("Content-Type", "text/html; charset=utf-8");
  return response;
}

// nlohmann::json sorts object keys by default, so the order written here does not decide the order
// of the bytes.
HttpResponse rest_error(const Error& error) {
  return json_response(error.status, {{"code", error.code},
                                      {"details", optional_text(error.details)},
                                      {"hint", optional_text(error.hint)},
                                      {"message", error.message}});
}

HttpResponse bad_request(std::string code, std::string message) {
  return rest_error(Error{400, std::move(code), std::move(message), std::nullopt, std::nullopt});
}

HttpResponse not_found() {
  return rest_error(errors::kInvalidPath.error());
}

// The double braces make an object of one pair; a lone pair in single braces would become a
// two-element array.
HttpResponse plain_error(const Error& error) { return json_response(error.status, {{"error", error.message}}); }

// Here code is the numeric status, so a 401 gives "code":401 and the error's own code string is
// left out.
HttpResponse gateway_error(const Error& error) {
  return json_response(error.status, {{"code", error.status}, {"message", error.message}});
}

HttpResponse message_error(const Error& error) { return json_response(error.status, {{"message", error.message}}); }
