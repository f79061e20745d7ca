#include "platform/gtk/save_before_close.h"

#include <utility>

namespace kinloom::gtk {
namespace {

// The page sets kinloomFlush when it keeps its data in the data folder; it answers false when
// its last change could not be written.
constexpr char kFlush[] =
    "if (typeof globalThis.kinloomFlush !== 'function') return true;"
    "return (await globalThis.kinloomFlush()) !== false;";
// A 25 MB document takes seconds on a busy machine; only a page that never answers waits this long.
constexpr guint kGiveUpSeconds = 120;

}  // namespace

SaveBeforeClose::SaveBeforeClose(MainWindow& window)
    : window_(window),
      alive_(std::make_shared<SaveBeforeClose*>(this)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      delete_event_(window.gtk_window(), "delete-event", G_CALLBACK(&SaveBeforeClose::on_delete),
                    this) {}

SaveBeforeClose::~SaveBeforeClose() {
  *alive_ = nullptr;
  g_cancellable_cancel(cancellable_.get());
  if (timeout_ != 0) {
    g_source_remove(timeout_);
  }
}

void SaveBeforeClose::request() {
  if (asking_) {
    return;
  }
  asking_ = true;
  // Gone from the screen at once; the process ends when the page has written.
  gtk_widget_hide(GTK_WIDGET(window_.gtk_window()));
  timeout_ = g_timeout_add_seconds(kGiveUpSeconds, &SaveBeforeClose::on_timeout, this);
  webkit_web_view_call_async_javascript_function(
      window_.web_view(), kFlush, -1, nullptr, nullptr, nullptr, cancellable_.get(),
      &SaveBeforeClose::on_flushed, new std::shared_ptr<SaveBeforeClose*>(alive_));
}

gboolean SaveBeforeClose::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  static_cast<SaveBeforeClose*>(self)->request();
  return TRUE;  // the window is destroyed once the page has written
}

void SaveBeforeClose::on_flushed(GObject* view, GAsyncResult* result, gpointer alive) {
  const std::unique_ptr<std::shared_ptr<SaveBeforeClose*>> held{
      static_cast<std::shared_ptr<SaveBeforeClose*>*>(alive)};
  GError* raw_error = nullptr;
  bool saved = true;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &raw_error)) {
    saved = !jsc_value_is_boolean(value) || jsc_value_to_boolean(value) != FALSE;
    g_object_unref(value);
  }
  const GErrorPtr error{raw_error};
  if (SaveBeforeClose* self = **held) {
    self->flushed(saved);
  }
}

gboolean SaveBeforeClose::on_timeout(gpointer self) {
  auto& closer = *static_cast<SaveBeforeClose*>(self);
  closer.timeout_ = 0;
  closer.close_now();
  return G_SOURCE_REMOVE;
}

void SaveBeforeClose::flushed(bool saved) {
  if (saved || held_once_) {
    close_now();
    return;
  }
  // The page shows why and offers a way to keep the change; closing again closes regardless.
  held_once_ = true;
  asking_ = false;
  if (timeout_ != 0) {
    g_source_remove(std::exchange(timeout_, 0));
  }
  gtk_window_present(window_.gtk_window());
}

void SaveBeforeClose::close_now() {
  if (timeout_ != 0) {
    g_source_remove(std::exchange(timeout_, 0));
  }
  window_.close();
}

}  // namespace kinloom::gtk
