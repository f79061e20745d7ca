/*
 * Keeps a JSON file of announced reminder keys and the time of the last check, and lets one caller
 * at a time claim new ones. A claim takes the lock, reads the state, drops old keys, adds the
 * candidates not yet there and writes the file back before returning them. The lock is on a
 * separate file because each write replaces the ledger by renaming, and a lock on the replaced
 * file would no longer guard the new one.
 */
#include "reminders/ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

namespace kinloom::reminders {
namespace fs = std::filesystem;
namespace {

using json = nlohmann::json;

// A ledger larger than this is not ours; it is read as empty rather than held in memory.
constexpr std::uintmax_t kLedgerCap = 16 * 1024 * 1024;

Error os_error(const char* what, const fs::path& path) {
  // Saved first, since building the message may itself change errno.
  const int code = errno;
  return Error{std::string{what} + " " + path.string() + ": " + std::strerror(code),
               std::error_code{code, std::generic_category()}};
}

// Holds an exclusive lock on a file for its lifetime.
class FileLock {
 public:
  static Result<FileLock> take(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      return os_error("cannot open", path);
    }
    // The object owns the descriptor before the wait begins, so a failed lock still closes it on
    // return.
    FileLock lock{fd};
    // Waits until the lock is free; a signal that interrupts the wait just starts it again.
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        return os_error("cannot lock", path);
      }
    }
    return lock;
  }
  // The source gives up its descriptor, or its destructor would close it and release the lock
  // while the new owner still counts on it.
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock() {
    if (fd_ >= 0) {
      ::close(fd_);  // closing releases the lock
    }
  }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

struct State {
  std::optional<std::int64_t> checked;
  std::map<std::string, std::int64_t> announced;  // key → due time
};

// An unreadable ledger counts as empty: at worst a reminder is announced once more.
State read_state(const fs::path& file) {
  State state;
  std::error_code ec;
  // Anything but a regular file, a folder for instance, also reads as empty.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kLedgerCap || ec) {
    return state;
  }
  std::ifstream in{file, std::ios::binary};
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object and so
  // ends in the empty state.
  const json stored = json::parse(in, nullptr, false);
  if (!stored.is_object()) {
    return state;
  }
  if (const auto checked = stored.find("checked");
      checked != stored.end() && checked->is_number_integer()) {
    state.checked = checked->get<std::int64_t>();
  }
  if (const auto announced = stored.find("announced");
      announced != stored.end() && announced->is_object()) {
    for (const auto& [key, due] : announced->items()) {
      if (due.is_number_integer()) {
        state.announced.emplace(key, due.get<std::int64_t>());
      }
    }
  }
  return state;
}

Result<void> write_state(const fs::path& file, const State& state) {
  json stored = {{"checked", state.checked.value_or(0)}, {"announced", json::object()}};
  for (const auto& [key, due] : state.announced) {
    stored["announced"][key] = due;
  }
  // Written beside the ledger and then renamed over it, so a write that fails midway leaves the
  // old ledger whole.
  const fs::path temporary = fs::path{file}.concat(".tmp");
  {
    std::ofstream out{temporary, std::ios::binary | std::ios::trunc};
    out << stored.dump();
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return Error{"cannot write " + temporary.string()};
    }
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    auto failed = os_error("cannot replace", file);
    ::unlink(temporary.c_str());
    return failed;
  }
  return {};
}

}  // namespace

Ledger::Ledger(fs::path folder)
    : file_(folder / "reminders-announced.json"), lock_(folder / "reminders-announced.lock") {}

Result<std::vector<Announcement>> Ledger::claim(std::vector<Announcement> candidates,
                                                std::int64_t now_ms) {
  std::error_code ec;
  // An error here is not checked, because opening the lock file below fails too if the folder is
  // missing.
  fs::create_directories(lock_.parent_path(), ec);
  auto lock = FileLock::take(lock_);
  if (!lock) {
    return lock.error();
  }
  State state = read_state(file_);
  // A claim older than the announcement window can never be due again.
  std::erase_if(state.announced,
                [now_ms](const auto& entry) { return entry.second <= now_ms - kAnnounceWindowMs; });
  std::vector<Announcement> claimed;
  for (auto& candidate : candidates) {
    // emplace adds a key only if it is absent, so a key claimed earlier, or twice among the
    // candidates, is passed over.
    if (state.announced.emplace(candidate.key, candidate.due_ms).second) {
      claimed.push_back(std::move(candidate));
    }
  }
  // The time never moves backward: with 2000 stored and a clock set back to 1500, it stays 2000.
  state.checked = std::max(state.checked.value_or(now_ms), now_ms);
  // If the claims cannot be stored none are handed out, since the next caller would claim them
  // again.
  if (auto written = write_state(file_, state); !written) {
    return written.error();
  }
  return claimed;
}

// Does not create the folder, so a missing one comes back as an error from opening the lock file,
// not as an empty time.
Result<std::optional<std::int64_t>> Ledger::last_check() const {
  auto lock = FileLock::take(lock_);
  if (!lock) {
    return lock.error();
  }
  return read_state(file_).checked;
}

}  // namespace kinloom::reminders
