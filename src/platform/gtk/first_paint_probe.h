// Benchmark builds only: reports when the loaded page has painted, then calls `done`.
#pragma once

#include <functional>

#include "platform/gtk/compat.h"
#include "platform/gtk/gobject_ptr.h"

namespace kinloom::gtk {

class FirstPaintProbe {
 public:
  FirstPaintProbe(WebKitWebView* view, std::function<void()> done);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_painted(GObject* view, GAsyncResult* result, gpointer self);

  std::function<void()> done_;
  SignalConnection load_changed_;
};

}  // namespace kinloom::gtk
