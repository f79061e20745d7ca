// Differences between WebKitGTK API versions, kept in one place.
#pragma once

#if __has_include(<webkit2/webkit2.h>)
#include <webkit2/webkit2.h>  // the GTK 3 API (4.0/4.1)
#define KINLOOM_WEBKIT_GTK3_API 1
#else
#include <webkit/webkit.h>  // the 2022 API (6.0)
#define KINLOOM_WEBKIT_GTK3_API 0
#endif

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or later is needed (asynchronous download destinations, evaluate_javascript)"
#endif

#include <gio/gio.h>

#include <string>

namespace kinloom::gtk::compat {

// The GTK 3 API takes a download's destination as a URI; the 2022 API takes a file path.
inline std::string download_destination(GFile* file) {
#if KINLOOM_WEBKIT_GTK3_API
  char* text = g_file_get_uri(file);
#else
  char* text = g_file_get_path(file);
#endif
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

}  // namespace kinloom::gtk::compat
