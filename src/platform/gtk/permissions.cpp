/*
 * Answers the web view's permission requests without asking the user. Each request is mapped from
 * its WebKit type to a Capability, and is_granted() checks that against the list given at
 * construction; the request is then allowed or denied on the spot. The list does not change
 * afterwards.
 */
#include "platform/gtk/permissions.h"

#include <utility>

namespace kinloom::gtk {
namespace {

Capability capability_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return Capability::Notifications;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return Capability::Geolocation;
  }
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    return Capability::CameraOrMicrophone;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return Capability::Clipboard;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    return Capability::DeviceInfo;
  }
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    return Capability::PointerLock;
  }
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    return Capability::MediaKeySystem;
  }
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    return Capability::WebsiteDataAccess;
  }
  // A request type not tested above still gets an answer: it goes through the same list check as
  // Other.
  return Capability::Other;
}

}  // namespace

// The list is in place before the signal is connected, since the handler reads it through `this`.
PermissionPolicy::PermissionPolicy(WebKitWebView* view, std::vector<Capability> access_list)
    : access_list_(std::move(access_list)),
      connection_(view, "permission-request", G_CALLBACK(&PermissionPolicy::on_request), this) {}

gboolean PermissionPolicy::on_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request,
                                      gpointer self) {
  const auto& policy = *static_cast<PermissionPolicy*>(self);
  if (is_granted(capability_of(request), policy.access_list_)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;  // answered here: nothing else may prompt
}

}  // namespace kinloom::gtk
