#include "rate_window.h"

#include <gtest/gtest.h>

namespace {

TEST(RateWindow, AllowsTheLimitPerKeyWithinTheWindow) {
  RateWindow window(3, 3600);
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(window.allow("198.51.100.1", 1000 + n));
  EXPECT_FALSE(window.allow("198.51.100.1", 1010));
  EXPECT_TRUE(window.allow("198.51.100.2", 1010));  // another caller's count is its own
  // Refused events do not count: once the first event leaves the window, one more is allowed.
  EXPECT_FALSE(window.allow("198.51.100.1", 4599));
  EXPECT_TRUE(window.allow("198.51.100.1", 4600));
  EXPECT_FALSE(window.allow("198.51.100.1", 4600));
}

TEST(RateWindow, ForgetsIdleCallersWithoutLosingActiveOnes) {
  RateWindow window(1, 60);
  for (int n = 0; n < 5000; ++n) window.allow("idle-" + std::to_string(n), 0);
  EXPECT_TRUE(window.allow("active", 100));
  for (int n = 0; n < 5000; ++n) window.allow("later-" + std::to_string(n), 100);
  EXPECT_FALSE(window.allow("active", 100));
}

}  // namespace
