/*
 * Sends a function call on to the upstream runtime and hands its answer to the caller's Respond
 * callback. gateway_refusal decides whether the request may go through; forward does not ask it,
 * so the caller must do so first. forward then builds the outgoing request and starts an
 * UpstreamCall, which resolves, connects, writes and reads in a chain of asynchronous steps. The
 * chain ends in finish with the upstream's answer or in fail with a fixed error.
 */
#include "functions_proxy.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>

#include "errors.h"
#include "identity.h"
#include "responses.h"
#include "settings.h"

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

constexpr auto kUpstreamTimeout = std::chrono::seconds(60);
// In bytes, 16 MiB; a longer upstream body makes the read fail, and the client gets the
// unreachable error.
constexpr std::size_t kResponseLimit = 16 * 1024 * 1024;

HttpResponse upstream_unavailable() {
  return plain_error(errors::kFunctionsUnreachable.error());
}

// One forwarded call; keeps itself alive through its completion handlers.
class UpstreamCall : public std::enable_shared_from_this<UpstreamCall> {
 public:
  UpstreamCall(boost::asio::io_context& io, http::request<http::string_body> request, Respond respond)
      : resolver_(io), stream_(io), request_(std::move(request)), respond_(std::move(respond)) {}

  void start(const std::string& host, const std::string& port) {
    // Each handler holds `self`, since forward lets go of its own pointer as soon as start
    // returns. Without it the sockets and buffers would be destroyed while an operation still uses
    // them.
    resolver_.async_resolve(host, port, [self = shared_from_this()](beast::error_code error, auto endpoints) {
      if (error) return self->fail();
      // Set once, after the name lookup, and not renewed: connecting, writing and reading share
      // the same 60 seconds. When they run out, the pending step ends with an error and so in
      // fail.
      self->stream_.expires_after(kUpstreamTimeout);
      self->stream_.async_connect(endpoints, [self](beast::error_code connect_error, const tcp::endpoint&) {
        if (connect_error) return self->fail();
        self->send();
      });
    });
  }

 private:
  void send() {
    http::async_write(stream_, request_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->fail();
      // The limit must be in place before the read begins.
      self->parser_.body_limit(kResponseLimit);
      // An answer to HEAD announces a body it does not carry.
      if (self->request_.method() == http::verb::head) self->parser_.skip(true);
      http::async_read(self->stream_, self->buffer_, self->parser_,
                       [self](beast::error_code read_error, std::size_t) {
                         if (read_error) return self->fail();
                         self->finish();
                       });
    });
  }

  void finish() {
    auto upstream = parser_.release();
    // Only the body is moved out; the header fields stay in `upstream` for the loop below.
    // Upstream headers that the loop does not name are dropped.
    HttpResponse response{upstream.result_int(), {}, std::move(upstream.body())};
    // What a caching client needs (a calendar subscription asks again with If-None-Match).
    for (auto field : {http::field::content_type, http::field::etag, http::field::cache_control,
                       http::field::retry_after, http::field::content_disposition}) {
      if (auto found = upstream.find(field); found != upstream.end()) {
        response.with_header(std::string(found->name_string()), std::string(found->value()));
      }
    }
    // The answer has been read in full, so a failed shutdown changes nothing for the client.
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    respond_(std::move(response));
  }

  // Each handler returns right after calling this, so respond_ runs once per call.
  void fail() { respond_(upstream_unavailable()); }

  // The asynchronous operations work on these members by reference, so they must live in the call
  // object and not in a method's locals.
  tcp::resolver resolver_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response_parser<http::string_body> parser_;
  Respond respond_;
};

}  // namespace

// The name becomes part of the upstream path, so '/', '.', '%' and '?' must not occur in it; this
// character set leaves them out.
bool is_valid_function_name(std::string_view name) {
  return !name.empty() && name.size() <= 100 && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::optional<UpstreamUrl> parse_upstream_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  // The scheme must be exactly this, in lower case; an https or empty URL gives nullopt.
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  auto slash = url.find('/');
  auto authority = url.substr(0, slash);
  std::string path(slash == std::string_view::npos ? std::string_view{} : url.substr(slash));
  while (path.ends_with('/')) path.pop_back();
  std::string host(authority);
  std::string port = "80";
  // In "[::1]" the last colon belongs to the address, which the closing bracket at the end shows;
  // there the default port stays.
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.back() != ']') {
    host = std::string(authority.substr(0, colon));
    port = std::string(authority.substr(colon + 1));
  }
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (host.empty() || port.empty()) return std::nullopt;
  return UpstreamUrl{host, port, path};
}

// Both are kept as references and must outlive the proxy.
FunctionsProxy::FunctionsProxy(boost::asio::io_context& io, const Settings& settings)
    : io_(io), settings_(settings) {}

// An empty result means the call may go on.
std::optional<HttpResponse> FunctionsProxy::gateway_refusal(const HttpRequest& request,
                                                            const std::string& name) const {
  if (std::ranges::find(settings_.functions_without_jwt, name) != settings_.functions_without_jwt.end()) {
    return std::nullopt;
  }
  auto authorization = request.header("authorization");
  if (!authorization) return gateway_error(errors::kGatewayNoAuthorization.error());
  constexpr std::string_view kBearer = "Bearer ";
  // Demanding more than the prefix's length refuses "Bearer " with no token and keeps std::equal
  // within the header's text. The scheme's case does not matter, so "bearer" works too.
  bool bearer = authorization->size() > kBearer.size() &&
                std::equal(kBearer.begin(), kBearer.end(), authorization->begin(),
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                       std::tolower(static_cast<unsigned char>(b)); });
  if (!bearer || !identify_token(authorization->substr(kBearer.size()), settings_, unix_now())) {
    return gateway_error(errors::kGatewayInvalidJwt.error());
  }
  return std::nullopt;
}

void FunctionsProxy::forward(const HttpRequest& request, const std::string& name, const std::string& subpath,
                             Respond respond) {
  auto upstream = parse_upstream_url(settings_.functions_url);
  // This is also the answer when no functions URL is set, as the default is empty.
  if (!upstream) return respond(upstream_unavailable());

  http::request<http::string_body> outgoing;
  outgoing.method_string(request.method);
  // With path "/fn", name "hello", subpath "/x" and query "a=1" the target is "/fn/hello/x?a=1";
  // without a query there is no '?'.
  outgoing.target(upstream->path + "/" + name + subpath + (request.query.empty() ? "" : "?" + request.query));
  outgoing.version(11);
  outgoing.set(http::field::host, upstream->host + ":" + upstream->port);
  // A fixed list: any other client header, cookies included, stops here.
  for (const char* header : {"authorization", "apikey", "content-type", "x-client-info", "if-none-match"}) {
    if (auto value = request.header(header)) outgoing.set(header, *value);
  }
  outgoing.body() = request.body;
  // Derives Content-Length from the body, so it must follow the body's assignment.
  outgoing.prepare_payload();
  std::make_shared<UpstreamCall>(io_, std::move(outgoing), std::move(respond))->start(upstream->host, upstream->port);
}
