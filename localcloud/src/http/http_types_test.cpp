/*
 * Checks the helpers that decide how a query is decoded, which hosts are answered, how large a
 * body may be and under whose address a request counts. They are called on plain strings, with no
 * socket or server. The table-driven tests print the input of a failing case.
 */
#include "http_types.h"

#include <gtest/gtest.h>

namespace {

TEST(Query, DecodesAsFormsAreEncoded) {
  using Params = std::vector<std::pair<std::string, std::string>>;
  // Empty pairs vanish, while a missing value and an empty one look alike, so a=1&&b=&c yields
  // three pairs. A pair splits at its first '=', which leaves a=b as the value of x. In %%41 the
  // first '%' is followed by %4, no escape, and stays; the second starts %41, which is A.
  const struct {
    const char* query;
    Params expected;
  } cases[] = {
      {"", {}},
      {"select=*&invite_code=eq.ABC123", {{"select", "*"}, {"invite_code", "eq.ABC123"}}},
      // What URLSearchParams makes of 'a b,c&d=e+f/ü'.
      {"invite_code=eq.a+b%2Cc%26d%3De%2Bf%2F%C3%BC", {{"invite_code", "eq.a b,c&d=e+f/\xC3\xBC"}}},
      {"on_conflict=household_id%2Cuser_id", {{"on_conflict", "household_id,user_id"}}},
      {"a=1&&b=&c", {{"a", "1"}, {"b", ""}, {"c", ""}}},
      {"x=%zz%4", {{"x", "%zz%4"}}},  // broken escapes stay as they came
      {"x=%%41&y=100%", {{"x", "%A"}, {"y", "100%"}}},
      {"x=a=b", {{"x", "a=b"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_query(c.query), c.expected) << c.query;
}

TEST(Query, EncodesWhatItDecodes) {
  // Holds characters that would split the query or change its meaning if form_encode() left them
  // bare: '&', '=' and a space.
  const std::string value = "http://127.0.0.1:5173/app/?x=1&y=a b#frag";
  auto params = parse_query("redirect_to=" + form_encode(value));
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].second, value);
  // With plus_is_space off the '+' stays, while %20 still becomes a space.
  EXPECT_EQ(percent_decode("a+b%20c", false), "a+b c");
}

TEST(Host, OnlyOurOwnAddressesWithOurPort) {
  auto allowed = allowed_hosts(54321, "http://127.0.0.1:54321");
  // The whole header is compared after lowering its case, so a missing port, a trailing space or a
  // second host is enough to fail.
  const struct {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:54321", true},
      {"localhost:54321", true},
      {"LocalHost:54321", true},
      {"[::1]:54321", true},
      {"", false},
      {"127.0.0.1", false},
      {"127.0.0.1:80", false},
      {"localhost:54322", false},
      {"evil.example:54321", false},  // a DNS-rebinding page names its own host
      {"localhost.evil.example:54321", false},
      {"127.0.0.1:54321 ", false},
      {"127.0.0.1:54321, evil.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_host(c.host, allowed), c.allowed) << c.host;

  // A public URL set for sign-in links is answered too; port 80 may go unnamed.
  EXPECT_TRUE(is_allowed_host("cloud.home.lan:8080", allowed_hosts(54321, "http://Cloud.Home.Lan:8080/base")));
  // For port 80 the list holds each loopback name both with :80 and bare.
  EXPECT_TRUE(is_allowed_host("localhost", allowed_hosts(80, "")));
  // An authority containing '@' is left out entirely, so the host behind it is not allowed either.
  EXPECT_FALSE(is_allowed_host("evil.example", allowed_hosts(54321, "http://user@evil.example/")));
}

TEST(BodyLimit, SignedInWritesOfTheCopiesAndFunctionCallsTakeMore) {
  // Shifting by 20 gives MiB, by 10 KiB. The table name is compared whole, up to '?' or '/', so
  // household_state_x gets the ordinary 64 KiB. GET and DELETE do not count as writes and fall
  // through to 16 KiB, as does /rest/v1x, which lacks the slash after v1.
  const struct {
    const char* method;
    const char* target;
    bool signed_in;
    std::uint64_t limit;
  } cases[] = {
      {"POST", "/rest/v1/household_state?on_conflict=household_id", true, 64u << 20},
      {"PATCH", "/rest/v1/user_backups", true, 64u << 20},
      {"POST", "/rest/v1/household_state?on_conflict=household_id", false, 64u << 10},
      {"POST", "/rest/v1/households?select=*", true, 64u << 10},
      {"POST", "/rest/v1/household_state_x", true, 64u << 10},
      {"GET", "/rest/v1/household_state", true, 16u << 10},
      {"DELETE", "/rest/v1/household_state", true, 16u << 10},
      {"POST", "/auth/v1/otp", false, 4u << 10},
      {"POST", "/auth/v1/token?grant_type=refresh_token", false, 4u << 10},
      {"POST", "/functions/v1/send-member-invite", true, 256u << 10},
      {"POST", "/_dev/mail/send", false, 256u << 10},
      {"POST", "/rest/v1/rpc/push_household_changes", true, 4u << 20},
      {"POST", "/rest/v1/rpc/push_household_changes", false, 64u << 10},
      {"POST", "/rest/v1x", true, 16u << 10},
      {"POST", "/anything", true, 16u << 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(body_limit_for(c.method, c.target, c.signed_in), c.limit) << c.method << " " << c.target;
  }
}

TEST(ClientAddress, TrustsForwardedForOnlyFromLoopback) {
  EXPECT_EQ(client_address("203.0.113.9", false, "198.51.100.1"), "203.0.113.9");
  EXPECT_EQ(client_address("203.0.113.9", false, std::nullopt), "203.0.113.9");
  EXPECT_EQ(client_address("127.0.0.1", true, std::nullopt), "127.0.0.1");
  // A proxy appends the address it saw; earlier entries are whatever the caller claimed.
  EXPECT_EQ(client_address("127.0.0.1", true, "10.0.0.1, 198.51.100.1"), "198.51.100.1");
  EXPECT_EQ(client_address("127.0.0.1", true, " 198.51.100.1\t"), "198.51.100.1");
  // A blank last entry falls back to the peer, not to the entry before it.
  EXPECT_EQ(client_address("127.0.0.1", true, "1.2.3.4, "), "127.0.0.1");
  // An entry may have at most 64 characters; one more and the peer's address is used.
  EXPECT_EQ(client_address("127.0.0.1", true, std::string(65, 'a')), "127.0.0.1");
}

}  // namespace
