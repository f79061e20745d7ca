// Closing the window lets the page finish writing its last change first: the page writes the
// document a moment after each change, off the path from input to paint. When that last write
// fails, the window comes back once so the family can keep the change another way.
#pragma once

#include <memory>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/window.h"

namespace kinloom::gtk {

class SaveBeforeClose {
 public:
  explicit SaveBeforeClose(MainWindow& window);
  ~SaveBeforeClose();
  SaveBeforeClose(const SaveBeforeClose&) = delete;
  SaveBeforeClose& operator=(const SaveBeforeClose&) = delete;

  // Hides the window, asks the page to finish its writes, then closes the window; closes anyway
  // after a while, so a page that never answers cannot keep the program running. The first
  // close whose write fails shows the window again instead.
  void request();

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_flushed(GObject* view, GAsyncResult* result, gpointer alive);
  static gboolean on_timeout(gpointer self);
  void flushed(bool saved);
  void close_now();

  MainWindow& window_;
  // Tells a late answer from the page whether this object is still there.
  std::shared_ptr<SaveBeforeClose*> alive_;
  GObjectPtr<GCancellable> cancellable_;
  guint timeout_ = 0;
  bool asking_ = false;
  bool held_once_ = false;
  SignalConnection delete_event_;
};

}  // namespace kinloom::gtk
