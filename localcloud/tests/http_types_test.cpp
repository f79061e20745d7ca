/*
 * Pins how a query string is split into decoded name and value pairs, and that a form-encoded
 * value comes back from it unchanged.
 */
#include "http_types.h"

#include <gtest/gtest.h>

namespace {

// Empty parts between ampersands vanish, a name without "=" gets an empty value, and only the
// first "=" separates.
TEST(Query, DecodesAsFormsAreEncoded) {
  using Params = std::vector<std::pair<std::string, std::string>>;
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
      {"x=a=b", {{"x", "a=b"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_query(c.query), c.expected) << c.query;
}

TEST(Query, EncodesWhatItDecodes) {
  // Left unencoded, the "&" would split this value in two.
  const std::string value = "http://127.0.0.1:5173/app/?x=1&y=a b#frag";
  auto params = parse_query("redirect_to=" + form_encode(value));
  // Fatal on failure, because the next line reads the first element.
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].second, value);
  EXPECT_EQ(percent_decode("a+b%20c", false), "a+b c");
}

}  // namespace
