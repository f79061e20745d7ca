/*
 * Exercises JsonSpans from outside: one table of whole objects compared member by member, and one
 * hand-driven walk over an array. Both finish by checking that peek() reports the end of the text,
 * which shows that the cursor passed the closing bracket and nothing was left over.
 */
#include "json_spans.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(JsonSpans, ObjectGivesEachMembersTextAsItStands) {
  struct Case {
    const char* name;
    std::string_view text;
    JsonMembers members;
  };
  const Case cases[] = {
      {"empty", R"( { } )", {}},
      {"scalars keep their spelling", R"({"a":1.50e1,"b":true,"c":null,"d":-0})",
       {{"a", "1.50e1"}, {"b", "true"}, {"c", "null"}, {"d", "-0"}}},
      {"white space around keys, colons and values", "{ \"a\" :\t\"x\" ,\r\n\"b\":[ 1 ] }",
       {{"a", R"("x")"}, {"b", "[ 1 ]"}}},
      {"brackets and escaped quotes inside strings do not end a value",
       R"({"a":{"s":"}]\"{[","t":[{"u":"\\"}]},"b":"q\"}"})",
       {{"a", R"({"s":"}]\"{[","t":[{"u":"\\"}]})"}, {"b", R"("q\"}")"}}},
      {"escaped keys are decoded", R"({"na\u006de":1,"a\"b":2})", {{"name", "1"}, {"a\"b", "2"}}},
      {"the last of equal keys wins", R"({"a":1,"a":{"b":2}})", {{"a", R"({"b":2})"}}},
  };
  for (const auto& c : cases) {
    JsonSpans spans(c.text);
    // object() does not check for its opening brace, so the test does.
    ASSERT_EQ(spans.peek(), '{') << c.name;
    EXPECT_EQ(spans.object(), c.members) << c.name;
    EXPECT_EQ(spans.peek(), '\0') << c.name;
  }
}

TEST(JsonSpans, WalksAnArrayOfObjects) {
  JsonSpans spans(R"( [ {"a":1} , {} ,{"b":"]"}] )");
  std::vector<JsonMembers> rows;
  ASSERT_EQ(spans.peek(), '[');
  spans.skip();
  while (true) {
    ASSERT_EQ(spans.peek(), '{');
    rows.push_back(spans.object());
    // peek() has to be read before skip(), which consumes the comma and the closing bracket alike.
    bool more = spans.peek() == ',';
    spans.skip();
    if (!more) break;
  }
  EXPECT_EQ(rows, (std::vector<JsonMembers>{{{"a", "1"}}, {}, {{"b", R"("]")"}}}));
  EXPECT_EQ(spans.peek(), '\0');
}

}  // namespace
