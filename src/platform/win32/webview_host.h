// The web view in the main window and everything the host decides for it: what it serves, where
// it may navigate, what it may open, which permissions it gets, where downloads go, its title,
// and a close that waits for the page's last save.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/config.h"
#include "lib/result.h"
#include "platform/win32/com.h"
#include "platform/win32/runtime.h"
#include "platform/win32/scheme_handler.h"
#include "platform/win32/window.h"

namespace kinloom::win32 {

struct DataFolders {
  std::filesystem::path web_view;   // the web view's profile (local storage)
  std::filesystem::path documents;  // the family document, its previous copy and snapshots
};

// %LOCALAPPDATA%\Kinloom\...
Result<DataFolders> data_folders(const AppConfig& config);

class WebViewHost {
 public:
  // `failed` is called with the reason when the web view cannot be made after all.
  WebViewHost(const AppConfig& config, MainWindow& window, const DataFolders& folders,
              std::function<void(Error)> failed);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Starts the runtime; the page loads once it is ready.
  Result<void> start(const Runtime& runtime, const std::filesystem::path& profile);

  // Hides the window, lets the page finish its writes, then closes the window.
  void close();

 private:
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void hook_events();
  void grant_notifications_up_front();

  const AppConfig& config_;
  MainWindow& window_;
  std::function<void(Error)> failed_;
  SchemeHandler scheme_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  bool closing_ = false;
  // Tells a late callback whether this object is still there.
  std::shared_ptr<WebViewHost*> alive_;
};

}  // namespace kinloom::win32
