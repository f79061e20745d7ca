/*
 * Stores the document and the sync base as files under one root, with older copies beside them.
 * The three storing methods refuse a bad size or stamp before they take one mutex, so the shared
 * temporary file and the snapshot folder have one writer at a time. New text goes through
 * replace_file; snapshots go through files::keep and are then pruned. Reads take no lock and
 * depend on files being swapped in whole. Failed writes are also sorted into kinds and described
 * as JSON for the page.
 */
#include "lib/document_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "lib/file_system.h"

namespace kinloom {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSnapshotDir = "snapshots";
constexpr std::string_view kUnreadableDir = "unreadable";
constexpr std::string_view kImportSuffix = "-import";
constexpr std::string_view kJson = ".json";

// A folder that already exists is not an error, so callers run this before a write without looking
// first.
Result<void> make_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return Error{"cannot create " + files::display(dir) + ": " + ec.message(), ec};
  }
  return {};
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      default:
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would look like control
        // bytes without the cast.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out.append(escaped);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Replaces `path` with `text` so that a crash at any moment leaves either the old or the new
// file whole; the old one becomes `previous` when given.
Result<void> replace_file(const fs::path& path, std::string_view text,
                          const std::optional<fs::path>& previous) {
  const fs::path dir = path.parent_path();
  if (auto made = make_dir(dir); !made) {
    return made;
  }
  // The temporary file sits in the target's own folder so that the rename stays on one volume. Its
  // name is fixed, so callers must hold `writing_`.
  const fs::path temporary = dir / ".write.tmp";
  if (auto written = files::write_flushed(temporary, text); !written) {
    // A half-written file on a full disk would keep the space the next try needs.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return written;
  }
  auto replaced = files::replace(temporary, path, previous);
  if (!replaced) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
  return replaced;
}

// True for an empty view, so is_stamp checks the length before it passes pieces here.
bool digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2026-12-15T09-30-00-import" has 26 characters; dropping the 7 of the suffix leaves a
// 19-character stamp for is_stamp.
bool is_import_id(std::string_view id) {
  return id.size() > kImportSuffix.size() && id.ends_with(kImportSuffix) &&
         is_stamp(id.substr(0, id.size() - kImportSuffix.size()), true);
}

}  // namespace

// Comparing with std::errc goes through error conditions, so a system's own code can match its
// portable meaning. An error without a cause ends up as Other.
WriteFailure write_failure_of(const Error& error) {
  if (error.cause == std::errc::no_space_on_device) {
    return WriteFailure::DiskFull;
  }
#ifdef EDQUOT
  // std::errc has no value for an exceeded quota, so the raw number is compared.
  if (error.cause == std::error_code{EDQUOT, std::generic_category()}) {
    return WriteFailure::DiskFull;
  }
#endif
  if (error.cause == std::errc::read_only_file_system ||
      error.cause == std::errc::permission_denied ||
      error.cause == std::errc::operation_not_permitted) {
    return WriteFailure::ReadOnly;
  }
  return WriteFailure::Other;
}

std::string write_failure_json(const Error& error, const fs::path& folder) {
  // Indexed by the value of WriteFailure, so the order here must follow that enum.
  constexpr std::string_view kinds[] = {"disk-full", "read-only", "failed"};
  std::string out = "{\"failure\":\"";
  out.append(kinds[static_cast<int>(write_failure_of(error))]).append("\",\"folder\":");
  append_json_string(out, files::display(folder));
  out.append(",\"detail\":");
  append_json_string(out, error.message);
  out.push_back('}');
  return out;
}

// Checks the shape, not the calendar: "2026-99-99" passes. What passes has digits, '-' and 'T'
// alone, so it cannot add a path separator when it becomes part of a file name. The size test
// comes first because the indexing after it needs at least 10 characters.
bool is_stamp(std::string_view s, bool with_time) {
  const bool date = s.size() >= 10 && digits(s.substr(0, 4)) && s[4] == '-' &&
                    digits(s.substr(5, 2)) && s[7] == '-' && digits(s.substr(8, 2));
  if (!with_time) {
    return date && s.size() == 10;
  }
  return date && s.size() == 19 && s[10] == 'T' && digits(s.substr(11, 2)) && s[13] == '-' &&
         digits(s.substr(14, 2)) && s[16] == '-' && digits(s.substr(17, 2));
}

std::optional<StoredItem> stored_item_named(std::string_view name) {
  if (name == "document") {
    return StoredItem::Document;
  }
  if (name == "document-previous") {
    return StoredItem::DocumentPrevious;
  }
  if (name == "sync-base") {
    return StoredItem::SyncBase;
  }
  return std::nullopt;
}

DocumentFolder::DocumentFolder(fs::path root, files::Keeping keeping)
    : root_(std::move(root)), keeping_(keeping) {}

fs::path DocumentFolder::path_of(StoredItem item) const {
  switch (item) {
    case StoredItem::Document:
      return root_ / "kinloom.v1.json";
    case StoredItem::DocumentPrevious:
      return root_ / "kinloom.v1.previous.json";
    case StoredItem::SyncBase:
      return root_ / "sync-base.json";
  }
  return {};
}

Result<std::optional<std::string>> DocumentFolder::read(StoredItem item) const {
  return files::read(path_of(item), kStoredItemCap);
}

Result<void> DocumentFolder::write(StoredItem item, std::string_view text, std::string_view today) {
  if (item == StoredItem::DocumentPrevious) {
    return Error{"the previous version is kept by the host alone"};
  }
  if (text.size() > kStoredItemCap) {
    return Error{"too large to keep"};
  }
  // Held from the snapshot check to the final rename, so no other write can change the document
  // between the two.
  const std::scoped_lock lock{writing_};
  const fs::path path = path_of(item);
  // A `today` that is not a date, such as an empty one, skips the snapshot but not the write.
  if (item == StoredItem::Document && is_stamp(today, false)) {
    const fs::path daily = root_ / kSnapshotDir / (std::string{today} + std::string{kJson});
    if (files::exists(path) && !files::exists(daily)) {
      // Today's snapshot is the document as it stood before today's first change.
      if (auto made = make_dir(daily.parent_path()); !made) {
        // A snapshot that fails is only warned about; saving the new text matters more than
        // keeping the old.
        files::warn(made.error());
      } else if (auto kept = files::keep(path, daily, keeping_); !kept) {
        files::warn(kept.error());
      } else {
        prune_snapshots();
      }
    }
  }
  // The sync base's previous copy has no StoredItem, so read() cannot return it.
  const auto previous = item == StoredItem::Document
                            ? std::optional{path_of(StoredItem::DocumentPrevious)}
                            : std::optional{root_ / "sync-base.previous.json"};
  return replace_file(path, text, previous);
}

// The stamp is checked first because it goes into the file name. No previous version is asked for,
// so a second call with the same stamp replaces the first text.
Result<void> DocumentFolder::keep_unreadable(std::string_view text, std::string_view stamp) {
  if (!is_stamp(stamp, true)) {
    return Error{"not a time stamp"};
  }
  if (text.size() > kStoredItemCap) {
    return Error{"too large to keep"};
  }
  const std::scoped_lock lock{writing_};
  const fs::path path =
      root_ / kUnreadableDir / ("kinloom.v1.unreadable." + std::string{stamp} + std::string{kJson});
  return replace_file(path, text, std::nullopt);
}

// Unlike the daily snapshot in write(), a failure here is returned, so the caller can hold back
// the import.
Result<void> DocumentFolder::snapshot_before_import(std::string_view stamp) {
  if (!is_stamp(stamp, true)) {
    return Error{"not a time stamp"};
  }
  const std::scoped_lock lock{writing_};
  const fs::path document = path_of(StoredItem::Document);
  const fs::path dir = root_ / kSnapshotDir;
  if (auto made = make_dir(dir); !made) {
    return made;
  }
  const fs::path target = dir / (std::string{stamp} + std::string{kImportSuffix} + ".json");
  if (!files::exists(document)) {
    return Error{"there is no document to keep"};
  }
  if (auto kept = files::keep(document, target, keeping_); !kept) {
    return kept;
  }
  // Runs after the new snapshot is in place so that it counts towards the limit.
  prune_snapshots();
  return files::flush_folder(dir);
}

std::vector<SnapshotInfo> DocumentFolder::snapshots() const {
  std::vector<SnapshotInfo> found;
  std::error_code ec;
  // With the error code overload, a missing folder gives an empty range, so the list is empty
  // before the first snapshot.
  for (const auto& entry : fs::directory_iterator{root_ / kSnapshotDir, ec}) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(kJson) || !entry.is_regular_file(ec)) {
      continue;
    }
    std::string id = name.substr(0, name.size() - kJson.size());
    // Other .json files in the folder are passed over, which also keeps pruning from deleting
    // them.
    if (is_stamp(id, false) || is_import_id(id)) {
      found.push_back({std::move(id), static_cast<std::size_t>(entry.file_size(ec))});
    }
  }
  // The stamps sort as text; newest first.
  std::sort(found.begin(), found.end(),
            [](const SnapshotInfo& a, const SnapshotInfo& b) { return a.id > b.id; });
  return found;
}

Result<std::optional<std::string>> DocumentFolder::read_snapshot(std::string_view id) const {
  // The path is built from the folder's own listing, never from the id as asked.
  for (const auto& snapshot : snapshots()) {
    if (snapshot.id == id) {
      return files::read(root_ / kSnapshotDir / (snapshot.id + std::string{kJson}), kStoredItemCap);
    }
  }
  return std::optional<std::string>{};
}

// Relies on snapshots() being newest first: the first seven of a kind are kept and the eighth
// onwards removed. The kinds are counted apart, so many imports cannot push out daily snapshots.
// Callers hold `writing_`. A file that cannot be removed is left for the next run.
void DocumentFolder::prune_snapshots() const {
  std::size_t daily = 0;
  std::size_t imports = 0;
  for (const auto& snapshot : snapshots()) {
    auto& count = is_stamp(snapshot.id, false) ? daily : imports;
    if (++count > kSnapshotsKept) {
      std::error_code ignored;
      fs::remove(root_ / kSnapshotDir / (snapshot.id + std::string{kJson}), ignored);
    }
  }
}

}  // namespace kinloom
