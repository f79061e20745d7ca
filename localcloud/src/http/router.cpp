/*
 * Tests the path against fixed prefixes in order and returns from the first branch that matches,
 * so a longer prefix has to stand before a shorter one that covers it. Each route either calls
 * respond itself or moves it into the one service that will answer. Requests for functions pass
 * several checks here before they are forwarded, while the other services get the request as it
 * came.
 */
#include "router.h"

#include "auth_service.h"
#include "cors.h"
#include "errors.h"
#include "functions_proxy.h"
#include "json_limits.h"
#include "mail_outbox.h"
#include "responses.h"
#include "rest_service.h"

namespace {

// supabase-js honours auth error codes only when the response names the API version.
Respond with_auth_version(Respond respond) {
  // The new callback owns the one it wraps, so it can still be called after handle has returned.
  return [respond = std::move(respond)](HttpResponse response) {
    response.with_header("X-Supabase-Api-Version", "2024-01-01");
    respond(std::move(response));
  };
}

}  // namespace

Router::Router(AuthService& auth, RestService& rest, FunctionsProxy& functions, MailOutbox& outbox)
    : auth_(auth), rest_(rest), functions_(functions), outbox_(outbox) {}

void Router::handle(const HttpRequest& request, Respond respond) {
  std::string_view path = request.path;
  // The development routes are for people and our own tools, never for other origins' pages.
  if (request.method == "OPTIONS" && !path.starts_with("/_dev/")) return respond(preflight());

  if (path.starts_with("/auth/v1/")) {
    // Cutting 8 characters keeps the slash: /auth/v1/token reaches the service as /token.
    return auth_.handle(request, path.substr(8), with_auth_version(std::move(respond)));
  }
  // Must come before the /rest/v1/ test, which would otherwise take rpc/name for a table name.
  if (path.starts_with("/rest/v1/rpc/")) return rest_.call(request, std::string(path.substr(13)), std::move(respond));
  if (path.starts_with("/rest/v1/")) {
    auto table = percent_decode(path.substr(9), false);
    // Checked after decoding, so a table name holding %2F is refused just like one with a plain
    // slash.
    if (table.empty() || table.find('/') != std::string::npos) return respond(not_found());
    return rest_.handle(request, std::move(table), std::move(respond));
  }
  if (path.starts_with("/functions/v1/")) {
    // A function may take the rest of the path as its own (/functions/v1/<name>/<more>).
    auto rest = path.substr(14);
    auto slash = rest.find('/');
    auto name = std::string(rest.substr(0, slash));
    // The slash stays in the subpath: hello/a/b gives the name hello and the subpath /a/b, and
    // hello alone gives an empty subpath.
    auto subpath = std::string(slash == std::string_view::npos ? std::string_view{} : rest.substr(slash));
    if (!is_valid_function_name(name)) return respond(plain_error(errors::kFunctionNotFound.error()));
    if (auto refusal = functions_.gateway_refusal(request, name)) return respond(std::move(*refusal));
    if (!json_nesting_within(request.body)) {
      return respond(plain_error(errors::kFunctionBodyTooDeep.error()));
    }
    return functions_.forward(request, name, subpath, std::move(respond));
  }
  if (path == "/_dev/mail" || path.starts_with("/_dev/mail/") || path == "/_dev/mail.html") {
    // The outbox gets what follows /_dev/mail: nothing, a path starting with a slash, or .html.
    return respond(outbox_.handle(request, path.substr(10)));
  }
  if (path == "/" && request.method == "GET") return respond(json_response(200, {{"name", "localcloud"}}));
  respond(not_found());
}
