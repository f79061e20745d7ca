#include "platform/gtk/feed_fetch.h"

#include <memory>
#include <optional>
#include <utility>

#include "lib/feed_rules.h"

namespace kinloom::gtk {
namespace {

constexpr gsize kReadChunk = 64 * 1024;

// One download, from the first request to the answer. Owned by whichever asynchronous step is in
// flight: each callback takes it back with adopt() and hands it on with release().
struct Job {
  GObjectPtr<SoupSession> session;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> stream;
  SignalConnection network_event;  // declared after `message`, so it goes first
  std::string address;
  std::uint16_t test_loopback_port = 0;
  std::optional<Error> refused;  // why the server was not talked to
  int redirects = 0;
  unsigned status = 0;
  std::string body;
  guint deadline = 0;
  bool timed_out = false;
  FeedDone done;

  ~Job() {
    if (deadline != 0) {
      g_source_remove(deadline);
    }
  }
};

std::unique_ptr<Job> adopt(gpointer data) {
  return std::unique_ptr<Job>{static_cast<Job*>(data)};
}

void finish(std::unique_ptr<Job> job, Result<FeedAnswer> answer) {
  auto done = std::move(job->done);
  job.reset();  // the deadline goes before the callback can start anything new
  done(std::move(answer));
}

Error transport_error(const Job& job, const GError* error) {
  if (job.refused) {
    return *job.refused;
  }
  if (job.timed_out) {
    return Error{"Feed took longer than " + std::to_string(kFeedTotalTimeoutSeconds) + " s"};
  }
  return Error{error != nullptr ? error->message : "Download failed"};
}

void send(std::unique_ptr<Job> job);

Result<void> peer_allowed(const Job& job, const std::string& ip, int port) {
  if (job.test_loopback_port != 0 && ip == "127.0.0.1" && port == job.test_loopback_port) {
    return {};
  }
  return feed_peer_allowed(ip);
}

// An address written as an IP is checked before anything is tried, so an unreachable one fails
// with the reason rather than a connection timeout. Names are checked once they have become a
// connection (on_network_event).
Result<void> literal_host_allowed(const Job& job) {
  const GUriPtr uri{g_uri_parse(job.address.c_str(), G_URI_FLAGS_NONE, nullptr)};
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  if (host == nullptr || !g_hostname_is_ip_address(host)) {
    return {};
  }
  // An IPv6 address may name its network interface (fe80::1%eth0); the address is what counts.
  const std::string_view written{host};
  const std::string bare{written.substr(0, written.find('%'))};
  const auto inet = GObjectPtr<GInetAddress>::adopt(g_inet_address_new_from_string(bare.c_str()));
  if (!inet) {
    return {};  // checked once connected
  }
  const GCharPtr ip{g_inet_address_to_string(inet.get())};
  int port = g_uri_get_port(uri.get());
  if (port == -1) {
    port = g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") == 0 ? 443 : 80;
  }
  return peer_allowed(job, ip.get(), port);
}

// Every new connection, once its TCP handshake is done and before TLS or the request: the peer
// is the address actually reached, whatever a name resolved to, so DNS rebinding cannot slip by.
void on_network_event(SoupMessage* /*message*/, GSocketClientEvent event, GIOStream* connection,
                      gpointer data) {
  if (event != G_SOCKET_CLIENT_CONNECTED || !G_IS_SOCKET_CONNECTION(connection)) {
    return;
  }
  auto& job = *static_cast<Job*>(data);
  auto* socket_connection = G_SOCKET_CONNECTION(connection);
  const auto peer = GObjectPtr<GSocketAddress>::adopt(
      g_socket_connection_get_remote_address(socket_connection, nullptr));
  Result<void> allowed = Error{"Could not tell which address the feed server has"};
  if (peer && G_IS_INET_SOCKET_ADDRESS(peer.get())) {
    auto* inet_peer = G_INET_SOCKET_ADDRESS(peer.get());
    const GCharPtr ip{g_inet_address_to_string(g_inet_socket_address_get_address(inet_peer))};
    allowed = peer_allowed(job, ip.get(), g_inet_socket_address_get_port(inet_peer));
  }
  if (allowed) {
    return;
  }
  job.refused = allowed.error();
  // Nothing may be written to it: shut the sending side now, and stop the download.
  g_socket_shutdown(g_socket_connection_get_socket(socket_connection), FALSE, TRUE, nullptr);
  g_cancellable_cancel(job.cancellable.get());
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto job = adopt(data);
  GError* raw_error = nullptr;
  const GBytesPtr chunk{
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw_error)};
  const GErrorPtr error{raw_error};
  if (!chunk) {
    const auto failure = transport_error(*job, error.get());
    finish(std::move(job), failure);
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
  if (size == 0) {
    FeedAnswer answer{job->status, std::move(job->body)};
    finish(std::move(job), std::move(answer));
    return;
  }
  if (auto within = feed_body_within_cap(job->body.size() + size); !within) {
    finish(std::move(job), within.error());
    return;
  }
  job->body.append(bytes, size);
  auto* stream = job->stream.get();
  auto* cancellable = job->cancellable.get();
  g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, cancellable, &on_read,
                                  job.release());
}

// The next address when the answer is a redirect to follow; empty when it is the final answer.
Result<std::string> redirect_target(const Job& job) {
  if (!SOUP_STATUS_IS_REDIRECTION(job.status)) {
    return std::string{};
  }
  const char* location = soup_message_headers_get_one(
      soup_message_get_response_headers(job.message.get()), "Location");
  if (location == nullptr) {
    return std::string{};
  }
  GError* raw_error = nullptr;
  const GCharPtr target{
      g_uri_resolve_relative(job.address.c_str(), location, G_URI_FLAGS_NONE, &raw_error)};
  const GErrorPtr error{raw_error};
  if (!target) {
    return Error{"Redirected to an address that does not parse"};
  }
  if (auto allowed = feed_redirect_allowed(job.redirects, target.get()); !allowed) {
    return allowed.error();
  }
  return std::string{target.get()};
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  auto job = adopt(data);
  GError* raw_error = nullptr;
  job->stream = GObjectPtr<GInputStream>::adopt(
      soup_session_send_finish(SOUP_SESSION(source), result, &raw_error));
  const GErrorPtr error{raw_error};
  if (!job->stream) {
    const auto failure = transport_error(*job, error.get());
    finish(std::move(job), failure);
    return;
  }
  job->status = soup_message_get_status(job->message.get());
  auto target = redirect_target(*job);
  if (!target) {
    finish(std::move(job), target.error());
    return;
  }
  if (!target.value().empty()) {
    ++job->redirects;
    job->address = std::move(target.value());
    job->stream.reset();
    send(std::move(job));
    return;
  }
  const goffset length = soup_message_headers_get_content_length(
      soup_message_get_response_headers(job->message.get()));
  if (auto within = feed_body_within_cap(static_cast<std::size_t>(length)); !within) {
    finish(std::move(job), within.error());
    return;
  }
  auto* stream = job->stream.get();
  auto* cancellable = job->cancellable.get();
  g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, cancellable, &on_read,
                                  job.release());
}

void send(std::unique_ptr<Job> job) {
  job->message = GObjectPtr<SoupMessage>::adopt(soup_message_new("GET", job->address.c_str()));
  if (!job->message) {
    finish(std::move(job), Error{"Not a valid web address"});
    return;
  }
  if (auto allowed = literal_host_allowed(*job); !allowed) {
    finish(std::move(job), allowed.error());
    return;
  }
  job->network_event = SignalConnection(job->message.get(), "network-event",
                                        G_CALLBACK(&on_network_event), job.get());
  // Redirects are followed here, one by one, so each target can be checked first.
  soup_message_add_flags(job->message.get(), SOUP_MESSAGE_NO_REDIRECT);
  auto* session = job->session.get();
  auto* message = job->message.get();
  auto* cancellable = job->cancellable.get();
  soup_session_send_async(session, message, G_PRIORITY_DEFAULT, cancellable, &on_sent,
                          job.release());
}

}  // namespace

FeedFetcher::FeedFetcher(std::uint16_t test_loopback_port)
    // "timeout" bounds connecting and every wait for the server; the whole download has its own
    // deadline in fetch(). A new session has no cookie jar.
    : session_(GObjectPtr<SoupSession>::adopt(
          soup_session_new_with_options("timeout", kFeedConnectTimeoutSeconds, nullptr))),
      test_loopback_port_(test_loopback_port) {
  // Never answer an authentication challenge: a feed is fetched without credentials.
  soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_AUTH_MANAGER);
  // Straight to the feed's server: through a proxy, the peer checked would be the proxy, and
  // which address the proxy reaches could not be.
  soup_session_set_proxy_resolver(session_.get(), nullptr);
}

void FeedFetcher::fetch(std::string_view typed_address, FeedDone done) {
  auto address = feed_fetch_address(typed_address);
  if (!address) {
    done(address.error());
    return;
  }
  auto job = std::make_unique<Job>();
  job->session = GObjectPtr<SoupSession>::share(session_.get());
  job->address = std::move(address.value());
  job->test_loopback_port = test_loopback_port_;
  job->done = std::move(done);
  job->deadline = g_timeout_add_seconds(
      kFeedTotalTimeoutSeconds,
      [](gpointer data) {
        auto* running = static_cast<Job*>(data);
        running->deadline = 0;
        running->timed_out = true;
        g_cancellable_cancel(running->cancellable.get());
        return G_SOURCE_REMOVE;
      },
      job.get());
  send(std::move(job));
}

}  // namespace kinloom::gtk
