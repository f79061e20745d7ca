// The open window's answer to a reminder notification's "Open": it comes to the front on the
// section the reminder service asked for. Its presence also tells the service that a window is
// open, so that the service raises this one rather than starting another.
#pragma once

#include <filesystem>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/window.h"
#include "reminders/paths.h"

namespace kinloom::gtk {

class OpenRequests {
 public:
  OpenRequests(MainWindow& window, std::filesystem::path data);
  OpenRequests(const OpenRequests&) = delete;
  OpenRequests& operator=(const OpenRequests&) = delete;

 private:
  static void on_changed(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event,
                         gpointer self);
  void take();

  MainWindow& window_;
  std::filesystem::path data_;
  reminders::WindowPresence presence_;
  GObjectPtr<GFileMonitor> monitor_;
  SignalConnection changed_;
};

}  // namespace kinloom::gtk
