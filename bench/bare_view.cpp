// The baseline for the host's cold start: a bare WebKitGTK view in a GTK window, loading an
// empty page through a custom scheme the way the host loads its own, then reporting the first
// paint exactly like the benchmark build of the host does.
//
// With KINLOOM_BARE_DOCUMENT set to a file, the page instead reads that file from the scheme and
// titles the window "(n) Kinloom" after the document's open reminders, as the program does, and
// the view stays open until it is closed: the baseline for start to drawn data.
//
// With KINLOOM_BARE_APP set to a web build (dist/) as well, the view serves that build's files from
// disk as they are (no Brotli) and the document at /store/document, and accepts and drops the
// page's saves: the program's own page in a bare view, to tell the page's cost from the host's.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/content_type.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/first_paint_probe.h"
#include "platform/gtk/gobject_ptr.h"

namespace {

using kinloom::gtk::GBytesPtr;
using kinloom::gtk::GCharPtr;
using kinloom::gtk::GErrorPtr;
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

void respond(WebKitURISchemeRequest* request, std::string text, const char* type,
             guint status = 200) {
  const auto size = static_cast<gint64>(text.size());
  const GBytesPtr body{g_bytes_new_take(g_strdup(text.c_str()), text.size())};
  const auto stream =
      GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
  const auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string read_file(const std::string& path) {
  std::ifstream file{path, std::ios::binary};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void respond_not_found(WebKitURISchemeRequest* request) {
  const GErrorPtr error{g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found")};
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The program's page from its web build, with the document behind the path its storage reads.
void serve_app(WebKitURISchemeRequest* request, const char* app, const char* document) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  if (path.starts_with("/store/")) {
    if (method != "GET") {
      respond(request, "kept", "text/plain");
    } else if (path == "/store/document") {
      respond(request, read_file(document), "application/json; charset=utf-8");
    } else {
      respond(request, "nothing stored", "text/plain", 404);
    }
    return;
  }
  if (path == "/" || path.find("..") != std::string::npos) {  // a benchmark, not a file server
    path = "/index.html";
  }
  const std::string text = read_file(std::string{app} + path);
  if (text.empty()) {
    respond_not_found(request);
    return;
  }
  respond(request, text, std::string{kinloom::content_type_for(path)}.c_str());
}

void serve(WebKitURISchemeRequest* request, gpointer /*data*/) {
  const char* document = std::getenv("KINLOOM_BARE_DOCUMENT");
  const char* app = std::getenv("KINLOOM_BARE_APP");
  if (app != nullptr && document != nullptr) {
    serve_app(request, app, document);
    return;
  }
  if (document == nullptr) {
    respond(request, kEmptyPage, "text/html; charset=utf-8");
    return;
  }
  if (std::string{webkit_uri_scheme_request_get_path(request)} != "/document") {
    respond(request, kDocumentPage, "text/html; charset=utf-8");
    return;
  }
  // Read at each request, as the host reads its file.
  respond(request, read_file(document), "application/json");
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
  // The program's page picks its storage by its scheme.
  const char* scheme = std::getenv("KINLOOM_BARE_APP") != nullptr ? "kinloom" : "bare";
  webkit_web_context_register_uri_scheme(context.get(), scheme, &serve, nullptr, nullptr);
  auto* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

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

  const std::string page = std::string{scheme} + "://localhost/";
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view.get()), page.c_str());
  gtk_widget_show_all(window.get());
  gtk_main();
  return 0;
}
