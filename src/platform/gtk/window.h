// The main window: a GTK window holding the web view, its title following the page's.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "lib/config.h"
#include "lib/result.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/gobject_ptr.h"

namespace kinloom::gtk {

class MainWindow {
 public:
  static Result<std::unique_ptr<MainWindow>> create(const WindowConfig& config,
                                                    WebKitWebContext* context);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
  WebKitWebView* web_view() const { return WEBKIT_WEB_VIEW(view_.get()); }

  void load(const std::string& uri);
  void show();
  // Destroys the window, which ends the event loop. Safe to call more than once.
  void close();

 private:
  MainWindow(GObjectPtr<GtkWidget> window, GObjectPtr<GtkWidget> view, std::string title);
  static void on_title_changed(WebKitWebView* view, GParamSpec* property, gpointer self);
  static void on_destroyed(GtkWidget* window, gpointer self);

  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> view_;
  std::string default_title_;
  bool closed_ = false;
  SignalConnection title_changed_;
  SignalConnection destroyed_;
};

}  // namespace kinloom::gtk
