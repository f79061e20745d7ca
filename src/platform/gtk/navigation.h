// Keeps the window on the app's own origin; web and mail addresses open in the system's programs,
// and the files the page makes for saving go to the save dialog.
#pragma once

#include <string>

#include "platform/gtk/compat.h"
#include "platform/gtk/gobject_ptr.h"

namespace kinloom::gtk {

class NavigationPolicy {
 public:
  NavigationPolicy(WebKitWebView* view, std::string page_origin);

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  std::string page_origin_;
  SignalConnection connection_;
};

}  // namespace kinloom::gtk
