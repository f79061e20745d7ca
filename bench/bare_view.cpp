// The baseline for the host's cold start: a bare WebKitGTK view in a GTK window, loading an
// empty page through a custom scheme the way the host loads its own, then reporting the first
// paint exactly like the benchmark build of the host does.
//
// With KINLOOM_BARE_DOCUMENT set to a file, the page instead reads that file from the scheme and
// titles the window "(n) Kinloom" after the document's open reminders, as the program does, and
// the view stays open until it is closed: the baseline for start to drawn data.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gtk/compat.h"
#include "platform/gtk/first_paint_probe.h"
#include "platform/gtk/gobject_ptr.h"

namespace {

using kinloom::gtk::GBytesPtr;
using kinloom::gtk::GCharPtr;
using kinloom::gtk::GObjectPtr;

constexpr char kEmptyPage[] =
    "<!doctype html><html><head><title>bare</title></head><body></body></html>";

constexpr char kDocumentPage[] =
    "<!doctype html><html><head><title>bare</title></head><body><script>"
    "fetch('/document').then((r) => r.json()).then((doc) => {"
    "  const open = doc.reminders.filter((r) => !r.done).length;"
    "  document.title = open > 0 ? `(${open}) Kinloom` : 'Kinloom';"
    "});"
    "</script></body></html>";

void respond(WebKitURISchemeRequest* request, std::string text, const char* type) {
  const auto size = static_cast<gint64>(text.size());
  const GBytesPtr body{g_bytes_new_take(g_strdup(text.c_str()), text.size())};
  const auto stream =
      GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
  const auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer /*data*/) {
  const char* document = std::getenv("KINLOOM_BARE_DOCUMENT");
  if (document == nullptr) {
    respond(request, kEmptyPage, "text/html; charset=utf-8");
    return;
  }
  if (std::string{webkit_uri_scheme_request_get_path(request)} != "/document") {
    respond(request, kDocumentPage, "text/html; charset=utf-8");
    return;
  }
  // Read at each request, as the host reads its file.
  std::ifstream file{document, std::ios::binary};
  std::ostringstream text;
  text << file.rdbuf();
  respond(request, text.str(), "application/json");
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bare view: cannot open display\n");
    return 1;
  }
  const GCharPtr data_dir{g_build_filename(g_get_user_data_dir(), "kinloom-bare", nullptr)};
  const GCharPtr cache_dir{g_build_filename(g_get_user_cache_dir(), "kinloom-bare", nullptr)};
  const auto data_manager =
      GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
          "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  const auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  webkit_web_context_register_uri_scheme(context.get(), "bare", &serve, nullptr, nullptr);
  auto* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  const auto window = GObjectPtr<GtkWidget>::share(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const auto view = GObjectPtr<GtkWidget>::share(webkit_web_view_new_with_context(context.get()));
  gtk_window_set_default_size(GTK_WINDOW(window.get()), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window.get()), view.get());
  // The window takes the page's title, as the host's does.
  g_signal_connect(view.get(), "notify::title",
                   G_CALLBACK(+[](WebKitWebView* web_view, GParamSpec*, gpointer top) {
                     const char* title = webkit_web_view_get_title(web_view);
                     if (title != nullptr)
                       gtk_window_set_title(GTK_WINDOW(top), title);
                   }),
                   window.get());
  g_signal_connect(window.get(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  // Reading the document, the view stays up until it is closed; the benchmark watches its title.
  const bool stays = std::getenv("KINLOOM_BARE_DOCUMENT") != nullptr;
  const kinloom::gtk::FirstPaintProbe probe{WEBKIT_WEB_VIEW(view.get()), [&window, stays] {
                                              if (!stays)
                                                gtk_widget_destroy(window.get());
                                            }};

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view.get()), "bare://localhost/");
  gtk_widget_show_all(window.get());
  gtk_main();
  return 0;
}
