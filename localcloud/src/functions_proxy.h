#pragma once
// /functions/v1/<name>: forwards the call to the edge functions runtime (Deno) at the functions
// URL from the settings, and passes its status, content type and body back. Only the headers a
// function needs travel upstream; the runtime's own CORS headers are dropped so that the browser
// sees localcloud's once.

#include <string>

#include "http_types.h"

namespace boost::asio {
class io_context;
}
struct Settings;

class FunctionsProxy {
 public:
  FunctionsProxy(boost::asio::io_context& io, const Settings& settings);
  void forward(const HttpRequest& request, const std::string& name, Respond respond);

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
