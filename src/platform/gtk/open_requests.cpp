/*
 * Watches the data folder for a note asking the open window to show itself. A file event that puts
 * the note in place leads to take(), which consumes the request, raises the window and has the
 * page open the reminders section. If the folder cannot be monitored, no handler is connected and
 * the object only holds its presence.
 */
#include "platform/gtk/open_requests.h"

#include <string>
#include <utility>

namespace kinloom::gtk {
namespace {

// The second file of an event is null unless the event involves two names.
bool is_note(GFile* file) {
  if (file == nullptr) {
    return false;
  }
  const GCharPtr name{g_file_get_basename(file)};
  return name && reminders::kOpenRequestFile == name.get();
}

}  // namespace

// data_ is declared before presence_, so the path has been moved in by the time presence_ reads
// it.
OpenRequests::OpenRequests(MainWindow& window, std::filesystem::path data)
    : window_(window), data_(std::move(data)), presence_(data_) {
  auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(data_.c_str()));
  monitor_ = GObjectPtr<GFileMonitor>::adopt(
      g_file_monitor_directory(folder.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
  if (monitor_) {
    changed_ =
        SignalConnection{monitor_.get(), "changed", G_CALLBACK(&OpenRequests::on_changed), this};
  }
}

void OpenRequests::on_changed(GFileMonitor* /*monitor*/, GFile* file, GFile* other,
                              GFileMonitorEvent event, gpointer self) {
  // The service writes the note whole under another name, then renames it into place.
  const bool arrived =
      (event == G_FILE_MONITOR_EVENT_RENAMED && is_note(other)) ||
      ((event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN) &&
       is_note(file));
  if (arrived) {
    static_cast<OpenRequests*>(self)->take();
  }
}

void OpenRequests::take() {
  const auto section = reminders::take_open_request(data_);
  // An event may find no request left to take; the window then stays as it is.
  if (!section) {
    return;
  }
  gtk_window_present(window_.gtk_window());
  // Only "reminders" is ever taken, so the script is fixed text.
  webkit_web_view_evaluate_javascript(window_.web_view(),
                                      "globalThis.kinloomOpenSection?.('reminders');", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kinloom::gtk
