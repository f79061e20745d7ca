// A stand-in for the WebView2 runtime, for tests under wine, where no real one can be had. It is
// installed the way the runtime is (a folder EdgeUpdate's record names, holding
// EBWebView\x64\EmbeddedBrowserWebView.dll) and implements the few interfaces the host uses.
// Once the host navigates, it plays the events of a scenario file against the host's handlers
// and writes what the host answered to a log:
//
//   KINLOOM_FAKE_SCENARIO  lines, run in order:
//     request <METHOD> <uri> <store|feed|-> [body]   a resource request; logs the answer
//     navigate <uri>                                 a navigation; logs whether it was cancelled
//     new-window <uri>                               logs whether it was handled (no window)
//     permission <kind number> <uri>                 logs the state the host chose
//     download <suggested path> <path|cancel>        a download starts; answers the save dialog
//     title <text>                                   the page's title changes; logs the window's
//     message <origin>                               a "kinloom-flushed" web message from there
//     close                                          the user closes the window; the page's save
//                                                    finishes a moment after the host asks for it
//   KINLOOM_FAKE_LOG       where the log goes
//
// Objects are never freed: the process ends with the test. Methods the host does not use answer
// E_NOTIMPL through a shared stub (on x64 the callee never cleans the stack, so one stub serves
// every signature).
#pragma once

#define CINTERFACE
#define COBJMACROS
#include <shlwapi.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "WebView2.h"

namespace kinloom_fake {

std::string utf8(const std::wstring& wide);
std::wstring wide(const std::string& text);
LPWSTR co_string(const std::wstring& text);  // for the host to free, as the runtime's are
void log(const std::string& line);
HRESULT STDMETHODCALLTYPE not_implemented();
ULONG STDMETHODCALLTYPE one(void*);
// Runs `task` on the host's thread after `milliseconds`, from its message loop.
void later(UINT milliseconds, std::function<void()> task);

// A vtable of type V whose every slot is the stub, then IUnknown's reference counting filled in.
template <class V>
V* stubbed() {
  auto* table = new V;
  auto** slots = reinterpret_cast<void**>(table);
  for (std::size_t i = 0; i < sizeof(V) / sizeof(void*); ++i) {
    slots[i] = reinterpret_cast<void*>(&not_implemented);
  }
  table->AddRef = reinterpret_cast<decltype(table->AddRef)>(&one);
  table->Release = reinterpret_cast<decltype(table->Release)>(&one);
  return table;
}

// An object of one interface: the interface's vtable pointer first, then its state.
template <class V>
struct Object {
  const V* lpVtbl;
  IID iid;
};

template <class V>
HRESULT STDMETHODCALLTYPE query(void* self, REFIID riid, void** out) {
  auto* object = static_cast<Object<V>*>(self);
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, object->iid)) {
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

template <class V>
V* table_with_query() {
  V* table = stubbed<V>();
  table->QueryInterface = reinterpret_cast<decltype(table->QueryInterface)>(&query<V>);
  return table;
}

struct Handlers {
  ICoreWebView2WebResourceRequestedEventHandler* resource = nullptr;
  ICoreWebView2NavigationStartingEventHandler* navigation = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window = nullptr;
  ICoreWebView2PermissionRequestedEventHandler* permission = nullptr;
  ICoreWebView2DocumentTitleChangedEventHandler* title = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* message = nullptr;
  ICoreWebView2DownloadStartingEventHandler* download = nullptr;
};

struct State {
  HWND window = nullptr;
  ICoreWebView2* view = nullptr;
  std::wstring source;
  std::string title;
  Handlers handlers;
  std::vector<std::string> scenario;
  std::size_t next = 0;
  bool flush_asked = false;
};
extern State state;

// --- web resource requests -------------------------------------------------------------------
struct Response : Object<ICoreWebView2WebResourceResponseVtbl> {
  int status = 0;
  std::wstring headers;
  std::string body;
};

struct Headers : Object<ICoreWebView2HttpRequestHeadersVtbl> {
  std::wstring name;  // the one header the request carries, if any
};

struct Request : Object<ICoreWebView2WebResourceRequestVtbl> {
  std::wstring uri;
  std::wstring method;
  std::string body;
  Headers* headers = nullptr;
};

struct Deferral : Object<ICoreWebView2DeferralVtbl> {
  std::function<void()> completed;
};

std::string window_title();

// The scenario's events (events.cpp); each goes on with run_next() once the host has answered.
void run_next();
void navigate_event(const std::string& uri);
void web_message(const std::wstring& source, const std::wstring& message);

}  // namespace kinloom_fake
