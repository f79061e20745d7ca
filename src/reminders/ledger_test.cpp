/*
 * Exercises the ledger on real files in a temporary folder, then the quoting of the autostart
 * entry and the note that asks for a section. The ledger tests build a new Ledger for each call,
 * so whatever carries over must have come from the disk, as it would between processes or after a
 * restart. Each ledger test gets a folder of its own, removed afterwards.
 */
#include "reminders/ledger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "reminders/paths.h"

namespace kinloom::reminders {
namespace {
namespace fs = std::filesystem;

class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so it needs a string it can change,
    // which then holds the folder's path.
    std::string pattern = (fs::temp_directory_path() / "kinloom-ledger-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Expects a claim that succeeded, since it asks for the value without checking.
  static std::vector<std::string> keys(const Result<std::vector<Announcement>>& claimed) {
    std::vector<std::string> out;
    for (const auto& a : claimed.value()) {
      out.push_back(a.key);
    }
    return out;
  }

  fs::path root_;
};

constexpr std::int64_t kNow = 1'800'000'000'000;

Announcement at(const char* key, std::int64_t due) {
  return {key, "t", "b", due};
}

TEST_F(LedgerTest, EachReminderIsClaimedOnceAcrossProcessesAndRestarts) {
  EXPECT_EQ(Ledger{root_}.last_check().value(), std::nullopt);
  EXPECT_EQ(keys(Ledger{root_}.claim({at("a@1", kNow), at("b@1", kNow - 1000)}, kNow)),
            (std::vector<std::string>{"a@1", "b@1"}));
  // Another process, later: what was claimed stays claimed, a moved reminder is new.
  EXPECT_EQ(keys(Ledger{root_}.claim({at("a@1", kNow), at("a@2", kNow + 1)}, kNow + 1)),
            (std::vector<std::string>{"a@2"}));
  EXPECT_EQ(Ledger{root_}.last_check().value(), kNow + 1);
}

TEST_F(LedgerTest, ManyClaimersAtOnceShowEachReminderOnce) {
  std::atomic<int> shown = 0;
  std::vector<std::thread> claimers;
  for (int i = 0; i < 8; ++i) {
    // Each claim opens the lock file itself, and flock treats separate opens as rivals even within
    // one process, so threads can stand in for processes here.
    claimers.emplace_back([&] {
      auto claimed = Ledger{root_}.claim({at("a@1", kNow), at("b@1", kNow)}, kNow);
      shown += static_cast<int>(claimed.value().size());
    });
  }
  for (auto& t : claimers) {
    t.join();
  }
  // Eight claimers with two candidates each would add up to 16 if every claim won; each key may
  // count once, whoever gets it.
  EXPECT_EQ(shown, 2);
}

TEST_F(LedgerTest, ForgetsClaimsTooOldToBeDueAgainAndStartsOverFromAnUnreadableFile) {
  // One millisecond past the window, yet stored, because old claims are dropped before new ones
  // are added. The empty claim that follows is what removes it.
  ASSERT_TRUE(Ledger{root_}.claim({at("old@1", kNow - kAnnounceWindowMs - 1)}, kNow).ok());
  ASSERT_TRUE(Ledger{root_}.claim({}, kNow).ok());
  std::ifstream in{root_ / "reminders-announced.json"};
  const std::string stored{std::istreambuf_iterator<char>{in}, {}};
  EXPECT_EQ(stored.find("old@1"), std::string::npos);

  std::ofstream{root_ / "reminders-announced.json"} << "{not json";
  EXPECT_EQ(keys(Ledger{root_}.claim({at("a@1", kNow)}, kNow)), std::vector<std::string>{"a@1"});
  // A folder in the ledger's place: the claim fails, and says so, rather than announce twice.
  fs::remove(root_ / "reminders-announced.json");
  // The folder reads as an empty ledger, so b@1 looks unclaimed; it is the rename over the folder
  // that fails and turns the claim into an error.
  fs::create_directories(root_ / "reminders-announced.json" / "x");
  EXPECT_FALSE(Ledger{root_}.claim({at("b@1", kNow)}, kNow).ok());
}

TEST(AutostartEntryTest, QuotesThePathAsTheFormatAsks) {
  EXPECT_EQ(autostart_entry("/usr/bin/kinloom-reminders")
                    .value()
                    .find("Exec=\"/usr/bin/kinloom-reminders\"\n") != std::string::npos,
            true);
  // The path holds every character with a rule of its own: the quote, dollar and backtick each
  // gain two backslashes, the single backslash becomes four, and the percent sign is doubled.
  const auto odd = autostart_entry(R"(/home/a b/"$x`\100%/kinloom-reminders)").value();
  EXPECT_NE(odd.find(R"(Exec="/home/a b/\\"\\$x\\`\\\\100%%/kinloom-reminders")"),
            std::string::npos)
      << odd;
  // A line break would end the Exec line and begin another entry line, so the path is refused
  // rather than escaped.
  EXPECT_FALSE(autostart_entry("/tmp/evil\nExec=rm -rf ~/kinloom-reminders").ok());
}

TEST(OpenRequestTest, IsTakenOnceAndOnlyForReminders) {
  std::string pattern = (fs::temp_directory_path() / "kinloom-open-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path data = pattern;
  // The note depends on the data folder alone, so the remaining paths can stay empty.
  Paths paths{data, data / "documents", {}, {}, {}};
  ASSERT_TRUE(write_open_request(paths).ok());
  EXPECT_EQ(take_open_request(data), "reminders");
  EXPECT_EQ(take_open_request(data), std::nullopt);
  // A note with other text gives nothing, but is still removed, so it cannot be picked up later.
  std::ofstream{data / "open-section"} << "../../etc";
  EXPECT_EQ(take_open_request(data), std::nullopt);
  EXPECT_FALSE(fs::exists(data / "open-section"));
  fs::remove_all(data);
}

}  // namespace
}  // namespace kinloom::reminders
