/*
 * Sets up GTK, the web context and the main window, then blocks in the main loop until the window
 * is destroyed. Setup steps that fail return an Error before the loop starts. The policies,
 * prompts and signal handlers are locals of run_app, so they live as long as the loop runs and are
 * destroyed in reverse order, before the window and context they were given.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string>

#include "platform/gtk/downloads.h"
#include "platform/gtk/navigation.h"
#include "platform/gtk/open_requests.h"
#include "platform/gtk/permissions.h"
#include "platform/gtk/save_before_close.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/window.h"
#include "platform/platform.h"

#ifdef KINLOOM_BENCH_FIRST_PAINT
#include "platform/gtk/first_paint_probe.h"
#endif
#ifdef KINLOOM_AUTOMATION
#include "platform/gtk/automation.h"
#endif

namespace kinloom::platform {
namespace {

// A termination signal closes the window like the user would, so the process exits normally.
class CloseOnSignal {
 public:
  // GLib calls on_signal from the main loop, not from the signal context, so it may do ordinary
  // work. The closer is held as a bare pointer and must outlive this object.
  CloseOnSignal(int signum, gtk::SaveBeforeClose& closer)
      : source_(g_unix_signal_add(signum, &CloseOnSignal::on_signal, &closer)) {}
  ~CloseOnSignal() { g_source_remove(source_); }
  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;

 private:
  static gboolean on_signal(gpointer closer) {
    static_cast<gtk::SaveBeforeClose*>(closer)->request();
    // Keeps the source installed, so a repeated signal asks again and the destructor still has a
    // valid source to remove.
    return G_SOURCE_CONTINUE;
  }
  guint source_;
};

#ifdef KINLOOM_AUTOMATION
// The window tests serve their feeds from a loopback port, which the program never reaches.
std::uint16_t test_feed_port() {
  const char* text = g_getenv("KINLOOM_TEST_FEED_PORT");
  const guint64 port = text != nullptr ? g_ascii_strtoull(text, nullptr, 10) : 0;
  // Unset or out of range gives 0: 70000 would otherwise be cut down to 4464.
  return port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}
#endif

}  // namespace

Result<void> run_app(const AppConfig& released) {
#ifdef KINLOOM_AUTOMATION
  AppConfig config = released;
  config.automation_allowed = true;
  config.feed_test_loopback_port = test_feed_port();
#else
  const AppConfig& config = released;
#endif
  // The program name becomes the window class, which desktop entries match on.
  g_set_prgname(std::string{config.app_id}.c_str());
  g_set_application_name(std::string{config.product_name}.c_str());
  // Unlike gtk_init, this returns on failure instead of ending the process, so the caller gets an
  // Error.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string{"cannot open display: "} + (display != nullptr ? display : "")};
  }

  auto context = gtk::make_web_context(config);
  if (!context) {
    return context.error();
  }
  auto created = gtk::MainWindow::create(config.window, context.value().get());
  if (!created) {
    return created.error();
  }
  auto& window = *created.value();
  const gtk::PermissionPolicy permissions{window.web_view(), config.access_list};
  const gtk::NavigationPolicy navigation{window.web_view(), config.page_origin};
  const gtk::DownloadPrompts downloads{context.value().get(), window.gtk_window()};
  const gtk::SignalConnection quit_when_closed{
      window.gtk_window(), "destroy",
      G_CALLBACK(+[](GtkWidget* /*window*/, gpointer /*data*/) { gtk_main_quit(); }), nullptr};
  // Declared before the signal handlers that point to it, so it is destroyed after them.
  gtk::SaveBeforeClose save_first{window};
  const gtk::OpenRequests open_requests{window, reminders::service_paths().data};
  const CloseOnSignal on_term{SIGTERM, save_first};
  const CloseOnSignal on_interrupt{SIGINT, save_first};
#ifdef KINLOOM_AUTOMATION
  const gtk::AutomationHookup automation{context.value().get(), window};
#endif
#ifdef KINLOOM_BENCH_FIRST_PAINT
  const gtk::FirstPaintProbe probe{window.web_view(), [&window] { window.close(); }};
#endif

  // Loading waits until the policies and handlers above exist, so they are in place for the first
  // page.
  window.load(config.page_url);
  window.show();
  gtk_main();
  return {};
}

}  // namespace kinloom::platform
