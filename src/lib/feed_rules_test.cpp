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

TEST(FeedPeer, RefusesThisMachineItsLinksAndMulticastButNotPrivateRanges) {
  struct Case {
    const char* ip;
    const char* refusal;  // nullptr: allowed
  };
  const Case cases[] = {
      {"127.0.0.1", "Feeds cannot be fetched from 127.0.0.1, a loopback address"},
      {"127.255.0.9", "Feeds cannot be fetched from 127.255.0.9, a loopback address"},
      {"0.0.0.0", "Feeds cannot be fetched from 0.0.0.0, an unspecified address"},
      {"0.1.2.3", "Feeds cannot be fetched from 0.1.2.3, an unspecified address"},
      {"169.254.169.254", "Feeds cannot be fetched from 169.254.169.254, a link-local address"},
      {"224.0.0.1", "Feeds cannot be fetched from 224.0.0.1, a multicast address"},
      {"239.255.255.250", "Feeds cannot be fetched from 239.255.255.250, a multicast address"},
      {"::1", "Feeds cannot be fetched from ::1, a loopback address"},
      {"::", "Feeds cannot be fetched from ::, an unspecified address"},
      {"fe80::1", "Feeds cannot be fetched from fe80::1, a link-local address"},
      {"febf:ffff::1", "Feeds cannot be fetched from febf:ffff::1, a link-local address"},
      {"ff02::1", "Feeds cannot be fetched from ff02::1, a multicast address"},
      {"::ffff:127.0.0.1", "Feeds cannot be fetched from ::ffff:127.0.0.1, a loopback address"},
      {"::ffff:7f00:1", "Feeds cannot be fetched from ::ffff:7f00:1, a loopback address"},
      {"::ffff:169.254.169.254",
       "Feeds cannot be fetched from ::ffff:169.254.169.254, a link-local address"},
      {"::ffff:0.0.0.0", "Feeds cannot be fetched from ::ffff:0.0.0.0, an unspecified address"},
      {"localhost", "Not an IP address: localhost"},
      {"", "Not an IP address: "},
      // Public and private servers alike, and the neighbours of each refused range.
      {"93.184.215.14", nullptr},
      {"10.0.0.5", nullptr},
      {"172.16.0.1", nullptr},
      {"192.168.1.20", nullptr},
      {"128.0.0.1", nullptr},
      {"126.255.255.255", nullptr},
      {"169.253.255.255", nullptr},
      {"169.255.0.1", nullptr},
      {"223.255.255.255", nullptr},
      {"240.0.0.1", nullptr},
      {"2001:db8::1", nullptr},
      {"fd12:3456::1", nullptr},
      {"fec0::1", nullptr},
      {"::2", nullptr},
      {"::ffff:192.168.1.20", nullptr},
      {"::ffff:1:7f00:1", nullptr},  // not a mapped address: ::ffff:0:0/96 is the only one
  };
  for (const auto& c : cases) {
    const auto got = feed_peer_allowed(c.ip);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(got.ok()) << c.ip << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got.ok()) << c.ip;
      EXPECT_EQ(got.error().message, c.refusal);
    }
  }
}

}  // namespace
}  // namespace kinloom
