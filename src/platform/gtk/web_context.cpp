#include "platform/gtk/web_context.h"

#include <filesystem>
#include <string>

#include "platform/gtk/scheme_handler.h"

namespace kinloom::gtk {
namespace {

// The host grants notifications whenever the page asks, so it says so before any web process
// starts: the page reads "granted" from its first script on every run, and a reminder already
// due when Reminders opens is shown without a button being pressed.
void grant_notifications_up_front(WebKitWebContext* context, const std::string& page_origin) {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(page_origin.c_str());
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

}  // namespace

Result<GObjectPtr<WebKitWebContext>> make_web_context(const AppConfig& config) {
  const std::string dir_name{config.data_dir_name};
  const GCharPtr data_dir{g_build_filename(g_get_user_data_dir(), dir_name.c_str(), nullptr)};
  const GCharPtr cache_dir{g_build_filename(g_get_user_cache_dir(), dir_name.c_str(), nullptr)};
  const auto data_manager =
      GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
          "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  if (!data_manager) {
    return Error{"cannot create the web view's data store"};
  }
  auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  if (!context) {
    return Error{"cannot create the web context"};
  }
  // Every file the page loads is served from memory by the host, so a memory cache of resources
  // would only hold second copies.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_automation_allowed(context.get(),
                                            config.automation_allowed ? TRUE : FALSE);
  if (is_granted(Capability::Notifications, config.access_list)) {
    grant_notifications_up_front(context.get(), config.page_origin);
  }
  register_asset_scheme(context.get(), config.scheme, config.assets,
                        std::filesystem::path{data_dir.get()} / "documents",
                        config.feed_test_loopback_port);
  return context;
}

}  // namespace kinloom::gtk
