#pragma once
// /functions/v1/<name>: forwards the call to the edge functions runtime (Deno) at the functions
// URL from the settings, and passes its status, content type and body back. Only the headers a
// function needs travel upstream; the runtime's own CORS headers are dropped so that the browser
// sees localcloud's once.
//
// As the hosted gateway does, a function is called only with a bearer JWT that this server signed (the
// public key or a user's token), unless its settings say it verifies no JWT (verify_jwt = false); such a
// function checks its callers itself.

#include <optional>
#include <string>

#include "http_types.h"

namespace boost::asio {
class io_context;
}
struct Settings;

class FunctionsProxy {
 public:
  FunctionsProxy(boost::asio::io_context& io, const Settings& settings);
  // The gateway's 401 when `name` needs a JWT and the request carries no valid one.
  std::optional<HttpResponse> gateway_refusal(const HttpRequest& request, const std::string& name) const;
  void forward(const HttpRequest& request, const std::string& name, const std::string& subpath, Respond respond);

 private:
  boost::asio::io_context& io_;
  const Settings& settings_;
};

// Function names as the hosted service allows them in URLs here: lower-case letters, digits, '-'.
bool is_valid_function_name(std::string_view name);

struct UpstreamUrl {
  std::string host;
  std::string port;
  std::string path;  // without a trailing '/'
};
std::optional<UpstreamUrl> parse_upstream_url(std::string_view url);
