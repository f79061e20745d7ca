/*
 * Drives each HTTP connection as a loop: read a header, check it, read the body, route the
 * request, write the answer and, if the connection is kept alive, start over. HttpSessions admits
 * connections and tracks them through weak pointers, while pending handlers and response callbacks
 * hold the shared pointers that keep a session alive. A WebSocket upgrade leaves the loop and
 * takes the socket and slot with it. Both classes share ownership of the table of open sessions,
 * so a session can remove itself even after HttpSessions is gone.
 */
#include "http_session.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "cors.h"
#include "errors.h"
#include "http_types.h"
#include "realtime_entry.h"
#include "responses.h"
#include "router.h"

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// Set once for the whole body and once for each response; it is not renewed as single pieces
// arrive or leave.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
// A whole header, however slowly sent, within this; the body then has the idle timeout.
constexpr auto kHeaderTimeout = std::chrono::seconds(10);
constexpr std::size_t kReadBufferLimit = 1 << 20;

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Who opens a realtime socket, as limits count it: the same address a table request would have.
std::string upgrade_client(const http::request<http::string_body>& request, bool from_loopback, std::string_view peer) {
  std::optional<std::string> forwarded_for;
  for (const auto& field : request) {
    if (lower(field.name_string()) != "x-forwarded-for") continue;
    // Repeated headers are joined in order, as in plain_request(), because client_address() takes
    // what follows the last comma.
    forwarded_for = forwarded_for ? *forwarded_for + ", " + std::string(field.value()) : std::string(field.value());
  }
  return client_address(peer, from_loopback, forwarded_for);
}

HttpRequest plain_request(http::request<http::string_body>&& request, bool from_loopback, std::string_view peer) {
  HttpRequest plain;
  plain.method = std::string(request.method_string());
  std::string_view target = request.target();
  // Only the first '?' splits: /a?b=1?c gives the path /a and the query b=1?c. Without one,
  // `question` is npos and the path is the whole target.
  auto question = target.find('?');
  plain.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) plain.query = std::string(target.substr(question + 1));
  for (const auto& field : request) {
    auto name = lower(field.name_string());
    // emplace() leaves an existing entry alone, so a repeated header is appended to it: `A: 1` and
    // `a: 2` become one entry `a` with "1, 2".
    auto [entry, inserted] = plain.headers.emplace(name, std::string(field.value()));
    if (!inserted) entry->second += ", " + std::string(field.value());
  }
  plain.body = std::move(request.body());
  plain.from_loopback = from_loopback;
  // Needs the merged headers, so it comes after the loop.
  plain.client = client_address(peer, from_loopback, plain.header("x-forwarded-for"));
  return plain;
}

}  // namespace

// One connection, which must be owned by a shared_ptr because its handlers call
// shared_from_this(). After construction the bare `owner_` reference is used only in on_header()
// and on_read(), past their error checks; the destructor relies on the shared table instead.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, ConnectionSlot slot, HttpSessions& owner)
      : stream_(std::move(socket)), slot_(std::move(slot)), owner_(owner), open_(owner.open_) {
    // The peer may already be gone; the address then stays empty and the connection is not taken
    // for a loopback one.
    beast::error_code error;
    auto peer = stream_.socket().remote_endpoint(error);
    from_loopback_ = !error && peer.address().is_loopback();
    if (!error) remote_address_ = peer.address().to_string();
  }

  // Erasing an absent key does nothing, which covers sessions that serve() turned away or
  // drop_oldest_unfinished() already removed.
  ~HttpSession() { open_->erase(this); }

  const std::string& address() const { return remote_address_; }
  // Still reading a request (or waiting for the next), since `reading_since()`.
  bool reading() const { return reading_; }
  std::chrono::steady_clock::time_point reading_since() const { return reading_since_; }

  // The header first: the host and the body's limit depend on it.
  void read() {
    // A parser handles a single message, so each request gets a new one. `buffer_` is kept, since
    // it may already hold the start of the next request.
    parser_.emplace();
    // Beast's default limit would fail the header read itself on a large Content-Length, and
    // on_header() would close without an answer.
    parser_->body_limit(boost::none);  // the route's, set once the header names it
    reading_ = true;
    reading_since_ = std::chrono::steady_clock::now();
    // On a kept-alive connection the wait for the next request counts towards this time too.
    stream_.expires_after(kHeaderTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->on_header(error);
                            });
  }

  // Pending operations then complete with an error, and their handlers let go of the session.
  // Errors are ignored because the peer may have left first.
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  void on_header(beast::error_code error) {
    if (error) return close();  // the peer left, timed out or sent something that is not HTTP
    const auto& header = parser_->get();
    std::string_view target = header.target();
    // Set before the checks, so that the length and size refusals below carry CORS headers as
    // well.
    cors_ = !target.starts_with("/_dev/");
    auto host = header[http::field::host];
    if (!is_allowed_host(host, owner_.allowed_hosts_)) {
      // The body is still unread and its bytes would be taken for the next request, so each
      // refusal made before the body ends the connection.
      keep_alive_ = false;
      cors_ = false;
      return write(message_error((host.empty() ? errors::kHostRequired : errors::kHostNotAllowed).error()),
                   header.version());
    }
    // A chunked body announces no length that could be compared with the limit beforehand.
    if (parser_->chunked()) {
      keep_alive_ = false;
      return write(rest_error(errors::kLengthRequired.error()), header.version());
    }
    // A missing Authorization header reads as empty. A Content-Length of 5000 for /auth/v1/otp
    // exceeds that route's 4096 and is refused here, before the body is read.
    auto limit = body_limit_for(header.method_string(), target, owner_.signed_in_(header[http::field::authorization]));
    if (auto length = parser_->content_length(); length && *length > limit) return refuse_body(header.version());
    parser_->body_limit(limit);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->on_read(error);
    });
  }

  void refuse_body(unsigned version) {
    keep_alive_ = false;
    write(rest_error(errors::kPayloadTooLarge.error()), version);
  }

  void on_read(beast::error_code error) {
    // 11 is how Beast writes HTTP/1.1.
    if (error == http::error::body_limit) return refuse_body(11);
    if (error) return close();
    // From here drop_oldest_unfinished() passes this session over, as its answer is being made.
    reading_ = false;

    auto request = parser_->release();
    if (beast::websocket::is_upgrade(request) && request.target().starts_with("/realtime/v1/websocket")) {
      if (owner_.hub_ != nullptr) {
        // The read's deadline must not follow the socket into realtime. The slot moves along, so
        // the connection still counts under the listener's cap, while this session ends with its
        // handler and leaves the per-address count.
        stream_.expires_never();
        // Computed first, because the call below moves the request away.
        auto client = upgrade_client(request, from_loopback_, remote_address_);
        return accept_realtime(stream_.release_socket(), std::move(request), *owner_.hub_, std::move(slot_),
                               std::move(client));
      }
      keep_alive_ = false;
      return write(not_found(), request.version());
    }

    keep_alive_ = request.keep_alive();
    // Read before the request is moved. The callback holds the session, so it survives however
    // late the answer comes.
    auto version = request.version();
    owner_.router_.handle(plain_request(std::move(request), from_loopback_, remote_address_),
                          [self = shared_from_this(), version](HttpResponse response) {
                            self->write(std::move(response), version);
                          });
  }

  void write(HttpResponse response, unsigned version) {
    // Browser pages of other origins may call the API, never the development routes.
    if (cors_) add_cors_headers(response);
    // Runs after the CORS headers are added, so they are checked too; the replacement answer goes
    // out without them.
    if (!headers_are_safe(response)) {
      response = message_error(errors::kUnsafeResponseHeader.error());
      keep_alive_ = false;
    }
    // Shared with the handler below, since the message must stay in place until the write
    // completes.
    auto message = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(response.status), version);
    // insert() rather than set() keeps repeated headers, such as several Set-Cookie lines.
    for (auto& [name, value] : response.headers) message->insert(name, value);
    message->body() = std::move(response.body);
    message->keep_alive(keep_alive_);
    // Derives Content-Length from the body, which must therefore be set already.
    message->prepare_payload();
    stream_.expires_after(kIdleTimeout);  // the read's deadline may have passed while the answer was made
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code error, std::size_t) {
                        if (error || !self->keep_alive_) return self->close();
                        // The next read starts only once this write is done, so answers leave in
                        // the order of their requests.
                        self->read();
                      });
  }

  // Values reach headers from requests (a redirect's address, say); a line break would end the header.
  static bool headers_are_safe(const HttpResponse& response) {
    auto unsafe = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    return std::ranges::none_of(response.headers, [&](const auto& header) {
      return std::ranges::any_of(header.first, unsafe) || std::ranges::any_of(header.second, unsafe);
    });
  }

  beast::tcp_stream stream_;
  ConnectionSlot slot_;
  HttpSessions& owner_;
  std::shared_ptr<HttpSessions::OpenSessions> open_;
  // Bytes read but not yet parsed; the parser moves the body out as it goes, so this stays small.
  beast::flat_buffer buffer_{kReadBufferLimit};
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = true;
  bool cors_ = true;
  bool from_loopback_ = false;
  std::string remote_address_;
  bool reading_ = false;
  std::chrono::steady_clock::time_point reading_since_;
};

HttpSessions::HttpSessions(Router& router, RealtimeHub* hub, std::vector<std::string> allowed_hosts,
                           std::function<bool(std::string_view)> signed_in)
    : router_(router), hub_(hub), allowed_hosts_(std::move(allowed_hosts)), signed_in_(std::move(signed_in)) {}

HttpSessions::~HttpSessions() { close_all(); }

void HttpSessions::serve(tcp::socket socket, ConnectionSlot slot) {
  auto session = std::make_shared<HttpSession>(std::move(socket), std::move(slot), *this);
  auto same_address = std::ranges::count_if(*open_, [&](const auto& entry) {
    auto other = entry.second.lock();
    return other && other->address() == session->address();
  });
  // The new session is not in the table yet: with 511 others it is admitted at once, with 512 one
  // must give way. Peers whose address could not be read share the empty address and count
  // together.
  if (static_cast<std::size_t>(same_address) >= kPerAddress && !drop_oldest_unfinished(session->address())) {
    return session->close();
  }
  open_->emplace(session.get(), session);
  session->read();
}

bool HttpSessions::drop_oldest_unfinished(const std::optional<std::string>& address) {
  std::shared_ptr<HttpSession> oldest;
  for (auto& [key, weak] : *open_) {
    auto session = weak.lock();
    // Sessions with an answer under way are skipped. A kept-alive connection waiting for its next
    // request counts as reading, so it can be chosen.
    if (!session || !session->reading() || (address && session->address() != *address)) continue;
    if (!oldest || session->reading_since() < oldest->reading_since()) oldest = session;
  }
  if (!oldest) return false;
  oldest->close();
  open_->erase(oldest.get());  // no longer counted, though its handlers finish later
  return true;
}

void HttpSessions::close_all() {
  // Works on a copy: if the locked pointer turns out to be the last owner, the session's
  // destructor erases its entry from `*open_` and would invalidate the iterator of a loop over it.
  auto open = *open_;
  for (auto& [key, weak] : open) {
    if (auto session = weak.lock()) session->close();
  }
}
