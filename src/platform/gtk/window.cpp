#include "platform/gtk/window.h"

#include <utility>

#include "lib/icons.h"

namespace kinloom::gtk {
namespace {

struct GListDeleter {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

GdkPixbuf* decode_png(const EmbeddedImage& image) {
  const auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  const bool decoded = gdk_pixbuf_loader_write(loader.get(), image.data, image.size, nullptr) &&
                       gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  return pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

void set_icons(GtkWindow* window) {
  std::unique_ptr<GList, GListDeleter> pixbufs;
  for (const auto& image : window_icons()) {
    if (GdkPixbuf* pixbuf = decode_png(image)) {
      pixbufs.reset(g_list_append(pixbufs.release(), pixbuf));
    }
  }
  gtk_window_set_icon_list(window, pixbufs.get());  // takes its own references
}

// Media, WebGL, Web Audio and the back-forward cache are never used by the page (one view that
// never navigates away), so they are not set up. Nor is GPU compositing: the page is text and
// boxes, which the web process paints as fast itself, and without a GPU (Mesa's software renderer)
// compositing cost the web process about 80 MiB and a second of shader compiling at every start.
void set_page_features(WebKitSettings* settings, bool developer_tools) {
  webkit_settings_set_enable_developer_extras(settings, developer_tools ? TRUE : FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(const WindowConfig& config,
                                                       WebKitWebContext* context) {
  auto window = GObjectPtr<GtkWidget>::share(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // A view can be driven by WebDriver only if it says so when made; only the automation test
  // build allows automation at all.
  auto view = GObjectPtr<GtkWidget>::share(GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                   webkit_web_context_is_automation_allowed(context), nullptr)));
  if (!window || !view) {
    return Error{"cannot create the window or its web view"};
  }
  auto* gtk_window = GTK_WINDOW(window.get());
  const std::string title{config.title};
  gtk_window_set_title(gtk_window, title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(gtk_window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(gtk_window, config.resizable ? TRUE : FALSE);
  gtk_window_set_position(gtk_window, config.centred ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  set_icons(gtk_window);

  set_page_features(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view.get())),
                    config.developer_tools);
  gtk_container_add(GTK_CONTAINER(gtk_window), view.get());

  return std::unique_ptr<MainWindow>{new MainWindow(std::move(window), std::move(view), title)};
}

MainWindow::MainWindow(GObjectPtr<GtkWidget> window, GObjectPtr<GtkWidget> view, std::string title)
    : window_(std::move(window)),
      view_(std::move(view)),
      default_title_(std::move(title)),
      title_changed_(view_.get(), "notify::title", G_CALLBACK(&MainWindow::on_title_changed), this),
      destroyed_(window_.get(), "destroy", G_CALLBACK(&MainWindow::on_destroyed), this) {}

MainWindow::~MainWindow() {
  title_changed_ = SignalConnection{};
  destroyed_ = SignalConnection{};
  close();
}

void MainWindow::load(const std::string& uri) {
  webkit_web_view_load_uri(web_view(), uri.c_str());
}

void MainWindow::show() {
  gtk_widget_show_all(window_.get());
  gtk_window_present(gtk_window());
}

void MainWindow::close() {
  if (!closed_) {
    closed_ = true;
    gtk_widget_destroy(window_.get());
  }
}

void MainWindow::on_destroyed(GtkWidget* /*window*/, gpointer self) {
  static_cast<MainWindow*>(self)->closed_ = true;
}

void MainWindow::on_title_changed(WebKitWebView* view, GParamSpec* /*property*/, gpointer self) {
  auto& window = *static_cast<MainWindow*>(self);
  const char* title = webkit_web_view_get_title(view);
  const bool has_title = title != nullptr && *title != '\0';
  gtk_window_set_title(window.gtk_window(), has_title ? title : window.default_title_.c_str());
}

}  // namespace kinloom::gtk
