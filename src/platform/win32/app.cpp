/*
 * Opens the main window with its web view on Windows and pumps messages until the window closes.
 * Each setup step returns its error at once, so later steps can rely on earlier ones. A failure
 * the web view host reports is kept, closes the window and becomes the result after the loop.
 */
#include <objbase.h>

#include <optional>

#include "platform/platform.h"
#include "platform/win32/runtime.h"
#include "platform/win32/webview_host.h"
#include "platform/win32/window.h"

namespace kinloom::platform {
namespace {

// Initialises COM for this thread (the web view's callbacks arrive on it) and undoes it.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    // S_FALSE, for a thread already initialised, counts as success and also needs its
    // CoUninitialize.
    if (SUCCEEDED(result_)) {
      CoUninitialize();
    }
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool ok() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

}  // namespace

Result<void> run_app(const AppConfig& config) {
  // Without a runtime there is nothing to show: stop before any window appears.
  auto runtime = win32::find_installed_runtime();
  if (!runtime) {
    return runtime.error();
  }
  // Declared before the window and the host, so COM outlives both.
  const ComApartment com;
  if (!com.ok()) {
    return Error{"cannot initialise COM"};
  }
  auto folders = win32::data_folders(config);
  if (!folders) {
    return folders.error();
  }
  auto created = win32::MainWindow::create(config.window);
  if (!created) {
    return created.error();
  }
  auto& window = *created.value();
  std::optional<Error> failure;
  win32::WebViewHost host{config, window, folders.value(), [&failure, &window](Error error) {
                            // Only the first error is kept; later ones are often its consequences.
                            if (!failure) {
                              failure = std::move(error);
                            }
                            window.close_now();
                          }};
  if (auto started = host.start(runtime.value(), folders.value().web_view); !started) {
    return started.error();
  }
  window.show();
  MSG message{};
  // GetMessageW gives 0 on WM_QUIT and -1 on failure; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (failure) {
    return *failure;
  }
  return {};
}

}  // namespace kinloom::platform
