#include "lib/policy.h"

#include <gtest/gtest.h>

namespace kinloom {
namespace {

constexpr std::string_view kOrigin = "kinloom://localhost";
using enum NavigationVerdict;

TEST(NavigationPolicy, KeepsTheWindowOnTheAppOriginAndSendsWebAndMailOutside) {
  const std::pair<std::string_view, NavigationVerdict> cases[] = {
      {"kinloom://localhost/index.html", Allow},
      {"kinloom://localhost/", Allow},
      {"kinloom://localhost", Allow},
      {"kinloom://LOCALHOST/index.html#/money", Allow},
      {"kinloom://localhost?x=1", Allow},
      {"kinloom://localhost.evil/index.html", Refuse},
      {"kinloom://localhost@evil/index.html", Refuse},
      {"kinloom://other/index.html", Refuse},
      {"kinloom:/localhost/index.html", Refuse},
      {"https://example.com/page", OpenExternally},
      {"HTTP://example.com", OpenExternally},
      {"http://localhost:5173/", OpenExternally},
      {"mailto:family@example.com", OpenExternally},
      {"file:///etc/passwd", Refuse},
      {"javascript:alert(1)", Refuse},
      // The page's own files to save, and nothing like them from elsewhere.
      {"blob:kinloom://localhost/6f1c2a1e-2b1d-4f5e-9a7c-0d3e4b5a6c7d", Download},
      {"BLOB:kinloom://LOCALHOST/6f1c2a1e", Download},
      {"blob:kinloom://localhost.evil/6f1c2a1e", Refuse},
      {"blob:kinloom://localhost@evil/6f1c2a1e", Refuse},
      {"blob:kinloom://other/6f1c2a1e", Refuse},
      {"blob:https://example.com/6f1c2a1e", Refuse},
      {"blob:null/6f1c2a1e", Refuse},
      {"blob:", Refuse},
      {"data:text/csv;charset=utf-8,date%2Ctype", Download},
      {"data:text/html,<p>hi</p>", Download},  // saved if anything, never shown
      {"about:blank", Refuse},
      {"ftp://example.com/file", Refuse},
      {"", Refuse},
  };
  for (const auto& [uri, verdict] : cases) {
    EXPECT_EQ(decide_navigation(uri, kOrigin), verdict) << uri;
  }
}

TEST(NavigationPolicy, AllowsTheDevServerOnlyWhenItIsThePageOrigin) {
  constexpr std::string_view dev = "http://localhost:5173";
  EXPECT_EQ(decide_navigation("http://localhost:5173/", dev), Allow);
  EXPECT_EQ(decide_navigation("http://localhost:5173/@vite/client", dev), Allow);
  EXPECT_EQ(decide_navigation("http://localhost:5174/", dev), OpenExternally);
  EXPECT_EQ(decide_navigation("http://localhost:5173@evil.example/", dev), OpenExternally);
  EXPECT_EQ(decide_navigation("kinloom://localhost/index.html", dev), Refuse);
  EXPECT_EQ(decide_navigation("blob:http://localhost:5173/6f1c2a1e", dev), Download);
  EXPECT_EQ(decide_navigation("blob:kinloom://localhost/6f1c2a1e", dev), Refuse);
}

TEST(NavigationPolicy, NeverOpensANewWindowHere) {
  EXPECT_EQ(decide_new_window("https://example.com/"), OpenExternally);
  EXPECT_EQ(decide_new_window("mailto:a@b.c"), OpenExternally);
  EXPECT_EQ(decide_new_window("kinloom://localhost/index.html"), Refuse);
  EXPECT_EQ(decide_new_window("about:blank"), Refuse);
}

TEST(PermissionPolicy, GrantsOnlyWhatTheAccessListNames) {
  const Capability notifications_only[] = {Capability::Notifications};
  EXPECT_TRUE(is_granted(Capability::Notifications, notifications_only));
  for (const auto asked : {Capability::Geolocation, Capability::CameraOrMicrophone,
                           Capability::Clipboard, Capability::Other}) {
    EXPECT_FALSE(is_granted(asked, notifications_only));
  }
  EXPECT_FALSE(is_granted(Capability::Notifications, {}));
}

}  // namespace
}  // namespace kinloom
