#include "lib/upload_parts.h"

#include <gtest/gtest.h>

namespace kinloom {
namespace {

TEST(PartOfQueryTest, ReadsOnlyTheOneForm) {
  EXPECT_FALSE(part_of_query("").value().has_value());
  EXPECT_EQ(part_of_query("part=2&parts=3").value(), (std::pair{2U, 3U}));
  for (const char* bad : {"part=3&parts=3", "part=0&parts=0", "part=0&parts=5000", "parts=3&part=1",
                          "part=-1&parts=3", "part=1&parts=3&x=1", "part=1", "part=01x&parts=3",
                          "part=99999&parts=3", "part=&parts=3"}) {
    EXPECT_FALSE(part_of_query(bad).ok()) << bad;
  }
}

TEST(PartsInOrderTest, JoinsPartsSentInOrder) {
  PartsInOrder parts{100};
  EXPECT_FALSE(parts.add(0, 3, "ab").value().has_value());
  EXPECT_FALSE(parts.add(1, 3, "cd").value().has_value());
  EXPECT_EQ(parts.add(2, 3, "e").value(), "abcde");
  // A new body starts afresh; one part is a whole body.
  EXPECT_EQ(parts.add(0, 1, "xyz").value(), "xyz");
}

TEST(PartsInOrderTest, DropsABodyWhosePartsComeOutOfOrderOrPastTheCap) {
  PartsInOrder parts{5};
  EXPECT_FALSE(parts.add(1, 2, "late").ok());  // no part 0 before it
  ASSERT_TRUE(parts.add(0, 3, "ab").ok());
  EXPECT_FALSE(parts.add(2, 3, "skipped").ok());
  EXPECT_FALSE(parts.add(1, 3, "cd").ok());  // the body was dropped
  ASSERT_TRUE(parts.add(0, 2, "abc").ok());
  EXPECT_FALSE(parts.add(1, 3, "d").ok());  // a different count
  ASSERT_TRUE(parts.add(0, 2, "abc").ok());
  EXPECT_FALSE(parts.add(1, 2, "def").ok());  // past the cap
  // A restart after a failure works.
  ASSERT_TRUE(parts.add(0, 2, "ab").ok());
  EXPECT_EQ(parts.add(1, 2, "cd").value(), "abcd");
}

}  // namespace
}  // namespace kinloom
