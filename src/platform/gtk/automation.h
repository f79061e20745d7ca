// Lets WebKitWebDriver drive the real window. Only the automation test build links this; the
// released program never allows automation.
#pragma once

#include <vector>

#include "platform/gtk/compat.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/window.h"

namespace kinloom::gtk {

class AutomationHookup {
 public:
  // The window must outlive this.
  AutomationHookup(WebKitWebContext* context, MainWindow& window);
  AutomationHookup(const AutomationHookup&) = delete;
  AutomationHookup& operator=(const AutomationHookup&) = delete;

 private:
  static void on_started(WebKitWebContext* context, WebKitAutomationSession* session,
                         gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer self);
  static void on_close(WebKitWebView* view, gpointer self);

  MainWindow& window_;
  SignalConnection started_;
  SignalConnection close_;
  std::vector<SignalConnection> sessions_;
};

}  // namespace kinloom::gtk
