#include "lib/file_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lib/document_folder.h"
#include "lib/test_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kinloom {
namespace {
namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_test_folder("kinloom-files"); }
  void TearDown() override {
#ifdef _WIN32
    for (const auto& entry : fs::recursive_directory_iterator{root_}) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
#endif
    fs::remove_all(root_);
  }

  std::string text_of(const fs::path& path) {
    auto read = files::read(path, 1 << 20);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().message);
    return read.ok() && read.value() ? *read.value() : "<none>";
  }

  void put(const fs::path& path, std::string_view text) {
    ASSERT_TRUE(files::write_flushed(path, text).ok());
  }

  fs::path root_;
};

TEST_F(FileSystemTest, ReplacingKeepsTheReplacedFileAsThePreviousOne) {
  const auto target = root_ / "doc.json";
  const auto previous = root_ / "doc.previous.json";
  put(root_ / "new.tmp", "first");
  ASSERT_TRUE(files::replace(root_ / "new.tmp", target, previous).ok());
  EXPECT_EQ(text_of(target), "first");
  EXPECT_FALSE(files::exists(previous));  // nothing was replaced

  for (const char* text : {"second", "third"}) {
    put(root_ / "new.tmp", text);
    ASSERT_TRUE(files::replace(root_ / "new.tmp", target, previous).ok());
  }
  EXPECT_EQ(text_of(target), "third");
  EXPECT_EQ(text_of(previous), "second");
  EXPECT_FALSE(files::exists(root_ / "new.tmp"));
}

TEST_F(FileSystemTest, AKeptCopyStaysAsItWasWhenTheFileIsReplaced) {
  for (const auto how : {files::Keeping::LinkOrCopy, files::Keeping::CopyOnly}) {
    const auto target = root_ / "doc.json";
    const auto kept = root_ / "kept.json";
    put(target, "before");
    put(kept, "an older copy");
    ASSERT_TRUE(files::keep(target, kept, how).ok());
    put(root_ / "new.tmp", "after");
    ASSERT_TRUE(files::replace(root_ / "new.tmp", target, std::nullopt).ok());
    EXPECT_EQ(text_of(kept), "before");
    EXPECT_EQ(text_of(target), "after");
  }
  EXPECT_FALSE(files::keep(root_ / "missing.json", root_ / "kept.json").ok());
}

TEST_F(FileSystemTest, ReadsNothingForAMissingFileAndRefusesOnePastTheCap) {
  auto missing = files::read(root_ / "missing.json", 10);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value().has_value());
  put(root_ / "big.json", std::string(11, 'x'));
  EXPECT_FALSE(files::read(root_ / "big.json", 10).ok());
  EXPECT_FALSE(files::write_flushed(root_ / "no-such-folder" / "x.json", "x").ok());
}

TEST_F(FileSystemTest, SnapshotsAreCopiesOnAVolumeWithoutHardLinks) {
  DocumentFolder folder{root_ / "documents", files::Keeping::CopyOnly};
  ASSERT_TRUE(folder.write(StoredItem::Document, "day 1", "2026-12-01").ok());
  ASSERT_TRUE(folder.write(StoredItem::Document, "day 2", "2026-12-02").ok());
  ASSERT_TRUE(folder.write(StoredItem::Document, "day 2, later", "2026-12-02").ok());
  ASSERT_TRUE(folder.snapshot_before_import("2026-12-02T10-00-00").ok());
  ASSERT_TRUE(folder.write(StoredItem::Document, "imported", "2026-12-02").ok());
  EXPECT_EQ(*folder.read_snapshot("2026-12-02").value(), "day 1");
  EXPECT_EQ(*folder.read_snapshot("2026-12-02T10-00-00-import").value(), "day 2, later");
  EXPECT_EQ(*folder.read(StoredItem::DocumentPrevious).value(), "day 2, later");
}

#ifdef _WIN32
// A document the user (or a sync tool) made read-only cannot be replaced: the write fails with
// the system's reason and the document stays whole.
TEST_F(FileSystemTest, AReadOnlyDocumentIsNeitherReplacedNorDamaged) {
  DocumentFolder folder{root_ / "documents"};
  ASSERT_TRUE(folder.write(StoredItem::Document, "kept", "").ok());
  const auto document = root_ / "documents" / "kinloom.v1.json";
  ASSERT_TRUE(SetFileAttributesW(document.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto written = folder.write(StoredItem::Document, "lost?", "");
  EXPECT_FALSE(written.ok());
  EXPECT_EQ(*folder.read(StoredItem::Document).value(), "kept");
}

TEST_F(FileSystemTest, NamesOutsideAsciiSurviveTheRoundTrip) {
  const auto path = root_ / L"famille-\u00e9t\u00e9.json";
  put(path, "ok");
  EXPECT_EQ(text_of(path), "ok");
  EXPECT_NE(files::display(path).find("famille-\xc3\xa9t\xc3\xa9"), std::string::npos);
}
#endif

}  // namespace
}  // namespace kinloom
