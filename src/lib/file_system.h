// The few file operations where Linux and Windows differ, behind one face: writing a file to
// disk, putting it in place of another atomically, and keeping copies that later writes cannot
// reach. file_system_posix.cpp and file_system_win32.cpp implement it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace kinloom::files {

// Writes the whole text to `path` (created or truncated) and flushes it to disk.
Result<void> write_flushed(const std::filesystem::path& path, std::string_view text);

// Puts `replacement` in the place of `target` so that a crash at any moment leaves either the
// old or the new file whole. When `previous` is given and `target` existed, the replaced file
// becomes `previous`; failing to keep it is only warned about, never a failed write.
Result<void> replace(const std::filesystem::path& replacement, const std::filesystem::path& target,
                     const std::optional<std::filesystem::path>& previous);

// The file's text, nothing when it does not exist, an error past `cap` bytes.
Result<std::optional<std::string>> read(const std::filesystem::path& path, std::size_t cap);

bool exists(const std::filesystem::path& path);

enum class Keeping { LinkOrCopy, CopyOnly };

// Makes `to` hold what `from` holds now. Files here are never changed in place once written, so a
// hard link does; where the volume has none (or with CopyOnly), a copy is made instead. An
// existing `to` is replaced.
Result<void> keep(const std::filesystem::path& from, const std::filesystem::path& to,
                  Keeping how = Keeping::LinkOrCopy);

// Flushes a folder's entries (renames, new names) to disk where the system needs it asked.
Result<void> flush_folder(const std::filesystem::path& dir);

// The path as UTF-8, for messages.
std::string display(const std::filesystem::path& path);

void warn(const Error& error);

}  // namespace kinloom::files
