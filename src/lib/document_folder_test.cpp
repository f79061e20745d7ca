/*
 * Runs DocumentFolder against real files in a test folder that is removed after each test. The
 * tests write through the public methods, then read back items, snapshots or the folder itself;
 * some plant files by hand to imitate a crash or a stray file. Separate tests cover the sorting of
 * write errors, their JSON form and the stamp format.
 */
#include "lib/document_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lib/test_folder.h"

namespace kinloom {
namespace {
namespace fs = std::filesystem;

class DocumentFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_test_folder("kinloom-folder"); }
  void TearDown() override { fs::remove_all(root_); }

  std::string read(StoredItem item) {
    auto text = folder().read(item);
    EXPECT_TRUE(text.ok());
    return text.ok() && text.value() ? *text.value() : "<none>";
  }

  std::vector<std::string> snapshot_ids() {
    std::vector<std::string> ids;
    for (const auto& s : folder().snapshots()) {
      ids.push_back(s.id);
    }
    return ids;
  }

  // Built on first use, because `root_` is not set until SetUp. The "documents" folder is not
  // created here, so the first write has to make it.
  DocumentFolder& folder() {
    return folder_.has_value() ? *folder_ : folder_.emplace(root_ / "documents");
  }

  fs::path root_;
  std::optional<DocumentFolder> folder_;
};

TEST_F(DocumentFolderTest, WritesReadBackAndKeepTheVersionTheyReplaced) {
  EXPECT_EQ(read(StoredItem::Document), "<none>");
  ASSERT_TRUE(folder().write(StoredItem::Document, R"({"v":1})", "2026-12-15").ok());
  // The second write moves v1 to the previous version; the sync base write that follows must leave
  // that copy alone.
  ASSERT_TRUE(folder().write(StoredItem::Document, R"({"v":2})", "2026-12-15").ok());
  ASSERT_TRUE(folder().write(StoredItem::SyncBase, R"({"base":1})", "2026-12-15").ok());
  EXPECT_EQ(read(StoredItem::Document), R"({"v":2})");
  EXPECT_EQ(read(StoredItem::DocumentPrevious), R"({"v":1})");
  EXPECT_EQ(read(StoredItem::SyncBase), R"({"base":1})");
  // The previous version is the host's own: the page cannot overwrite it.
  EXPECT_FALSE(folder().write(StoredItem::DocumentPrevious, "x", "2026-12-15").ok());
}

TEST_F(DocumentFolderTest, ALeftoverTemporaryFileFromACrashChangesNothing) {
  // An empty date is not a stamp, so this write takes no daily snapshot.
  ASSERT_TRUE(folder().write(StoredItem::Document, R"({"v":1})", "").ok());
  // Uses the same name replace_file writes to, so the next write meets the leftover and must still
  // succeed.
  std::ofstream{root_ / "documents" / ".write.tmp"} << R"({"v":2, "half wri)";
  EXPECT_EQ(read(StoredItem::Document), R"({"v":1})");
  ASSERT_TRUE(folder().write(StoredItem::Document, R"({"v":3})", "").ok());
  EXPECT_EQ(read(StoredItem::Document), R"({"v":3})");
}

TEST_F(DocumentFolderTest, AFailedWriteLeavesNoTemporaryFileBehind) {
#ifdef _WIN32
  GTEST_SKIP() << "wine lets a file replace a folder, so the rename does not fail there";
#endif
  // A folder in the document's place: the temporary file is written, and the rename fails.
  fs::create_directories(root_ / "documents" / "kinloom.v1.json" / "inside");
  const auto written = folder().write(StoredItem::Document, R"({"v":1})", "");
  ASSERT_FALSE(written.ok());
  // The system's code has to survive up to the caller, since write_failure_of decides by it.
  EXPECT_TRUE(written.error().cause);
  EXPECT_FALSE(fs::exists(root_ / "documents" / ".write.tmp"));
}

TEST(WriteFailureTest, TellsAFullDiskAndAFolderThatCannotBeWrittenFromOtherFailures) {
  const auto of = [](std::errc code) {
    return write_failure_of(Error{"x", std::make_error_code(code)});
  };
  EXPECT_EQ(of(std::errc::no_space_on_device), WriteFailure::DiskFull);
#ifdef EDQUOT  // a quota is a full disk too, where the system has them
  EXPECT_EQ(write_failure_of(Error{"x", {EDQUOT, std::generic_category()}}),
            WriteFailure::DiskFull);
#endif
  EXPECT_EQ(of(std::errc::read_only_file_system), WriteFailure::ReadOnly);
  EXPECT_EQ(of(std::errc::permission_denied), WriteFailure::ReadOnly);
  EXPECT_EQ(of(std::errc::io_error), WriteFailure::Other);
  // An error made from a message alone has no cause and belongs to no special kind.
  EXPECT_EQ(write_failure_of(Error{"too large to keep"}), WriteFailure::Other);
}

TEST(WriteFailureTest, TellsThePageTheKindTheFolderAndTheDetailAsJson) {
  const Error full{"cannot write /d/.write.tmp: \"full\"\n",
                   std::make_error_code(std::errc::no_space_on_device)};
  EXPECT_EQ(write_failure_json(full, fs::path{u8"/home/zoë/d\\x"}),
            R"({"failure":"disk-full","folder":"/home/zoë/d\\x",)"
            R"("detail":"cannot write /d/.write.tmp: \"full\"\u000a"})");
}

TEST_F(DocumentFolderTest, KeepsTheFirstVersionOfEachDayForTheLastSevenDaysItWasChanged) {
  // Day 0 and day 1 share the date 2026-12-01. No document exists at this write, so that date's
  // snapshot is taken on day 1 and holds "day 0".
  ASSERT_TRUE(folder().write(StoredItem::Document, "day 0", "2026-12-01").ok());
  // The first write has nothing to keep; each later day keeps what stood before its first change.
  for (int day = 1; day <= 9; ++day) {
    const std::string date = "2026-12-" + std::string{day < 10 ? "0" : ""} + std::to_string(day);
    ASSERT_TRUE(
        folder().write(StoredItem::Document, "day " + std::to_string(day) + " a", date).ok());
    // The date already has its snapshot, so this write must not replace it with the "a" text.
    ASSERT_TRUE(
        folder().write(StoredItem::Document, "day " + std::to_string(day) + " b", date).ok());
  }
  // Nine dates make nine snapshots; the limit of seven drops 2026-12-01 and 2026-12-02.
  EXPECT_EQ(snapshot_ids(),
            (std::vector<std::string>{"2026-12-09", "2026-12-08", "2026-12-07", "2026-12-06",
                                      "2026-12-05", "2026-12-04", "2026-12-03"}));
  // The snapshot of the 9th holds the last text of the 8th, the version that stood before the
  // first change that day.
  EXPECT_EQ(*folder().read_snapshot("2026-12-09").value(), "day 8 b");
  EXPECT_EQ(*folder().read_snapshot("2026-12-03").value(), "day 2 b");
  // A snapshot is a link to a file that is never written again, so later writes leave it be.
  EXPECT_EQ(read(StoredItem::Document), "day 9 b");
}

TEST_F(DocumentFolderTest, KeepsTheDocumentBeforeAnImportOnlyWhenThereIsOne) {
  EXPECT_FALSE(folder().snapshot_before_import("2026-12-15T10-00-00").ok());
  // With no date given there is no daily snapshot, so the list below holds the import alone.
  ASSERT_TRUE(folder().write(StoredItem::Document, "before", "").ok());
  ASSERT_TRUE(folder().snapshot_before_import("2026-12-15T10-00-00").ok());
  ASSERT_TRUE(folder().write(StoredItem::Document, "imported", "").ok());
  EXPECT_EQ(snapshot_ids(), std::vector<std::string>{"2026-12-15T10-00-00-import"});
  EXPECT_EQ(*folder().read_snapshot("2026-12-15T10-00-00-import").value(), "before");
  // Ten more imports make eleven. The seven newest stay, with seconds 13 to 19, so 19 comes first.
  for (int i = 10; i < 20; ++i) {
    ASSERT_TRUE(folder().snapshot_before_import("2026-12-15T10-00-" + std::to_string(i)).ok());
  }
  EXPECT_EQ(snapshot_ids().size(), kSnapshotsKept);
  EXPECT_EQ(snapshot_ids().front(), "2026-12-15T10-00-19-import");
}

TEST_F(DocumentFolderTest, NamesFromARequestNeverReachAPath) {
  ASSERT_TRUE(folder().write(StoredItem::Document, "secret", "2026-12-01").ok());
  // The second write creates the snapshots folder and a real "2026-12-02" entry. The stream below
  // needs that folder, as it creates none, and several ids below differ from the real one by just
  // a few characters.
  ASSERT_TRUE(folder().write(StoredItem::Document, "newer", "2026-12-02").ok());
  std::ofstream{root_ / "documents" / "snapshots" / "notes.json"} << "not a snapshot";
  // "notes" names a file that does exist, but its name is not a stamp, so the listing leaves it
  // out and the lookup finds nothing.
  for (const char* id : {"../kinloom.v1", "../kinloom.v1.json", "2026-12-02/../../kinloom.v1",
                         "2026-12-02.json", "", "notes", "/etc/passwd", "2026-12-02\n"}) {
    auto read = folder().read_snapshot(id);
    ASSERT_TRUE(read.ok()) << id;
    EXPECT_FALSE(read.value().has_value()) << id;
  }
  using namespace std::literals;
  // The sv suffix keeps the length, so the last name really ends in a zero byte; as a plain C
  // string it would equal "document" and be accepted.
  for (const auto name :
       {"../document"sv, "document/"sv, "Document"sv, ""sv, "kinloom.v1"sv, "document\0"sv}) {
    EXPECT_FALSE(stored_item_named(name).has_value()) << name;
  }
  // Both stamps are refused by is_stamp before a path is built from them.
  EXPECT_FALSE(folder().keep_unreadable("x", "../../evil").ok());
  EXPECT_FALSE(folder().snapshot_before_import("2026-12-15T10-00-00/../x").ok());
}

TEST(StampTest, AcceptsOnlyTheTwoForms) {
  EXPECT_TRUE(is_stamp("2026-12-15", false));
  EXPECT_TRUE(is_stamp("2026-12-15T09-30-00", true));
  // A full time stamp is refused when a date is asked for, and the loop below checks the reverse.
  for (const char* bad : {"2026-12-15T09-30-00", "2026-1-15", "2026/12/15", "2026-12-15 ", ""}) {
    EXPECT_FALSE(is_stamp(bad, false)) << bad;
  }
  // The last value has the right length and separators and fails on its final character alone.
  for (const char* bad : {"2026-12-15", "2026-12-15T09:30:00", "2026-12-15T09-30-0x"}) {
    EXPECT_FALSE(is_stamp(bad, true)) << bad;
  }
}

}  // namespace
}  // namespace kinloom
