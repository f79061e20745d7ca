// Where the window and the reminder service meet: the data folder, the autostart entry that
// turns the service on, the two programs, and the note that asks a starting window for a section.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace kinloom::reminders {

inline constexpr char kAppId[] = "app.kinloom.Kinloom";
inline constexpr std::string_view kDocumentFile = "kinloom.v1.json";

struct Paths {
  std::filesystem::path data;             // $XDG_DATA_HOME/kinloom
  std::filesystem::path documents;        // its documents/ folder
  std::filesystem::path autostart_entry;  // $XDG_CONFIG_HOME/autostart/<app id>.Reminders.desktop
  std::filesystem::path service;          // kinloom-reminders, beside the running program
  std::filesystem::path program;          // kinloom, beside the running program
};

// The paths for this user, with the programs looked for beside the running one.
Paths service_paths();

// The autostart entry that starts `service` at login; an error for a path no entry can hold.
Result<std::string> autostart_entry(const std::filesystem::path& service);

// Leaves a note for a window to open on Reminders: an open window takes it at once, a window
// that starts takes it as it starts. Written whole, under its name only once complete.
Result<void> write_open_request(const Paths& paths);

inline constexpr std::string_view kOpenRequestFile = "open-section";

// The section a starting window is asked to open, taken so that it is opened once.
std::optional<std::string> take_open_request(const std::filesystem::path& data);

// Held by every open window for its lifetime, so the service can tell whether one is open.
class WindowPresence {
 public:
  explicit WindowPresence(const std::filesystem::path& data);
  ~WindowPresence();
  WindowPresence(const WindowPresence&) = delete;
  WindowPresence& operator=(const WindowPresence&) = delete;

 private:
  int fd_ = -1;
};

// Whether some window holds its presence in `data`.
bool window_open(const std::filesystem::path& data);

}  // namespace kinloom::reminders
