// Answers the page's permission requests from the access list: notifications only.
#pragma once

#include <vector>

#include "lib/policy.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/gobject_ptr.h"

namespace kinloom::gtk {

class PermissionPolicy {
 public:
  PermissionPolicy(WebKitWebView* view, std::vector<Capability> access_list);

 private:
  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);

  std::vector<Capability> access_list_;
  SignalConnection connection_;
};

}  // namespace kinloom::gtk
