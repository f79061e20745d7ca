// Every download asks where to go through the desktop's save dialog; nothing is saved or
// overwritten without the user saying so.
#pragma once

#include <gtk/gtk.h>

#include <list>

#include "platform/gtk/compat.h"
#include "platform/gtk/gobject_ptr.h"

namespace kinloom::gtk {

class DownloadPrompts {
 public:
  DownloadPrompts(WebKitWebContext* context, GtkWindow* parent);

 private:
  // One download from its start until it finishes (or fails, or is cancelled).
  struct Pending {
    GObjectPtr<WebKitDownload> download;
    GObjectPtr<GtkFileChooserNative> dialog;
    SignalConnection decide_destination;
    SignalConnection finished;
    SignalConnection dialog_response;
  };

  static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                  gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name,
                                        gpointer self);
  static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);

  Pending* find(const void* download_or_dialog);

  GtkWindow* parent_;
  std::list<Pending> pending_;
  SignalConnection download_started_;
};

}  // namespace kinloom::gtk
