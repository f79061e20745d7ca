// What the stand-in runtime's parts share: text conversions, the log and the host's thread's
// timers.
#include <fstream>

#include "fake.h"

namespace kinloom_fake {

// Holds what the fake objects and the scenario lean on: text crosses to the host as UTF-16 and
// reaches the log as UTF-8, and delayed work runs through thread timers. The state below is the
// one copy the handlers and event functions share. It has no lock, so use it from the host's
// thread alone.
State state;

std::string utf8(const std::wstring& wide) {
  if (wide.empty())
    return {};
  // The first call only measures. The length is passed in, so no terminator is counted: one wide é
  // gives a size of 2.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty())
    return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

void log(const std::string& line) {
  char path[MAX_PATH] = {};
  if (GetEnvironmentVariableA("KINLOOM_FAKE_LOG", path, MAX_PATH) == 0)
    return;
  std::ofstream{path, std::ios::app | std::ios::binary} << line << "\n";
}

HRESULT STDMETHODCALLTYPE not_implemented() {
  return E_NOTIMPL;
}
ULONG STDMETHODCALLTYPE one(void*) {
  return 1;
}

void later(UINT milliseconds, std::function<void()> task) {
  static std::vector<std::pair<UINT_PTR, std::function<void()>>> pending;
  const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, [](HWND, UINT, UINT_PTR fired, DWORD) {
    KillTimer(nullptr, fired);
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->first == fired) {
        // Taken out of the list before it runs, since a task may call later() and the growing list
        // would invalidate the iterator.
        auto task = std::move(it->second);
        pending.erase(it);
        task();
        return;
      }
    }
  });
  pending.emplace_back(id, std::move(task));
}

std::string window_title() {
  wchar_t text[256] = {};
  GetWindowTextW(state.window, text, 256);
  return utf8(text);
}

}  // namespace kinloom_fake
