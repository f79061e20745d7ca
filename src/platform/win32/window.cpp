/*
 * Creates the native top-level window, keeps its size right across monitors and turns its messages
 * into callbacks for the owner. The object's address sits in the window's user data, where the
 * static procedure finds it and forwards messages to handle(). Work for the window's thread
 * travels as a posted message that owns a heap-allocated function. A close request goes to the
 * owner's hook if there is one, and close_now() does the actual destroying. Destruction posts the
 * quit message that ends the message loop.
 */
#include "platform/win32/window.h"

#include "platform/win32/com.h"

namespace kinloom::win32 {
namespace {

constexpr wchar_t kClassName[] = L"KinloomMainWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;
constexpr int kIconResource = 1;
// LPARAM carries an owning pointer to a std::function; procedure() takes it over and frees it.
constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT_PTR kTimer = 1;

// The outer size of a window whose client area is `width` × `height` logical pixels at `dpi`.
SIZE outer_size(int width, int height, UINT dpi) {
  // At 144 DPI a width of 800 logical pixels becomes 800 × 144 / 96 = 1200 physical ones.
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  // The frame is added outward, so left and top turn negative; the size has to be a difference,
  // not just right and bottom.
  AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

Result<void> register_class() {
  // The static makes registration happen once per process, since registering the same class name
  // again would fail. A failed first attempt is remembered as well and not retried.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = DefWindowProcW;  // replaced per window in create()
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kIconResource));
    window_class.hIconSm = window_class.hIcon;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) {
    return Error{"cannot register the window class (error " + std::to_string(GetLastError()) + ")"};
  }
  return {};
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config)
    : config_(config), default_title_(wide(config.title)) {}

// Messages sent while CreateWindowExW runs go to DefWindowProcW, so handle() never sees a window
// whose `hwnd_` is not yet set.
Result<std::unique_ptr<MainWindow>> MainWindow::create(const WindowConfig& config) {
  if (auto registered = register_class(); !registered) {
    return registered.error();
  }
  std::unique_ptr<MainWindow> window{new MainWindow(config)};
  const SIZE size = outer_size(config.width, config.height, GetDpiForSystem());
  // No position of our own: the system places the window.
  window->hwnd_ = CreateWindowExW(kExStyle, kClassName, window->default_title_.c_str(), kStyle,
                                  CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  if (window->hwnd_ == nullptr) {
    return Error{"cannot create the window (error " + std::to_string(GetLastError()) + ")"};
  }
  // The address is stored before the procedure is swapped in, so the procedure finds its object
  // from its first message.
  SetWindowLongPtrW(window->hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  SetWindowLongPtrW(window->hwnd_, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(&MainWindow::procedure));
  // Created on the system's DPI; the monitor it landed on may have another.
  const UINT dpi = GetDpiForWindow(window->hwnd_);
  if (dpi != GetDpiForSystem()) {
    const SIZE scaled = outer_size(config.width, config.height, dpi);
    SetWindowPos(window->hwnd_, nullptr, 0, 0, scaled.cx, scaled.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return window;
}

MainWindow::~MainWindow() {
  close_now();
}

void MainWindow::show() {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd_);
}

void MainWindow::hide() {
  ShowWindow(hwnd_, SW_HIDE);
}

void MainWindow::set_title(const std::wstring& page_title) {
  SetWindowTextW(hwnd_, page_title.empty() ? default_title_.c_str() : page_title.c_str());
}

RECT MainWindow::client_area() const {
  RECT rect{};
  GetClientRect(hwnd_, &rect);
  return rect;
}

// Clearing the user data first sends the messages raised by DestroyWindow to the default procedure
// instead of this object. Nulling `hwnd_` makes repeated calls harmless, including the one from
// the destructor.
void MainWindow::close_now() {
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(std::exchange(hwnd_, nullptr));
  }
}

// Once posted, the function belongs to the message. If there is no window or posting fails, it is
// deleted here and the task never runs.
void MainWindow::post(std::function<void()> task) const {
  auto* heap = new std::function<void()>(std::move(task));
  if (hwnd_ == nullptr || !PostMessageW(hwnd_, kRunTask, 0, reinterpret_cast<LPARAM>(heap))) {
    delete heap;
  }
}

// There is one slot and one timer id, so a second call replaces the pending task and restarts the
// delay.
void MainWindow::after(unsigned milliseconds, std::function<void()> task) {
  timer_task_ = std::move(task);
  SetTimer(hwnd_, kTimer, milliseconds, nullptr);
}

LRESULT CALLBACK MainWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Tested before the null check below, because close_now() has already cleared the user data when
  // this message arrives.
  if (message == WM_NCDESTROY) {
    PostQuitMessage(0);
  }
  if (message == kRunTask) {
    // Takes ownership before looking at the window, so the task is freed even if the window's
    // object has gone and it is not run.
    const std::unique_ptr<std::function<void()>> task{
        reinterpret_cast<std::function<void()>*>(lparam)};
    if (window != nullptr) {
      (*task)();
    }
    return 0;
  }
  if (window == nullptr) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return window->handle(message, wparam, lparam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The configured minimum is a client size in logical pixels, while Windows wants the outer
      // size in physical ones. It is worked out on each request, so it follows the window to a
      // monitor with another DPI.
      const SIZE least = outer_size(config_.min_width, config_.min_height, GetDpiForWindow(hwnd_));
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Windows supplies a rectangle already scaled for the new DPI. Applying it changes the size,
      // which brings a WM_SIZE and so the resize hook.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (on_resize_) {
        on_resize_(client_area());
      }
      return 0;
    case WM_TIMER:
      if (wparam == kTimer) {
        // Windows timers repeat until killed; this makes the task run once.
        KillTimer(hwnd_, kTimer);
        // Moved out before the call, so the task may itself call after() or close the window
        // without destroying the function that is running.
        if (auto task = std::move(timer_task_)) {
          task();
        }
      }
      return 0;
    case WM_CLOSE:
      // With a hook set, the window stays open until the owner calls close_now(), which leaves
      // time for a last save.
      if (on_close_) {
        on_close_();
        return 0;
      }
      close_now();
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

}  // namespace kinloom::win32
