#include "lib/feed_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kinloom {
namespace {

TEST(FeedFetchAddress, KeepsWebAddressesAndFetchesWebcalAsHttps) {
  struct Case {
    std::string typed;
    std::optional<std::string> fetched;  // nullopt: refused
  };
  const Case cases[] = {
      {"https://school.example/cal.ics", "https://school.example/cal.ics"},
      {"http://club.example/a.ics?x=1", "http://club.example/a.ics?x=1"},
      {"HTTPS://school.example/cal.ics", "HTTPS://school.example/cal.ics"},
      {"webcal://p01-calendars.example/published/2/abc",
       "https://p01-calendars.example/published/2/abc"},
      {"WebCal://x.example/a.ics", "https://x.example/a.ics"},
      {"file:///etc/passwd", std::nullopt},
      {"ftp://x.example/a.ics", std::nullopt},
      {"data:text/calendar,BEGIN:VCALENDAR", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"kinloom://localhost/feed?url=x", std::nullopt},
      {" https://x.example/a.ics", std::nullopt},  // typed with a space: not an address
      {"school.example/cal.ics", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = feed_fetch_address(c.typed);
    if (c.fetched) {
      ASSERT_TRUE(got.ok()) << c.typed;
      EXPECT_EQ(got.value(), *c.fetched) << c.typed;
    } else {
      EXPECT_FALSE(got.ok()) << c.typed;
    }
  }
}

TEST(FeedRedirect, FollowsFiveToWebAddressesOnly) {
  EXPECT_TRUE(feed_redirect_allowed(0, "https://a.example/x").ok());
  EXPECT_TRUE(feed_redirect_allowed(4, "http://a.example/x").ok());
  EXPECT_FALSE(feed_redirect_allowed(5, "https://a.example/x").ok());
  for (const char* target :
       {"file:///etc/passwd", "webcal://a.example/x", "ftp://a.example/x", ""}) {
    EXPECT_FALSE(feed_redirect_allowed(0, target).ok()) << target;
  }
}

TEST(FeedBodyCap, AllowsTenMegabytesAndNotOneByteMore) {
  EXPECT_TRUE(feed_body_within_cap(0).ok());
  EXPECT_TRUE(feed_body_within_cap(10 * 1024 * 1024).ok());
  const auto over = feed_body_within_cap(10 * 1024 * 1024 + 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "Feed is larger than 10 MB");
}

}  // namespace
}  // namespace kinloom
