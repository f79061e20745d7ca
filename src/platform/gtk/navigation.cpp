/*
 * Decides what happens to each navigation or new window the web view asks about. The signal
 * handler passes the requested address to the rules in lib/policy.h and turns their verdict into
 * one answer: use, download or ignore. Addresses meant for other programs are launched there and
 * also ignored in the view. The page origin is stored before the signal is connected, and the
 * handler reads it on each navigation.
 */
#include "platform/gtk/navigation.h"

#include <cstdio>
#include <utility>

#include "lib/policy.h"

namespace kinloom::gtk {
namespace {

const char* requested_uri(WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

void open_externally(const char* uri) {
  GError* raw_error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw_error)) {
    const GErrorPtr error{raw_error};
    std::fprintf(stderr, "kinloom: cannot open %s: %s\n", uri,
                 error ? error->message : "no program for it");
  }
}

}  // namespace

NavigationPolicy::NavigationPolicy(WebKitWebView* view, std::string page_origin)
    : page_origin_(std::move(page_origin)),
      connection_(view, "decide-policy", G_CALLBACK(&NavigationPolicy::on_decide_policy), this) {}

gboolean NavigationPolicy::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
  const auto& policy = *static_cast<NavigationPolicy*>(self);
  NavigationVerdict verdict{};
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      verdict = decide_navigation(requested_uri(decision), policy.page_origin_);
      break;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      verdict = decide_new_window(requested_uri(decision));
      break;
    default:
      // FALSE leaves the decision unanswered, so the default handler still runs.
      return FALSE;  // responses: WebKit's own handling
  }
  if (verdict == NavigationVerdict::Allow) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (verdict == NavigationVerdict::Download) {
    webkit_policy_decision_download(decision);  // through the save dialog of DownloadPrompts
    return TRUE;
  }
  // There is no return here: the address now belongs to another program, so the view must still
  // ignore it, as it does for any remaining verdict.
  if (verdict == NavigationVerdict::OpenExternally) {
    open_externally(requested_uri(decision));
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace kinloom::gtk
