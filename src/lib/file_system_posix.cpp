#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lib/file_system.h"

namespace kinloom::files {
namespace fs = std::filesystem;
namespace {

Error os_error(std::string_view what, const fs::path& path) {
  const int code = errno;
  return Error{std::string{what} + " " + path.string() + ": " + std::strerror(code),
               std::error_code{code, std::generic_category()}};
}

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::string display(const fs::path& path) {
  return path.string();
}

void warn(const Error& error) {
  std::fprintf(stderr, "kinloom: %s\n", error.message.c_str());
}

Result<void> flush_folder(const fs::path& dir) {
  const Fd fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    return os_error("cannot flush folder", dir);
  }
  return {};
}

Result<void> write_flushed(const fs::path& path, std::string_view text) {
  Fd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (fd.get() < 0) {
    return os_error("cannot open", path);
  }
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), at, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return os_error("cannot write", path);
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) {
    return os_error("cannot flush", path);
  }
  if (::close(fd.release()) != 0) {
    return os_error("cannot close", path);
  }
  return {};
}

Result<void> replace(const fs::path& replacement, const fs::path& target,
                     const std::optional<fs::path>& previous) {
  if (previous && files::exists(target)) {
    // Linked then renamed, so the previous version is never missing or half there either.
    const fs::path linking = target.parent_path() / ".previous.tmp";
    ::unlink(linking.c_str());
    if (::link(target.c_str(), linking.c_str()) != 0 ||
        ::rename(linking.c_str(), previous->c_str()) != 0) {
      warn(os_error("cannot keep the previous version of", target));
    }
  }
  if (::rename(replacement.c_str(), target.c_str()) != 0) {
    return os_error("cannot replace", target);
  }
  return flush_folder(target.parent_path());
}

Result<std::optional<std::string>> read(const fs::path& path, std::size_t cap) {
  const Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      return std::optional<std::string>{};
    }
    return os_error("cannot open", path);
  }
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return os_error("cannot read", path);
    }
    if (n == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > cap) {
      return Error{"too large to read: " + path.string()};
    }
  }
  return std::optional<std::string>{std::move(text)};
}

bool exists(const fs::path& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

Result<void> keep(const fs::path& from, const fs::path& to, Keeping how) {
  ::unlink(to.c_str());
  if (how == Keeping::LinkOrCopy && ::link(from.c_str(), to.c_str()) == 0) {
    return {};
  }
  if (how == Keeping::LinkOrCopy && errno != EPERM && errno != EXDEV && errno != EMLINK &&
      errno != ENOTSUP) {
    return os_error("cannot keep a copy of", from);
  }
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    return Error{"cannot copy " + from.string() + ": " + ec.message()};
  }
  return {};
}

}  // namespace kinloom::files
