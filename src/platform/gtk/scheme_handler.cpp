#include "platform/gtk/scheme_handler.h"

#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace kinloom::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, GBytes* body, int status, const char* content_type) {
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_not_found(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "not found";
  const GBytesPtr body{g_bytes_new_static(kBody, sizeof kBody - 1)};
  finish(request, body.get(), 404, "text/plain; charset=utf-8");
}

// Host and path of the request, both empty when the address does not parse.
std::pair<std::string, std::string> host_and_path(WebKitURISchemeRequest* request) {
  GError* raw_error = nullptr;
  const GUriPtr uri{
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, &raw_error)};
  const GErrorPtr error{raw_error};
  if (!uri) {
    return {};
  }
  const char* host = g_uri_get_host(uri.get());
  return {host != nullptr ? host : "", g_uri_get_path(uri.get())};
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetIndex*>(data);
  const auto [host, path] = host_and_path(request);
  const auto entry = assets.find_for_request(host, path);
  if (!entry) {
    finish_not_found(request);
    return;
  }
  std::unique_ptr<guint8, GFreeDeleter> buffer{
      static_cast<guint8*>(g_malloc(entry->original_size))};
  if (auto done = decompress_into(*entry, {buffer.get(), entry->original_size}); !done) {
    const GErrorPtr error{
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, done.error().message.c_str())};
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const GBytesPtr body{g_bytes_new_take(buffer.release(), entry->original_size)};
  const std::string content_type{entry->content_type};
  finish(request, body.get(), 200, content_type.c_str());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::string_view scheme,
                           const AssetIndex& assets) {
  const std::string name{scheme};
  // The context owns its copy of the index and frees it through the destroy notifier.
  auto owned = std::make_unique<AssetIndex>(assets);
  webkit_web_context_register_uri_scheme(
      context, name.c_str(), &serve, owned.release(),
      [](gpointer data) { delete static_cast<AssetIndex*>(data); });
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace kinloom::gtk
