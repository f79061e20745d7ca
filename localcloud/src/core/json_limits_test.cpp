/*
 * Pins the depth limit at its exact boundary, then checks that the parser wrapper applies it.
 */
#include "json_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nested(int depth, std::string_view inside = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inside) +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonLimits, DepthCountsOnlyBracketsOutsideStrings) {
  EXPECT_TRUE(json_nesting_within(nested(kMaxJsonDepth)));
  EXPECT_FALSE(json_nesting_within(nested(kMaxJsonDepth + 1)));
  EXPECT_FALSE(json_nesting_within(std::string(16 << 20, '[')));  // the gigabyte request, refused in one pass
  // The escaped quote keeps the string open, so only the outer brace counts and depth stays at 1.
  EXPECT_TRUE(json_nesting_within(R"({"a":"[[[[[[[[[[\"[[[[{{{{"})", 1));
  // The brace and two brackets reach depth 3, over the limit of 2.
  EXPECT_FALSE(json_nesting_within(R"({"a":"\\",[[)", 2));  // an escaped backslash ends no string early

  EXPECT_TRUE(parse_client_json(nested(kMaxJsonDepth, "1")).is_array());
  // Well-formed JSON, so only the depth check can discard it.
  EXPECT_TRUE(parse_client_json(nested(kMaxJsonDepth + 1, "1")).is_discarded());
  EXPECT_TRUE(parse_client_json("{").is_discarded());
  EXPECT_EQ(parse_client_json(R"({"email":"a@b.c"})").value("email", ""), "a@b.c");
}

}  // namespace
