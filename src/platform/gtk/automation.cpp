#include "platform/gtk/automation.h"

namespace kinloom::gtk {

AutomationHookup::AutomationHookup(WebKitWebContext* context, MainWindow& window)
    : window_(window),
      started_(context, "automation-started", G_CALLBACK(&AutomationHookup::on_started), this),
      // The driver ends its session by closing the view; that ends the program.
      close_(window.web_view(), "close", G_CALLBACK(&AutomationHookup::on_close), this) {}

void AutomationHookup::on_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                  gpointer self) {
  auto& hookup = *static_cast<AutomationHookup*>(self);
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Kinloom");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  hookup.sessions_.emplace_back(session, "create-web-view",
                                G_CALLBACK(&AutomationHookup::on_create_web_view), self);
}

// The driver gets the one window there is, rather than a new one.
WebKitWebView* AutomationHookup::on_create_web_view(WebKitAutomationSession* /*session*/,
                                                    gpointer self) {
  return static_cast<AutomationHookup*>(self)->window_.web_view();
}

void AutomationHookup::on_close(WebKitWebView* /*view*/, gpointer self) {
  static_cast<AutomationHookup*>(self)->window_.close();
}

}  // namespace kinloom::gtk
