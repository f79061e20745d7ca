#include "platform/gtk/scheme_handler.h"

#include <memory>
#include <string>

#include "lib/policy.h"
#include "platform/gtk/feed_fetch.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/store_handler.h"

namespace kinloom::gtk {
namespace {

// What the scheme serves: the embedded assets, and feed downloads and storage for our own page.
struct SchemeData {
  AssetIndex assets;
  FeedFetcher feeds;
  StoreHandler store;
};

// The path under which the page asks the host to download a calendar feed.
constexpr std::string_view kFeedPath = "/feed";
// Set by the page's own fetch of kFeedPath. A navigation cannot carry it, so typing or linking
// the path in the window never starts a download.
constexpr char kFeedRequestHeader[] = "Kinloom-Feed";
// Marks an answer whose body is the host's reason for failing, not a feed.
constexpr char kFeedErrorHeader[] = "Kinloom-Feed-Error";

void finish(WebKitURISchemeRequest* request, GBytes* body, int status, const char* content_type,
            SoupMessageHeaders* headers = nullptr) {
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  if (headers != nullptr) {
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it over
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                 SoupMessageHeaders* headers = nullptr) {
  const GBytesPtr body{g_bytes_new(text.data(), text.size())};
  finish(request, body.get(), status, "text/plain; charset=utf-8", headers);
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

// Only a fetch by a page of our own origin, in one of our views, may start a download.
bool from_own_page(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view{method} != "GET") {
    return false;
  }
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr || soup_message_headers_get_one(headers, kFeedRequestHeader) == nullptr) {
    return false;
  }
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  return page != nullptr &&
         origin_of(page) == origin_of(webkit_uri_scheme_request_get_uri(request));
}

std::string feed_address(WebKitURISchemeRequest* request) {
  const GUriPtr uri{
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)};
  const char* query = uri ? g_uri_get_query(uri.get()) : nullptr;
  if (query == nullptr) {
    return {};
  }
  GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
  if (params == nullptr) {
    return {};
  }
  const auto* url = static_cast<const char*>(g_hash_table_lookup(params, "url"));
  std::string address = url != nullptr ? url : "";
  g_hash_table_unref(params);
  return address;
}

void serve_feed(WebKitURISchemeRequest* request, FeedFetcher& feeds) {
  if (!from_own_page(request)) {
    finish_text(request, 403, "forbidden");
    return;
  }
  const auto address = feed_address(request);
  if (address.empty()) {
    finish_text(request, 400, "no url");
    return;
  }
  // The request stays alive until the download answers it.
  auto pending = GObjectPtr<WebKitURISchemeRequest>::share(request);
  feeds.fetch(address, [pending = std::make_shared<decltype(pending)>(std::move(pending))](
                           Result<FeedAnswer> answer) {
    auto* held = pending->get();
    if (!answer) {
      auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, kFeedErrorHeader, "1");
      finish_text(held, 502, answer.error().message, headers);
      return;
    }
    auto& feed = answer.value();
    finish_text(held, static_cast<int>(feed.status), feed.body);
  });
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& scheme = *static_cast<SchemeData*>(data);
  const auto& assets = scheme.assets;
  const auto [host, path] = host_and_path(request);
  if (path == kFeedPath) {
    serve_feed(request, scheme.feeds);
    return;
  }
  if (StoreHandler::handles(path)) {
    scheme.store.serve(request, path);
    return;
  }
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
                           const AssetIndex& assets, const std::filesystem::path& store_dir,
                           std::uint16_t feed_test_loopback_port) {
  const std::string name{scheme};
  // The context owns its copy of the index and frees it through the destroy notifier.
  auto owned = std::make_unique<SchemeData>(
      SchemeData{assets, FeedFetcher{feed_test_loopback_port}, StoreHandler{store_dir}});
  webkit_web_context_register_uri_scheme(
      context, name.c_str(), &serve, owned.release(),
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace kinloom::gtk
