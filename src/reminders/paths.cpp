/*
 * Works out where the reminder service's files live, writes its autostart entry, and lets the
 * service and the window signal each other through the data folder. An open window holds a shared
 * lock on a file there, and window_open() tests for it by trying for an exclusive one. In the
 * other direction, write_open_request() leaves a small note that take_open_request() reads and
 * removes.
 */
#include "reminders/paths.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <utility>

namespace kinloom::reminders {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kOpenRequest = kOpenRequestFile;
constexpr std::string_view kReminders = "reminders";
constexpr std::string_view kWindowLock = "window.lock";

// /proc/self/exe links to the running program, whatever the working directory. If it cannot be
// read the folder is empty, and the program paths built on it are bare file names.
fs::path running_program_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path{} : self.parent_path();
}

}  // namespace

Paths service_paths() {
  const fs::path data = fs::path{g_get_user_data_dir()} / "kinloom";
  const fs::path beside = running_program_folder();
  return {data, data / "documents",
          fs::path{g_get_user_config_dir()} / "autostart" /
              (std::string{kAppId} + ".Reminders.desktop"),
          beside / "kinloom-reminders", beside / "kinloom"};
}

Result<std::string> autostart_entry(const fs::path& service) {
  // Quoted as the desktop entry format asks: inside double quotes, a backslash before each of
  // " ` $ and \, and % doubled. Control characters cannot be written in an entry at all.
  std::string exec = "\"";
  // Goes byte by byte. The cast matters where char is signed: the bytes of a non-ASCII letter
  // would be negative and count as control characters.
  for (const char c : service.string()) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Error{"the reminder service's path cannot be written in an autostart entry"};
    }
    // The file's own escaping doubles each of those backslashes once more.
    if (c == '\\') {
      exec += R"(\\\\)";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') {
      exec += R"(\\)";
    }
    // A single % would begin a field code, such as %f for a file.
    if (c == '%') {
      exec += '%';
    }
    exec += c;
  }
  exec += '"';
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kinloom reminders\n"
         "Comment=Shows the family's reminders while Kinloom is closed\n"
         "Exec=" +
         exec +
         "\n"
         "Icon=" +
         std::string{kAppId} +
         "\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<void> write_open_request(const Paths& paths) {
  std::error_code ec;
  fs::create_directories(paths.data, ec);
  const fs::path note = paths.data / kOpenRequest;
  // The note is renamed into place once complete, so a window looking for it at that moment cannot
  // read half a word.
  const fs::path temporary = fs::path{note}.concat(".tmp");
  {
    std::ofstream out{temporary, std::ios::trunc};
    out << kReminders;
    // Flushed here so that a failed write, on a full disk for example, is noticed before the
    // rename.
    if (!out.flush()) {
      fs::remove(temporary, ec);
      return Error{"cannot leave a note for the window in " + paths.data.string()};
    }
  }
  fs::rename(temporary, note, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return Error{"cannot leave a note for the window in " + paths.data.string()};
  }
  return {};
}

// The lock lasts as long as the descriptor and the kernel drops it when the process ends, even in
// a crash, so a leftover lock file does not mean that a window is open. If the file cannot be
// opened or locked, the object holds -1 and reports nothing.
WindowPresence::WindowPresence(const fs::path& data) {
  std::error_code ec;
  fs::create_directories(data, ec);
  fd_ = ::open((data / kWindowLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Shared: any number of windows may be open at once.
  if (fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
    ::close(std::exchange(fd_, -1));
  }
}

WindowPresence::~WindowPresence() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool window_open(const fs::path& data) {
  // Opened without creating it: if the file does not exist, no window holds a lock on it.
  const int fd = ::open((data / kWindowLock).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // An exclusive lock is refused while even one window holds its shared lock. If it is granted,
  // closing the descriptor gives it up at once.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

std::optional<std::string> take_open_request(const fs::path& data) {
  const fs::path note = data / kOpenRequest;
  std::error_code ec;
  if (!fs::is_regular_file(note, ec)) {
    return std::nullopt;
  }
  std::ifstream in{note};
  // Reads at most 64 bytes, more than the expected word needs, so a large file is not loaded and
  // longer text still fails the comparison.
  std::string text(64, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // Removed before the text is judged, so each note is acted on at most once, whatever it says.
  fs::remove(note, ec);
  // Only the one section the service asks for; anything else in the file is not ours.
  return text == kReminders ? std::optional{text} : std::nullopt;
}

}  // namespace kinloom::reminders
