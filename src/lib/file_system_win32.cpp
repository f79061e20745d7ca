#include <windows.h>

#include <cstdio>
#include <utility>

#include "lib/file_system.h"
#include "lib/wide_text.h"

namespace kinloom::files {
namespace fs = std::filesystem;
namespace {

// The portable kind of the failures a family is told about apart; the system's own code otherwise.
std::error_code cause_of(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_WRITE_PROTECT:
      return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

Error os_error(std::string_view what, const fs::path& path, DWORD code = GetLastError()) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view reason{text != nullptr ? text : L"", length};
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) {
    reason.remove_suffix(1);
  }
  std::string message = std::string{what} + " " + display(path) + ": " +
                        (reason.empty() ? "error " + std::to_string(code) : utf8(reason));
  LocalFree(text);
  return Error{std::move(message), cause_of(code)};
}

// Owns a file handle.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) {
      CloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

constexpr DWORD kChunk = 1 << 20;

bool is_missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

std::string display(const fs::path& path) {
  return utf8(path.native());
}

void warn(const Error& error) {
  std::fprintf(stderr, "kinloom: %s\n", error.message.c_str());
}

Result<void> flush_folder(const fs::path& /*dir*/) {
  return {};  // MOVEFILE_WRITE_THROUGH and ReplaceFileW flush what they rename
}

Result<void> write_flushed(const fs::path& path, std::string_view text) {
  Handle file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.valid()) {
    return os_error("cannot open", path);
  }
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const DWORD size = left < kChunk ? static_cast<DWORD>(left) : kChunk;
    DWORD written = 0;
    if (!WriteFile(file.get(), at, size, &written, nullptr) || written == 0) {
      return os_error("cannot write", path);
    }
    at += written;
    left -= written;
  }
  if (!FlushFileBuffers(file.get())) {
    return os_error("cannot flush", path);
  }
  if (!CloseHandle(file.release())) {
    return os_error("cannot close", path);
  }
  return {};
}

Result<void> replace(const fs::path& replacement, const fs::path& target,
                     const std::optional<fs::path>& previous) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    // Someone made it read-only on purpose; Windows would refuse too, but not every layer does.
    return Error{"cannot replace " + display(target) + ": it is read-only",
                 std::make_error_code(std::errc::read_only_file_system)};
  }
  if (previous && attributes != INVALID_FILE_ATTRIBUTES) {
    // The replaced file itself becomes the previous version, in the same step.
    if (ReplaceFileW(target.c_str(), replacement.c_str(), previous->c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return {};
    }
    const DWORD code = GetLastError();
    if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
        code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
      return os_error("cannot replace", target, code);
    }
    // The target is as it was; replace it without a previous copy rather than lose the write.
    warn(os_error("cannot keep the previous version of", target, code));
  }
  if (!MoveFileExW(replacement.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return os_error("cannot replace", target);
  }
  return {};
}

Result<std::optional<std::string>> read(const fs::path& path, std::size_t cap) {
  Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (is_missing(code)) {
      return std::optional<std::string>{};
    }
    return os_error("cannot open", path, code);
  }
  std::string text;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return os_error("cannot read", path);
    }
    if (got == 0) {
      break;
    }
    text.append(buffer.data(), got);
    if (text.size() > cap) {
      return Error{"too large to read: " + display(path)};
    }
  }
  return std::optional<std::string>{std::move(text)};
}

bool exists(const fs::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<void> keep(const fs::path& from, const fs::path& to, Keeping how) {
  DeleteFileW(to.c_str());
  if (how == Keeping::LinkOrCopy && CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) {
    return {};
  }
  // FAT and exFAT volumes (USB sticks, some SD cards) have no hard links.
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
    return os_error("cannot keep a copy of", from);
  }
  return {};
}

}  // namespace kinloom::files
