// The feed download against a loopback server that sends no CORS headers, in this process.
#include "platform/gtk/feed_fetch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/feed_rules.h"

namespace kinloom::gtk {
namespace {

constexpr char kFeed[] = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Swim\r\nEND:VEVENT\r\n";

// Paths: /feed.ics, /missing (404), /hop/N (redirects N more times, then to /feed.ics),
// /to-file (redirects to a file address), /huge and /huge-chunked (one byte over the cap), /private
// (asks for a login), /cookie (sets a cookie; /echo-cookie answers with the Cookie header it got).
void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
  const std::string at{path};
  auto* headers = soup_server_message_get_response_headers(message);
  const auto answer = [&](guint status, const std::string& body) {
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "text/calendar", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
  };
  if (at == "/feed.ics") {
    answer(200, kFeed);
  } else if (at.starts_with("/hop/")) {
    const int left = std::stoi(at.substr(5));
    const std::string next = left > 1 ? "/hop/" + std::to_string(left - 1) : "/feed.ics";
    soup_message_headers_replace(headers, "Location", next.c_str());
    answer(left % 2 == 0 ? 302 : 301, "");
  } else if (at == "/to-file") {
    soup_message_headers_replace(headers, "Location", "file:///etc/passwd");
    answer(302, "");
  } else if (at == "/huge") {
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
    answer(200, cookie != nullptr ? cookie : "none");
  } else {
    answer(404, "not here");
  }
}

class FeedFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
    soup_server_add_handler(server_.get(), nullptr, &handle, nullptr, nullptr);
    GError* raw_error = nullptr;
    ASSERT_TRUE(
        soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw_error));
    GSList* uris = soup_server_get_uris(server_.get());
    const GCharPtr text{g_uri_to_string(static_cast<GUri*>(uris->data))};
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    base_ = text.get();
    if (base_.ends_with('/')) {
      base_.pop_back();
    }
  }

  // Runs the main loop until the download answers.
  Result<FeedAnswer> fetch(const std::string& address) {
    std::optional<Result<FeedAnswer>> got;
    fetcher_.fetch(address, [&](Result<FeedAnswer> answer) { got.emplace(std::move(answer)); });
    while (!got) {
      g_main_context_iteration(nullptr, TRUE);
    }
    return std::move(*got);
  }

  GObjectPtr<SoupServer> server_;
  std::string base_;
  FeedFetcher fetcher_;
};

TEST_F(FeedFetchTest, GivesTheBodyAndPassesTheRemoteStatusThrough) {
  const auto feed = fetch(base_ + "/feed.ics");
  ASSERT_TRUE(feed.ok()) << feed.error().message;
  EXPECT_EQ(feed.value().status, 200u);
  EXPECT_EQ(feed.value().body, kFeed);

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
  const auto challenged = fetch(base_ + "/private");
  ASSERT_TRUE(challenged.ok()) << challenged.error().message;
  EXPECT_EQ(challenged.value().status, 401u);

  ASSERT_TRUE(fetch(base_ + "/cookie").ok());
  const auto echoed = fetch(base_ + "/echo-cookie");
  ASSERT_TRUE(echoed.ok()) << echoed.error().message;
  EXPECT_EQ(echoed.value().body, "none");
}

TEST_F(FeedFetchTest, ReportsATransportFailureWithLibsoupsMessage) {
  const std::string closed = base_;
  server_.reset();  // nothing listens on the port any more
  const auto failed = fetch(closed + "/feed.ics");
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().message.empty());
}

}  // namespace
}  // namespace kinloom::gtk
