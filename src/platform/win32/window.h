// The main window: a top-level window of the configured size in logical pixels (scaled for the
// monitor it is on), which cannot be made smaller than the configured minimum.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "lib/config.h"
#include "lib/result.h"

namespace kinloom::win32 {

class MainWindow {
 public:
  // Calls `on_resize` with the client area whenever it changes, and `on_close` when the user asks
  // to close the window (which stays until close_now()).
  static Result<std::unique_ptr<MainWindow>> create(const WindowConfig& config);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  void on_resize(std::function<void(RECT)> callback) { on_resize_ = std::move(callback); }
  void on_close(std::function<void()> callback) { on_close_ = std::move(callback); }

  void show();
  void hide();
  // The page's title, or the configured one when the page has none.
  void set_title(const std::wstring& page_title);
  RECT client_area() const;
  void close_now();

  // Runs `task` on the window's thread, from any thread; dropped once the window is gone.
  void post(std::function<void()> task) const;
  // Runs `task` once after `milliseconds`, replacing any task set before.
  void after(unsigned milliseconds, std::function<void()> task);

 private:
  explicit MainWindow(const WindowConfig& config);
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  WindowConfig config_;
  std::wstring default_title_;
  HWND hwnd_ = nullptr;
  std::function<void(RECT)> on_resize_;
  std::function<void()> on_close_;
  std::function<void()> timer_task_;
};

}  // namespace kinloom::win32
