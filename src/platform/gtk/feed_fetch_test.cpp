// The feed download against a loopback server that sends no CORS headers, in this process. The
// fetcher may reach that server's port only; a second loopback port is a tripwire that must never
// receive a byte.
#include "platform/gtk/feed_fetch.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "lib/feed_rules.h"

namespace kinloom::gtk {
namespace {

// The tests compare a fetched body with this text byte for byte, CRLFs included, so the download
// has to hand the body back unchanged.
constexpr char kFeed[] = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Swim\r\nEND:VEVENT\r\n";

// Paths: /feed.ics, /missing (404), /hop/N (redirects N more times, then to /feed.ics),
// /to-file (redirects to a file address), /to?where=X (redirects to X), /huge and /huge-chunked
// (one byte over the cap), /private (asks for a login), /cookie (sets a cookie; /echo-cookie
// answers with the Cookie header it got).
void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
            gpointer) {
  const std::string at{path};
  auto* headers = soup_server_message_get_response_headers(message);
  // SOUP_MEMORY_COPY makes libsoup take its own copy: the body is often a temporary string that is
  // gone before the response is written to the socket.
  const auto answer = [&](guint status, const std::string& body) {
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "text/calendar", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
  };
  if (at == "/feed.ics") {
    answer(200, kFeed);
  } else if (at.starts_with("/hop/")) {
    // The number counts the redirects still to come. /hop/2 answers 302 to /hop/1, which answers
    // 301 to /feed.ics, so /hop/2 costs two redirects and /hop/5 costs five. Both status codes get
    // exercised, and the relative Location makes the client resolve it against the current
    // address.
    const int left = std::stoi(at.substr(5));
    const std::string next = left > 1 ? "/hop/" + std::to_string(left - 1) : "/feed.ics";
    soup_message_headers_replace(headers, "Location", next.c_str());
    answer(left % 2 == 0 ? 302 : 301, "");
  } else if (at == "/to-file") {
    soup_message_headers_replace(headers, "Location", "file:///etc/passwd");
    answer(302, "");
  } else if (at == "/to") {
    // libsoup has already decoded the query, so a target that redirect_to() escaped arrives here
    // whole. The table is null when the address carries no query.
    const auto* where = query != nullptr ? g_hash_table_lookup(query, "where") : nullptr;
    soup_message_headers_replace(headers, "Location", static_cast<const char*>(where));
    answer(302, "");
  } else if (at == "/huge") {
    // One byte past the cap is the smallest body that must be refused. This variant announces its
    // length in the headers.
    answer(200, std::string(kFeedBodyCap + 1, 'x'));
  } else if (at == "/huge-chunked") {  // no length up front: the cap is met while reading
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    answer(200, std::string(kFeedBodyCap + 1, 'x'));
  } else if (at == "/private") {
    soup_message_headers_replace(headers, "WWW-Authenticate", "Basic realm=\"family\"");
    answer(401, "login first");
  } else if (at == "/cookie") {
    soup_message_headers_replace(headers, "Set-Cookie", "session=secret; Path=/");
    answer(200, "set");
  } else if (at == "/echo-cookie") {
    const char* cookie =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Cookie");
    // A std::string cannot be built from a null pointer, so a missing Cookie header becomes the
    // word "none", which the cookie test expects.
    answer(200, cookie != nullptr ? cookie : "none");
  } else {
    answer(404, "not here");
  }
}

// The refusal of a name, whichever of its loopback addresses (127.0.0.1 or ::1) was reached.
bool is_loopback_refusal(const std::string& message) {
  return message.starts_with("Feeds cannot be fetched from ") &&
         message.ends_with(", a loopback address");
}

// Accepts connections on 127.0.0.1 and ::1 (one port) and counts them and every byte they bring.
class Tripwire {
 public:
  // The handler receives a raw pointer to this object. If the IPv4 address cannot be bound, the
  // constructor returns early and port_ stays 0, which a test has to check before relying on the
  // counts.
  Tripwire() : service_(GObjectPtr<GSocketService>::adopt(g_socket_service_new())) {
    auto* listener = G_SOCKET_LISTENER(service_.get());
    // Port 0 lets the system choose a free port; the bound address then tells which one, so that
    // ::1 can be given the same number.
    const auto v4 =
        GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
    GSocketAddress* bound = nullptr;
    if (!g_socket_listener_add_address(listener, v4.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr)) {
      return;
    }
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    const auto v6 =
        GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new_from_string("::1", port_));
    g_socket_listener_add_address(listener, v6.get(), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                  nullptr, nullptr, nullptr);  // without IPv6, IPv4 alone
    g_signal_connect(service_.get(), "incoming", G_CALLBACK(&Tripwire::on_incoming), this);
  }
  ~Tripwire() { g_socket_service_stop(service_.get()); }

  std::uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  gsize bytes() const { return bytes_; }

  // Gives anything already sent the time to arrive.
  static void settle() {
    // The clock counts microseconds, so 200 * 1000 is 200 ms. The iterations do not block, so the
    // wait ends even when nothing arrives; they are needed because connections and bytes are
    // counted only in callbacks that the main loop runs.
    const gint64 until = g_get_monotonic_time() + 200 * 1000;
    while (g_get_monotonic_time() < until) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
  }

 private:
  // What one pending read needs: the connection and the buffer must both stay in place until the
  // callback, so they live on the heap together.
  struct Reading {
    Tripwire* wire;
    GObjectPtr<GSocketConnection> connection;
    char buffer[256];
  };

  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer self) {
    auto* wire = static_cast<Tripwire*>(self);
    ++wire->connections_;
    // The service drops its own reference to the connection after this signal. Sharing it keeps
    // the connection open, so that bytes arriving later are still counted.
    read_more(std::make_unique<Reading>(
        Reading{wire, GObjectPtr<GSocketConnection>::share(connection), {}}));
    return TRUE;
  }

  static void read_more(std::unique_ptr<Reading> reading) {
    auto* input = g_io_stream_get_input_stream(G_IO_STREAM(reading->connection.get()));
    // From here the pending read owns the object, and its callback takes it back into a unique_ptr
    // whatever the outcome.
    auto* raw = reading.release();
    g_input_stream_read_async(
        input, raw->buffer, sizeof raw->buffer, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* stream, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Reading> held{static_cast<Reading*>(data)};
          const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
          // A positive count is added and the same object goes into the next read: 600 bytes need
          // at least three reads of the 256-byte buffer. Zero (end of stream) or -1 (an error)
          // stops the chain, and `held` then frees the buffer and releases the connection.
          if (got > 0) {
            held->wire->bytes_ += static_cast<gsize>(got);
            read_more(std::move(held));
          }
        },
        raw);
  }

  GObjectPtr<GSocketService> service_;
  std::uint16_t port_ = 0;
  int connections_ = 0;
  gsize bytes_ = 0;
};

class FeedFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
    // A null path registers the handler for every path, so handle() does the routing itself,
    // including the 404.
    soup_server_add_handler(server_.get(), nullptr, &handle, nullptr, nullptr);
    GError* raw_error = nullptr;
    ASSERT_TRUE(
        soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw_error));
    // The list and its GUri entries belong to the caller, so the text and the port are read before
    // both are freed.
    GSList* uris = soup_server_get_uris(server_.get());
    const GCharPtr text{g_uri_to_string(static_cast<GUri*>(uris->data))};
    port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    base_ = text.get();
    if (base_.ends_with('/')) {
      base_.pop_back();
    }
    // Made last, because the one loopback port it may reach is known only once the server listens.
    fetcher_ = std::make_unique<FeedFetcher>(port_);
  }

  // Runs the main loop until the download answers.
  Result<FeedAnswer> fetch(const std::string& address) { return fetch_with(*fetcher_, address); }

  // Server and fetcher share this thread's main loop, so the blocking iterations drive both ends
  // of the download. The callback writes to a local by reference, so this must not return before
  // it has run; an answer given inside fetch() itself simply skips the loop.
  static Result<FeedAnswer> fetch_with(FeedFetcher& fetcher, const std::string& address) {
    std::optional<Result<FeedAnswer>> got;
    fetcher.fetch(address, [&](Result<FeedAnswer> answer) { got.emplace(std::move(answer)); });
    while (!got) {
      g_main_context_iteration(nullptr, TRUE);
    }
    return std::move(*got);
  }

  GObjectPtr<SoupServer> server_;
  std::uint16_t port_ = 0;
  std::string base_;
  std::unique_ptr<FeedFetcher> fetcher_;
};

TEST_F(FeedFetchTest, GivesTheBodyAndPassesTheRemoteStatusThrough) {
  const auto feed = fetch(base_ + "/feed.ics");
  ASSERT_TRUE(feed.ok()) << feed.error().message;
  EXPECT_EQ(feed.value().status, 200u);
  EXPECT_EQ(feed.value().body, kFeed);

  // A 404 is still an answer: ok() says that the server replied, not that it had the feed.
  const auto missing = fetch(base_ + "/missing");
  ASSERT_TRUE(missing.ok()) << missing.error().message;
  EXPECT_EQ(missing.value().status, 404u);
}

TEST_F(FeedFetchTest, FollowsFiveRedirectsAndNotASixth) {
  const auto five = fetch(base_ + "/hop/5");
  ASSERT_TRUE(five.ok()) << five.error().message;
  EXPECT_EQ(five.value().status, 200u);
  EXPECT_EQ(five.value().body, kFeed);

  const auto six = fetch(base_ + "/hop/6");
  ASSERT_FALSE(six.ok());
  EXPECT_EQ(six.error().message, "Too many redirects (more than 5)");
}

TEST_F(FeedFetchTest, RefusesOtherSchemesAsAddressOrRedirect) {
  for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/a.ics", "data:,x"}) {
    const auto refused = fetch(address);
    ASSERT_FALSE(refused.ok()) << address;
    EXPECT_EQ(refused.error().message, "Only http, https and webcal addresses can be imported");
  }
  // The first address is acceptable here, so the refusal comes from checking the Location, and its
  // message differs from the one for a typed address.
  const auto redirected = fetch(base_ + "/to-file");
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error().message, "Redirected to an address that is not http or https");
}

TEST_F(FeedFetchTest, FailsClearlyOnABodyOverTheCap) {
  for (const char* path : {"/huge", "/huge-chunked"}) {
    const auto huge = fetch(base_ + path);
    ASSERT_FALSE(huge.ok()) << path;
    EXPECT_EQ(huge.error().message, "Feed is larger than 10 MB") << path;
  }
}

TEST_F(FeedFetchTest, SendsNoCredentialsAndKeepsNoCookies) {
  // The login challenge comes back as an ordinary answer with status 401 instead of an error.
  const auto challenged = fetch(base_ + "/private");
  ASSERT_TRUE(challenged.ok()) << challenged.error().message;
  EXPECT_EQ(challenged.value().status, 401u);

  // Both requests go through the same fetcher and so the same session; a cookie kept from the
  // first, valid for Path=/, would show up in the second.
  ASSERT_TRUE(fetch(base_ + "/cookie").ok());
  const auto echoed = fetch(base_ + "/echo-cookie");
  ASSERT_TRUE(echoed.ok()) << echoed.error().message;
  EXPECT_EQ(echoed.value().body, "none");
}

TEST_F(FeedFetchTest, NeverSendsAByteToThisMachineTheLinkOrMulticast) {
  Tripwire wire;
  // With port 0 the tripwire is not listening, and zero counts below would prove nothing.
  ASSERT_NE(wire.port(), 0);
  const auto at = [&](const std::string& host) {
    return "http://" + host + ":" + std::to_string(wire.port()) + "/feed.ics";
  };
  const auto loopback = [](const std::string& ip) {
    return "Feeds cannot be fetched from " + ip + ", a loopback address";
  };
  const auto redirect_to = [&](const std::string& target) {
    const GCharPtr escaped{g_uri_escape_string(target.c_str(), nullptr, FALSE)};
    return base_ + "/to?where=" + escaped.get();
  };
  struct Case {
    std::string address;
    std::string refusal;
  };
  // Only addresses built with at() point at the tripwire's port; for the others the message alone
  // is the check. In "%25lo", %25 is the escaped percent sign before the zone "lo", and the
  // refusal names the address without that zone.
  const Case cases[] = {
      {at("127.0.0.1"), loopback("127.0.0.1")},
      {at("[::1]"), loopback("::1")},
      {at("[::ffff:127.0.0.1]"), loopback("::ffff:127.0.0.1")},
      {at("0.0.0.0"), "Feeds cannot be fetched from 0.0.0.0, an unspecified address"},
      {"http://169.254.169.254/latest/meta-data/",
       "Feeds cannot be fetched from 169.254.169.254, a link-local address"},
      {"http://[fe80::1]/a.ics", "Feeds cannot be fetched from fe80::1, a link-local address"},
      {"http://[fe80::1%25lo]/a.ics", "Feeds cannot be fetched from fe80::1, a link-local address"},
      {"http://224.0.0.251/a.ics", "Feeds cannot be fetched from 224.0.0.251, a multicast address"},
      {"webcal://[ff02::1]/a.ics", "Feeds cannot be fetched from ff02::1, a multicast address"},
      {redirect_to(at("127.0.0.1")), loopback("127.0.0.1")},
      {redirect_to("http://169.254.169.254/"),
       "Feeds cannot be fetched from 169.254.169.254, a link-local address"},
  };
  for (const auto& c : cases) {
    const auto refused = fetch(c.address);
    ASSERT_FALSE(refused.ok()) << c.address;
    EXPECT_EQ(refused.error().message, c.refusal) << c.address;
  }
  // The counters move only while the main loop runs, so a stray connection gets its chance before
  // zero is asserted. Literal addresses must be refused without even connecting.
  Tripwire::settle();
  EXPECT_EQ(wire.connections(), 0);

  // Names are checked on the connection itself: whatever the
  // name resolved to, the address reached decides, before the request is written.
  for (const auto& address : {at("localhost"), redirect_to(at("localhost"))}) {
    const auto refused = fetch(address);
    ASSERT_FALSE(refused.ok()) << address;
    EXPECT_TRUE(is_loopback_refusal(refused.error().message)) << refused.error().message;
  }
  Tripwire::settle();
  // At least one connection shows that the name really led to the tripwire; otherwise the zero
  // bytes would hold trivially.
  EXPECT_GT(wire.connections(), 0);
  EXPECT_EQ(wire.bytes(), 0u);
}

TEST_F(FeedFetchTest, TheProgramsFetcherReachesNoLoopbackPortAtAll) {
  // The default port 0 permits no loopback, while the server is up and listening, so the refusal
  // comes from the address rule and not from a dead port.
  FeedFetcher strict;
  const auto refused = fetch_with(strict, base_ + "/feed.ics");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Feeds cannot be fetched from 127.0.0.1, a loopback address");
  const auto by_name =
      fetch_with(strict, "http://localhost:" + std::to_string(port_) + "/feed.ics");
  ASSERT_FALSE(by_name.ok());
  EXPECT_TRUE(is_loopback_refusal(by_name.error().message)) << by_name.error().message;
}

TEST_F(FeedFetchTest, ReportsATransportFailureWithLibsoupsMessage) {
  const std::string closed = base_;
  server_.reset();  // nothing listens on the port any more
  // The port is still the one this fetcher may reach, so the attempt passes the loopback rule and
  // fails at connecting. The wording is the library's, so the test only requires that there is
  // some.
  const auto failed = fetch(closed + "/feed.ics");
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().message.empty());
}

}  // namespace
}  // namespace kinloom::gtk
