/*
 * Drives the routes through answer_route with a fixed clock and real files in a scratch folder,
 * made fresh for each test and removed after it. What one request leaves on disk is what the next
 * one in the same test finds.
 */
#include "reminders/routes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kinloom::reminders {
namespace {
namespace fs = std::filesystem;

// The same instant as the due times in the first claim test, so those reminders are due exactly
// now.
constexpr std::int64_t kNow = 1'800'000'000'000;

class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real folder
    // name only afterwards.
    std::string pattern = (fs::temp_directory_path() / "kinloom-routes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // A service that does nothing, so turning the setting on starts nothing real.
    paths_ = {root_ / "data", root_ / "data" / "documents", root_ / "autostart" / "k.desktop",
              "/bin/true", "/bin/true"};
  }
  void TearDown() override { fs::remove_all(root_); }

  RouteAnswer ask(std::string_view method, std::string_view name, std::string_view body = "") {
    return answer_route(method, name, body, paths_, kNow);
  }

  fs::path root_;
  Paths paths_;
};

TEST_F(RoutesTest, TheSettingWritesAndRemovesTheAutostartEntry) {
  EXPECT_EQ(ask("GET", "reminders/service").body, "off");
  EXPECT_EQ(ask("PUT", "reminders/service", "on").status, 200);
  EXPECT_EQ(ask("GET", "reminders/service").body, "on");
  std::ifstream entry{paths_.autostart_entry};
  const std::string text{std::istreambuf_iterator<char>{entry}, {}};
  // The program's path has to stand in quotes and end its line.
  EXPECT_NE(text.find("Exec=\"/bin/true\"\n"), std::string::npos);
  EXPECT_EQ(ask("PUT", "reminders/service", "off").status, 200);
  EXPECT_FALSE(fs::exists(paths_.autostart_entry));
  EXPECT_EQ(ask("PUT", "reminders/service", "maybe").status, 400);
  EXPECT_EQ(ask("DELETE", "reminders/service").status, 405);
}

TEST_F(RoutesTest, AClaimAnswersOnlyWithKeysNotClaimedBefore) {
  const auto first = ask("POST", "reminders/claim", R"([{"key":"a@1","due":1800000000000}])");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"(["a@1"])");
  // Asks for a@1 again beside a new key. Each request builds its own Ledger, so leaving a@1 out
  // shows that the first claim was kept on disk.
  EXPECT_EQ(ask("POST", "reminders/claim", R"([{"key":"a@1","due":1800000000000},
      {"key":"b@1","due":1800000000000}])")
                .body,
            R"(["b@1"])");
}

TEST_F(RoutesTest, RefusesClaimsThatAreNotAPagesAndTakesNoPathFromThem) {
  std::string many = "[";
  // One more than the 1000 claims allowed. At about 20 KB the body stays far below the 256 KB cap,
  // so it is the count that gets it refused.
  for (int i = 0; i < 1001; ++i) {
    many += (i ? "," : "") + std::string{R"({"key":"k","due":1})"};
  }
  many += "]";
  for (const std::string& body :
       {std::string{"not json"}, std::string{R"({"key":"a"})"},
        std::string{R"([{"key":1,"due":1}])"}, std::string{R"([{"key":"a"}])"}, many,
        std::string(300 * 1024, ' ')}) {
    EXPECT_GE(ask("POST", "reminders/claim", body).status, 400) << body.substr(0, 40);
  }
  // A key is only a name inside the ledger.
  EXPECT_EQ(ask("POST", "reminders/claim", R"([{"key":"../../x","due":1}])").status, 200);
  // Counts only what lies directly in the data folder; a third entry would mean a claim had left a
  // file of its own there.
  EXPECT_EQ(std::distance(fs::directory_iterator{paths_.data}, {}), 2);  // the ledger and its lock
  EXPECT_FALSE(handles_route("reminders/../document"));
  EXPECT_FALSE(handles_route("open-section/../x"));
}

TEST_F(RoutesTest, TheSectionToOpenIsGivenOnce) {
  EXPECT_EQ(ask("GET", "open-section").status, 404);
  ASSERT_TRUE(write_open_request(paths_).ok());
  EXPECT_EQ(ask("GET", "open-section").body, "reminders");
  EXPECT_EQ(ask("GET", "open-section").status, 404);
}

}  // namespace
}  // namespace kinloom::reminders
