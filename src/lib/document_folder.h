// The family document kept as files in the program's data folder, where no storage quota
// applies. The page names one of a few fixed items; the host chooses every path itself.
//
// A write never leaves a partial file behind: the text goes to a temporary file that is flushed
// to disk and then renamed over the old one, which is kept as the previous version. Daily
// snapshots are hard links to a document file, which is never changed in place once written (or
// copies, where the volume has no hard links).
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/file_system.h"
#include "lib/result.h"

namespace kinloom {

// Ten times the largest family document we have measured; a body beyond it is refused.
inline constexpr std::size_t kStoredItemCap = 256 * 1024 * 1024;
// Daily snapshots and those kept before an import: this many of each.
inline constexpr std::size_t kSnapshotsKept = 7;

enum class StoredItem {
  Document,          // the family document
  DocumentPrevious,  // the version the last write replaced (read only)
  SyncBase,          // the synchroniser's last agreed copy
};

// The item a request names, or nothing for any other name.
std::optional<StoredItem> stored_item_named(std::string_view name);

struct SnapshotInfo {
  std::string id;  // "2026-12-15" (daily) or "2026-12-15T09-30-00-import"
  std::size_t bytes = 0;
};

class DocumentFolder {
 public:
  // `root` is created on the first write. Snapshots are kept as `keeping` says (CopyOnly stands in
  // for a volume without hard links in tests).
  explicit DocumentFolder(std::filesystem::path root,
                          files::Keeping keeping = files::Keeping::LinkOrCopy);

  // The item's text, or nothing when it was never written.
  Result<std::optional<std::string>> read(StoredItem item) const;

  // Replaces the item's text. For the document, `today` (YYYY-MM-DD, local) names the daily
  // snapshot taken of the version being replaced when today has none yet.
  Result<void> write(StoredItem item, std::string_view text, std::string_view today);

  // Keeps text that could not be read as a document, under a name of its own.
  Result<void> keep_unreadable(std::string_view text, std::string_view stamp);

  // Keeps the document as it is now before an import replaces it; `stamp` is
  // YYYY-MM-DDTHH-MM-SS. Fails when there is no document to keep.
  Result<void> snapshot_before_import(std::string_view stamp);

  // Newest first.
  std::vector<SnapshotInfo> snapshots() const;

  const std::filesystem::path& root() const { return root_; }

  // A snapshot's text, or nothing for an id that is not one of `snapshots()`.
  Result<std::optional<std::string>> read_snapshot(std::string_view id) const;

 private:
  std::filesystem::path path_of(StoredItem item) const;
  void prune_snapshots() const;

  std::filesystem::path root_;
  files::Keeping keeping_;
  // Writes run on worker threads; one at a time keeps the temporary file and links consistent.
  mutable std::mutex writing_;
};

// What a failed write means for the family, told apart so the page can say it in plain words.
enum class WriteFailure { DiskFull, ReadOnly, Other };
WriteFailure write_failure_of(const Error& error);

// The page's account of a failed write: {"failure":"disk-full"|"read-only"|"failed",
// "folder":<the data folder>,"detail":<the system's own words>}.
std::string write_failure_json(const Error& error, const std::filesystem::path& folder);

// Whether `stamp` has the form YYYY-MM-DD, or YYYY-MM-DDTHH-MM-SS when `with_time`.
bool is_stamp(std::string_view stamp, bool with_time);

}  // namespace kinloom
