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
//     close                                          the user closes the window; the page's save
//                                                    finishes a moment after the host asks for it
//   KINLOOM_FAKE_LOG       where the log goes
//
// Objects are never freed: the process ends with the test. Methods the host does not use answer
// E_NOTIMPL through a shared stub (on x64 the callee never cleans the stack, so one stub serves
// every signature).
#define CINTERFACE
#define COBJMACROS
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "WebView2.h"

namespace {

// Plays the browser runtime to the host: the exported function at the end is the way in, and it
// leads to an environment, a controller and a view, which are tables of functions over plain
// structs. The host's calls on the view fill one global state with its handlers; its first
// Navigate starts the scenario, and run_next() plays the lines against those handlers. Requests,
// settings and answers are logged as text lines. Work that must wait goes through later(), so the
// host's thread has to run a message loop, and the state belongs to that thread.
std::string utf8(const std::wstring& wide) {
  if (wide.empty())
    return {};
  // With no buffer the call only returns the bytes needed. The length is passed in, so the
  // terminator is not counted: "né" is 2 wide characters and gives 3 bytes.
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

// Copies the text with its terminator into memory the receiver frees with CoTaskMemFree, as COM
// expects of returned strings. Three letters take (3 + 1) * 2 = 8 bytes.
LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

void log(const std::string& line) {
  char path[MAX_PATH] = {};
  // Without the variable nothing is logged and everything else runs as usual.
  if (GetEnvironmentVariableA("KINLOOM_FAKE_LOG", path, MAX_PATH) == 0)
    return;
  // Opened and closed for each line, so the lines so far are in the file even if the process ends
  // abruptly. Append mode puts each new line after them.
  std::ofstream{path, std::ios::app | std::ios::binary} << line << "\n";
}

// Gives the host a visible failure when it calls a method that was not filled in; a null slot
// would crash it instead.
HRESULT STDMETHODCALLTYPE not_implemented() {
  return E_NOTIMPL;
}
// Serves as both AddRef and Release. The count does not reach zero, so a Release frees nothing,
// and raw pointers can be handed out without counting.
ULONG STDMETHODCALLTYPE one(void*) {
  return 1;
}

// A vtable of type V whose every slot is the stub, then IUnknown's three filled in.
template <class V>
V* stubbed() {
  auto* table = new V;
  // The table is nothing but function pointers, so it can be filled as a plain array.
  // QueryInterface keeps the stub until table_with_query() or the caller sets it.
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
  // Must stay the first member: callers find the functions through the pointer at the object's own
  // address, and the casts between struct and interface rest on that.
  const V* lpVtbl;
  // The interface query() answers for besides IUnknown. The view and the profile check lists of
  // their own instead.
  IID iid;
};

// Matches IUnknown or the object's own interface and nothing else, so asking for a newer version
// fails with a null pointer. It works whatever state follows, as it reads only the leading part of
// the object.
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

// --- the host's handlers ---------------------------------------------------------------------
struct Handlers {
  // The slots are null until the host registers for the event, and the event functions call
  // through them unchecked. A scenario must therefore keep to events the host listens to.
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
  // The address of the last navigation that was allowed and was no download. The view reports it,
  // and the page's closing message is sent in its name.
  std::wstring source;
  std::string title;
  Handlers handlers;
  std::vector<std::string> scenario;
  std::size_t next = 0;
  // Tells whether the script the host ran last held the flush call.
  bool flush_asked = false;
};
// Global because the functions in the tables are lambdas without captures, which carry no data of
// their own.
State state;

void run_next();
void later(UINT milliseconds, std::function<void()> task) {
  // Tasks wait here by timer id, because the timer's callback is a plain function that learns
  // little more than the id.
  static std::vector<std::pair<UINT_PTR, std::function<void()>>> pending;
  const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, [](HWND, UINT, UINT_PTR fired, DWORD) {
    // Windows timers repeat until killed, and a task is to run once.
    KillTimer(nullptr, fired);
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->first == fired) {
        // Moved out and erased before it runs: the task may itself call later(), which can move
        // the whole list and leave the iterator dangling. For the same reason the loop is left
        // right after the task.
        auto task = std::move(it->second);
        pending.erase(it);
        task();
        return;
      }
    }
  });
  // Comes after SetTimer, which picks the id. The callback cannot slip in between, as it is
  // dispatched from the message loop.
  pending.emplace_back(id, std::move(task));
}

// --- web resource requests -------------------------------------------------------------------
struct Response : Object<ICoreWebView2WebResourceResponseVtbl> {
  // These fields are filled by create_response(). The body is a copy of the stream's bytes, so
  // logging it later does not depend on the host's stream.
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
  // Run through later() after the host calls Complete, so whatever it captures must outlive the
  // function that played the event.
  std::function<void()> completed;
};

struct ResourceArgs : Object<ICoreWebView2WebResourceRequestedEventArgsVtbl> {
  Request* request = nullptr;
  Response* response = nullptr;
  Deferral* deferral = nullptr;
};

Headers* make_headers(const std::wstring& name) {
  static auto* table = [] {
    auto* t = table_with_query<ICoreWebView2HttpRequestHeadersVtbl>();
    // The comparison ignores case: a host that asks for kinloom-store finds Kinloom-Store.
    t->Contains = [](ICoreWebView2HttpRequestHeaders* self, LPCWSTR name, BOOL* has) {
      *has = lstrcmpiW(reinterpret_cast<Headers*>(self)->name.c_str(), name) == 0;
      return S_OK;
    };
    return t;
  }();
  return new Headers{{table, IID_ICoreWebView2HttpRequestHeaders}, name};
}

Request* make_request(const std::string& method, const std::string& uri, const std::string& header,
                      const std::string& body) {
  static auto* table = [] {
    auto* t = table_with_query<ICoreWebView2WebResourceRequestVtbl>();
    t->get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) {
      *out = co_string(reinterpret_cast<Request*>(self)->uri);
      return S_OK;
    };
    t->get_Method = [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) {
      *out = co_string(reinterpret_cast<Request*>(self)->method);
      return S_OK;
    };
    // A bodiless request still returns S_OK, with a null stream, so the host has to test the
    // pointer. A body is copied into a new stream at each call.
    t->get_Content = [](ICoreWebView2WebResourceRequest* self, IStream** out) {
      const auto& body = reinterpret_cast<Request*>(self)->body;
      *out = body.empty() ? nullptr
                          : SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                              static_cast<UINT>(body.size()));
      return S_OK;
    };
    t->get_Headers = [](ICoreWebView2WebResourceRequest* self,
                        ICoreWebView2HttpRequestHeaders** out) {
      *out = reinterpret_cast<ICoreWebView2HttpRequestHeaders*>(
          reinterpret_cast<Request*>(self)->headers);
      return S_OK;
    };
    return t;
  }();
  const std::wstring name = header == "store"  ? L"Kinloom-Store"
                            : header == "feed" ? L"Kinloom-Feed"
                                               : L"";
  return new Request{{table, IID_ICoreWebView2WebResourceRequest},
                     wide(uri),
                     wide(method),
                     body,
                     make_headers(name)};
}

// Works in two halves. This call builds the request and shows it to the host's handler; the second
// half, the lambda named answered, runs once the deferral completes, logs the response and plays
// the next line. A deferral left open holds the scenario at this request.
void send_request(const std::string& method, const std::string& uri, const std::string& header,
                  const std::string& body) {
  static auto* deferral_table = [] {
    auto* t = table_with_query<ICoreWebView2DeferralVtbl>();
    t->Complete = [](ICoreWebView2Deferral* self) {
      auto task = std::move(reinterpret_cast<Deferral*>(self)->completed);
      // Goes through the timer, so the next event does not start inside the host's own Complete
      // call.
      if (task)
        later(0, task);
      return S_OK;
    };
    return t;
  }();
  static auto* args_table = [] {
    auto* t = table_with_query<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
    t->get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                        ICoreWebView2WebResourceRequest** out) {
      *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(
          reinterpret_cast<ResourceArgs*>(self)->request);
      return S_OK;
    };
    t->put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                         ICoreWebView2WebResourceResponse* response) {
      reinterpret_cast<ResourceArgs*>(self)->response = reinterpret_cast<Response*>(response);
      return S_OK;
    };
    t->GetDeferral = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                        ICoreWebView2Deferral** out) {
      *out =
          reinterpret_cast<ICoreWebView2Deferral*>(reinterpret_cast<ResourceArgs*>(self)->deferral);
      return S_OK;
    };
    return t;
  }();
  auto* args = new ResourceArgs{{args_table, IID_ICoreWebView2WebResourceRequestedEventArgs},
                                make_request(method, uri, header, body),
                                nullptr,
                                new Deferral{{deferral_table, IID_ICoreWebView2Deferral}, {}}};
  // Takes copies of the strings, as it runs after this function has returned.
  const auto answered = [args, method, uri] {
    const Response* r = args->response;
    std::string type;
    if (r != nullptr) {
      const std::string headers = utf8(r->headers);
      const auto at = headers.find("Content-Type: ");
      // In "Cache-Control: no-store\r\nContent-Type: text/css\r\n" the label starts at 25 and the
      // next return is at 47, so 47 - 25 - 14 = 8 characters are taken: text/css. If no return
      // follows, substr runs to the end.
      type =
          at == std::string::npos ? "" : headers.substr(at + 14, headers.find('\r', at) - at - 14);
    }
    std::ostringstream line;
    // A short answer ends like this after the method and address: 404 [text/plain] 14 nothing
    // stored. The number after the brackets is the body's size in bytes.
    line << "response " << method << " " << uri << " " << (r ? r->status : 0) << " [" << type
         << "] " << (r ? r->body.size() : 0);
    if (r != nullptr && r->body.size() < 200)
      line << " " << r->body;
    log(line.str());
    run_next();
  };
  // Must be in place before Invoke, as the host may complete the deferral inside its handler.
  args->deferral->completed = answered;
  auto* handler = state.handlers.resource;
  handler->lpVtbl->Invoke(handler, state.view,
                          reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
}

// --- other events ------------------------------------------------------------------------------
struct NavigationArgs : Object<ICoreWebView2NavigationStartingEventArgsVtbl> {
  std::wstring uri;
  BOOL cancel = FALSE;
};

// The view's Navigate comes through here as well as the scenario's lines, so the host's handler
// also judges the address the host itself opens.
void navigate_event(const std::string& uri) {
  static auto* table = [] {
    auto* t = table_with_query<ICoreWebView2NavigationStartingEventArgsVtbl>();
    t->get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) {
      *out = co_string(reinterpret_cast<NavigationArgs*>(self)->uri);
      return S_OK;
    };
    t->put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) {
      reinterpret_cast<NavigationArgs*>(self)->cancel = cancel;
      return S_OK;
    };
    return t;
  }();
  auto* args = new NavigationArgs{{table, IID_ICoreWebView2NavigationStartingEventArgs}, wide(uri)};
  auto* handler = state.handlers.navigation;
  handler->lpVtbl->Invoke(handler, state.view,
                          reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
  // A download (data:, blob:) leaves the page where it is.
  if (!args->cancel && args->uri.rfind(L"data:", 0) != 0 && args->uri.rfind(L"blob:", 0) != 0) {
    // The scheme tests match at the very start only, since rfind with position 0 looks nowhere
    // else. A cancelled navigation leaves the old address in place.
    state.source = args->uri;
  }
  log("navigation " + uri + " " + (args->cancel ? "cancelled" : "allowed"));
}

struct NewWindowArgs : Object<ICoreWebView2NewWindowRequestedEventArgsVtbl> {
  std::wstring uri;
  BOOL handled = FALSE;
};

void new_window_event(const std::string& uri) {
  static auto* table = [] {
    auto* t = table_with_query<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
    t->get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* out) {
      *out = co_string(reinterpret_cast<NewWindowArgs*>(self)->uri);
      return S_OK;
    };
    t->put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled) {
      reinterpret_cast<NewWindowArgs*>(self)->handled = handled;
      return S_OK;
    };
    return t;
  }();
  auto* args = new NewWindowArgs{{table, IID_ICoreWebView2NewWindowRequestedEventArgs}, wide(uri)};
  auto* handler = state.handlers.new_window;
  handler->lpVtbl->Invoke(handler, state.view,
                          reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
  log("new-window " + uri + " " + (args->handled ? "handled" : "opened"));
}

struct PermissionArgs : Object<ICoreWebView2PermissionRequestedEventArgsVtbl> {
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind{};
  // A host that leaves this alone is logged as "default".
  COREWEBVIEW2_PERMISSION_STATE answer = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

void permission_event(int kind, const std::string& uri) {
  static auto* table = [] {
    auto* t = table_with_query<ICoreWebView2PermissionRequestedEventArgsVtbl>();
    t->get_Uri = [](ICoreWebView2PermissionRequestedEventArgs* self, LPWSTR* out) {
      *out = co_string(reinterpret_cast<PermissionArgs*>(self)->uri);
      return S_OK;
    };
    t->get_PermissionKind = [](ICoreWebView2PermissionRequestedEventArgs* self,
                               COREWEBVIEW2_PERMISSION_KIND* out) {
      *out = reinterpret_cast<PermissionArgs*>(self)->kind;
      return S_OK;
    };
    t->put_State = [](ICoreWebView2PermissionRequestedEventArgs* self,
                      COREWEBVIEW2_PERMISSION_STATE s) {
      reinterpret_cast<PermissionArgs*>(self)->answer = s;
      return S_OK;
    };
    return t;
  }();
  auto* args = new PermissionArgs{{table, IID_ICoreWebView2PermissionRequestedEventArgs},
                                  wide(uri),
                                  static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind)};
  auto* handler = state.handlers.permission;
  handler->lpVtbl->Invoke(handler, state.view,
                          reinterpret_cast<ICoreWebView2PermissionRequestedEventArgs*>(args));
  const char* answer = args->answer == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "allow"
                       : args->answer == COREWEBVIEW2_PERMISSION_STATE_DENY ? "deny"
                                                                            : "default";
  log("permission " + std::to_string(kind) + " " + uri + " " + answer);
}

struct DownloadArgs : Object<ICoreWebView2DownloadStartingEventArgsVtbl> {
  std::wstring path;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  Deferral* deferral = nullptr;
};

// Answers the save dialog the host shows: records the name it suggests, then types `answer` (a
// path) and saves, or cancels when `answer` is "cancel".
void answer_save_dialog(const std::string& answer, int tries = 100) {
  HWND dialog = FindWindowW(L"#32770", nullptr);
  if (dialog == nullptr) {
    if (tries > 0) {
      // Counts down from 100 to 0, which makes 100 waits of 100 ms, about 10 seconds. Waiting by
      // timer leaves the thread free to build the dialog. The answer is captured by value, as the
      // reference would be gone by then.
      later(100, [answer, tries] { answer_save_dialog(answer, tries - 1); });
    } else {
      // Gives up without playing the next line; going on still depends on the download's deferral.
      log("save-dialog none");
    }
    return;
  }
  HWND name = GetDlgItem(dialog, 0x47c);  // cmb13: the file name box of the Explorer-style dialog
  if (name == nullptr)
    name = GetDlgItem(dialog, 0x480);  // edt1
  wchar_t suggested[MAX_PATH] = {};
  GetWindowTextW(name, suggested, MAX_PATH);
  log("save-dialog " + utf8(suggested));
  if (answer == "cancel") {
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  SetWindowTextW(name, wide(answer).c_str());
  // SetWindowTextW has put the path in the box by the time this is posted, and posting lets the
  // callback end before the dialog closes.
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// The handler comes first and the dialog second, so the host has to take the deferral, return, and
// ask later. A modal dialog run inside the handler would block before answer_save_dialog() is
// reached.
void download_event(const std::string& suggested, const std::string& answer) {
  static auto* deferral_table = [] {
    auto* t = table_with_query<ICoreWebView2DeferralVtbl>();
    t->Complete = [](ICoreWebView2Deferral* self) {
      auto task = std::move(reinterpret_cast<Deferral*>(self)->completed);
      if (task)
        later(0, task);
      return S_OK;
    };
    return t;
  }();
  static auto* table = [] {
    auto* t = table_with_query<ICoreWebView2DownloadStartingEventArgsVtbl>();
    t->get_ResultFilePath = [](ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* out) {
      *out = co_string(reinterpret_cast<DownloadArgs*>(self)->path);
      return S_OK;
    };
    t->put_ResultFilePath = [](ICoreWebView2DownloadStartingEventArgs* self, LPCWSTR path) {
      reinterpret_cast<DownloadArgs*>(self)->path = path;
      return S_OK;
    };
    t->put_Cancel = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL cancel) {
      reinterpret_cast<DownloadArgs*>(self)->cancel = cancel;
      return S_OK;
    };
    t->put_Handled = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL handled) {
      reinterpret_cast<DownloadArgs*>(self)->handled = handled;
      return S_OK;
    };
    t->GetDeferral = [](ICoreWebView2DownloadStartingEventArgs* self, ICoreWebView2Deferral** out) {
      *out =
          reinterpret_cast<ICoreWebView2Deferral*>(reinterpret_cast<DownloadArgs*>(self)->deferral);
      return S_OK;
    };
    return t;
  }();
  auto* args =
      new DownloadArgs{{table, IID_ICoreWebView2DownloadStartingEventArgs}, wide(suggested)};
  // The object and its deferral point at each other, so the object is made first and the deferral
  // joined to it here. The log line waits for completion, when the host's path and flags are
  // settled.
  args->deferral = new Deferral{{deferral_table, IID_ICoreWebView2Deferral}, [args] {
                                  log("download " + utf8(args->path) +
                                      " cancel=" + std::to_string(args->cancel) +
                                      " handled=" + std::to_string(args->handled));
                                  run_next();
                                }};
  auto* handler = state.handlers.download;
  handler->lpVtbl->Invoke(handler, state.view,
                          reinterpret_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
  answer_save_dialog(answer);
}

std::string window_title() {
  // Room for 255 characters and a terminator; a longer title is cut.
  wchar_t text[256] = {};
  GetWindowTextW(state.window, text, 256);
  return utf8(text);
}

struct MessageArgs : Object<ICoreWebView2WebMessageReceivedEventArgsVtbl> {
  std::wstring source;
  std::wstring message;
};

// The source is the address the host can judge the message by. The handler runs within this call
// and may close the window, so callers that log the window do so afterwards.
void web_message(const std::wstring& source, const std::wstring& message) {
  static auto* table = [] {
    auto* t = table_with_query<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
    t->get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) {
      *out = co_string(reinterpret_cast<MessageArgs*>(self)->source);
      return S_OK;
    };
    t->TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) {
      *out = co_string(reinterpret_cast<MessageArgs*>(self)->message);
      return S_OK;
    };
    return t;
  }();
  auto* args =
      new MessageArgs{{table, IID_ICoreWebView2WebMessageReceivedEventArgs}, source, message};
  auto* handler = state.handlers.message;
  handler->lpVtbl->Invoke(handler, state.view,
                          reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
}

void run_next() {
  if (state.next >= state.scenario.size())
    return;
  // Moves the index on first, so the line is played once even if the event leads back here.
  std::istringstream line{state.scenario[state.next++]};
  std::string verb;
  line >> verb;
  if (verb == "request") {
    std::string method, uri, header, body;
    line >> method >> uri >> header;
    // Drops the gap before the body and keeps its inner spaces, so a JSON body may contain them.
    std::getline(line >> std::ws, body);
    send_request(method, uri, header, body);
    return;  // goes on once the host answers
  }
  if (verb == "download") {
    std::string suggested, answer;
    line >> suggested >> answer;
    download_event(suggested, answer);
    return;  // goes on once the host has asked where to save
  }
  if (verb == "navigate" || verb == "new-window") {
    std::string uri;
    line >> uri;
    verb == "navigate" ? navigate_event(uri) : new_window_event(uri);
  } else if (verb == "permission") {
    int kind = 0;
    std::string uri;
    line >> kind >> uri;
    permission_event(kind, uri);
  } else if (verb == "title") {
    // Set first, because get_DocumentTitle serves it while the handler runs.
    std::getline(line >> std::ws, state.title);
    auto* handler = state.handlers.title;
    handler->lpVtbl->Invoke(handler, state.view, nullptr);
    log("title " + window_title());
  } else if (verb == "message") {
    // A message from another origin must not close the window.
    std::string source;
    line >> source;
    web_message(wide(source), L"kinloom-flushed");
    log(std::string{"message "} + source + " window " +
        (IsWindow(state.window) ? "open" : "closed"));
  } else if (verb == "close") {
    PostMessageW(state.window, WM_CLOSE, 0, 0);
    // The page takes a moment to finish its save; the window must wait for it.
    later(1500, [] {
      // A host that waits for the page's save logs flush-asked=1 and an open window; the last part
      // tells whether it has hidden the window meanwhile.
      log(std::string{"after-close flush-asked="} + (state.flush_asked ? "1" : "0") +
          " window=" + (IsWindow(state.window) ? "open" : "closed") +
          " visible=" + (IsWindowVisible(state.window) ? "1" : "0"));
      // Only our own page's word counts.
      web_message(L"https://evil.example/", L"kinloom-flushed");
      log(std::string{"after-foreign-message window="} +
          (IsWindow(state.window) ? "open" : "closed"));
      // Sent under the page's own address, so this is the word that may end the wait. Nothing is
      // logged after it.
      web_message(state.source, L"kinloom-flushed");
    });
    // Ends the scenario: no successor is queued, so close belongs on the last line.
    return;
  }
  // The timer lets window messages through between two events and keeps the calls from nesting.
  // Unknown verbs come here as well and are skipped without a log line.
  later(0, run_next);
}

// --- the view, its settings, the controller and the environment
// -----------------------------------
struct Settings : Object<ICoreWebView2SettingsVtbl> {};
struct Profile : Object<ICoreWebView2Profile4Vtbl> {};

// The profile, where the host grants notifications to its origin before the page loads.
Profile* make_profile() {
  // Starts from stubbed() and not table_with_query(), because one object has to answer for several
  // versions of the interface.
  auto* t = stubbed<ICoreWebView2Profile4Vtbl>();
  t->QueryInterface = [](ICoreWebView2Profile4* self, REFIID riid, void** out) -> HRESULT {
    // A version's table begins with that of the version before it, so the same pointer serves for
    // all of them.
    for (const IID* known : {&IID_IUnknown, &IID_ICoreWebView2Profile, &IID_ICoreWebView2Profile2,
                             &IID_ICoreWebView2Profile3, &IID_ICoreWebView2Profile4}) {
      if (IsEqualIID(riid, *known)) {
        *out = self;
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  };
  t->SetPermissionState = [](ICoreWebView2Profile4*, COREWEBVIEW2_PERMISSION_KIND kind,
                             LPCWSTR origin, COREWEBVIEW2_PERMISSION_STATE answer,
                             ICoreWebView2SetPermissionStateCompletedHandler* done) {
    // Deny and default both read "other" here, unlike in the lines that permission_event() writes.
    log("permission-set " + std::to_string(kind) + " " + utf8(origin) + " " +
        (answer == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? "allow" : "other"));
    // The host may pass no callback; one that is passed hears of success before this call returns.
    if (done != nullptr)
      done->lpVtbl->Invoke(done, S_OK);
    return S_OK;
  };
  return new Profile{{t, IID_ICoreWebView2Profile4}};
}

struct View : Object<ICoreWebView2_13Vtbl> {
  Settings* settings;
};
struct Controller : Object<ICoreWebView2ControllerVtbl> {
  View* view;
};
struct Environment : Object<ICoreWebView2EnvironmentVtbl> {};

// Registers the host's handler for an event the scenario can play. A second registration for the
// same event takes the slot over from the first.
template <class H>
HRESULT keep(H* handler, H** slot, EventRegistrationToken* token) {
  // The host may drop its own reference once it has registered, so one is taken here and held for
  // good.
  handler->lpVtbl->AddRef(handler);
  *slot = handler;
  // The kept handlers all get the same token, since nothing here tells them apart by it: the
  // remove methods still answer with the stub.
  token->value = 1;
  return S_OK;
}

View* make_view() {
  auto* settings_table = table_with_query<ICoreWebView2SettingsVtbl>();
  settings_table->put_AreDevToolsEnabled = [](ICoreWebView2Settings*, BOOL on) {
    log(std::string{"dev-tools "} + (on ? "on" : "off"));
    return S_OK;
  };
  // Accepted without a log line; settings other than these two answer E_NOTIMPL.
  settings_table->put_AreHostObjectsAllowed = [](ICoreWebView2Settings*, BOOL) { return S_OK; };
  auto* t = stubbed<ICoreWebView2_13Vtbl>();
  // One object answers for every version of the view up to the one the host uses last.
  t->QueryInterface = [](ICoreWebView2_13* self, REFIID riid, void** out) -> HRESULT {
    // The table is that of version 13, whose leading slots are those of the earlier versions, so
    // whichever of these the host asks for gets the same pointer. Later versions get
    // E_NOINTERFACE, which is where to add to both the list and the table type.
    for (const IID* known :
         {&IID_IUnknown, &IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
          &IID_ICoreWebView2_4, &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7,
          &IID_ICoreWebView2_8, &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11,
          &IID_ICoreWebView2_12, &IID_ICoreWebView2_13}) {
      if (IsEqualIID(riid, *known)) {
        *out = self;
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  };
  t->add_DownloadStarting = [](ICoreWebView2_13*, ICoreWebView2DownloadStartingEventHandler* h,
                               EventRegistrationToken* token) {
    return keep(h, &state.handlers.download, token);
  };
  // Makes a new profile at each call and hands it out as the first version; SetPermissionState is
  // reached by querying it for the fourth.
  t->get_Profile = [](ICoreWebView2_13*, ICoreWebView2Profile** out) {
    *out = reinterpret_cast<ICoreWebView2Profile*>(make_profile());
    return S_OK;
  };
  t->get_Settings = [](ICoreWebView2_13* self, ICoreWebView2Settings** out) {
    *out = reinterpret_cast<ICoreWebView2Settings*>(reinterpret_cast<View*>(self)->settings);
    return S_OK;
  };
  t->AddWebResourceRequestedFilter = [](ICoreWebView2_13*, LPCWSTR uri,
                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
    // Recorded but not applied: a scenario's request reaches the handler whether or not its
    // address fits a filter.
    log("filter " + utf8(uri));
    return S_OK;
  };
  t->add_WebResourceRequested =
      [](ICoreWebView2_13*, ICoreWebView2WebResourceRequestedEventHandler* h,
         EventRegistrationToken* token) { return keep(h, &state.handlers.resource, token); };
  t->add_NavigationStarting = [](ICoreWebView2_13*, ICoreWebView2NavigationStartingEventHandler* h,
                                 EventRegistrationToken* token) {
    return keep(h, &state.handlers.navigation, token);
  };
  t->add_FrameNavigationStarting = [](ICoreWebView2_13*,
                                      ICoreWebView2NavigationStartingEventHandler*,
                                      EventRegistrationToken* token) {
    // The handler is not kept, so no frame navigation is played to it. The token still has to be
    // filled, as the call reports success.
    token->value = 2;
    return S_OK;
  };
  t->add_NewWindowRequested = [](ICoreWebView2_13*, ICoreWebView2NewWindowRequestedEventHandler* h,
                                 EventRegistrationToken* token) {
    return keep(h, &state.handlers.new_window, token);
  };
  t->add_PermissionRequested =
      [](ICoreWebView2_13*, ICoreWebView2PermissionRequestedEventHandler* h,
         EventRegistrationToken* token) { return keep(h, &state.handlers.permission, token); };
  t->add_DocumentTitleChanged =
      [](ICoreWebView2_13*, ICoreWebView2DocumentTitleChangedEventHandler* h,
         EventRegistrationToken* token) { return keep(h, &state.handlers.title, token); };
  t->add_WebMessageReceived = [](ICoreWebView2_13*, ICoreWebView2WebMessageReceivedEventHandler* h,
                                 EventRegistrationToken* token) {
    return keep(h, &state.handlers.message, token);
  };
  t->get_DocumentTitle = [](ICoreWebView2_13*, LPWSTR* out) {
    *out = co_string(wide(state.title));
    return S_OK;
  };
  t->get_Source = [](ICoreWebView2_13*, LPWSTR* out) {
    *out = co_string(state.source);
    return S_OK;
  };
  t->Navigate = [](ICoreWebView2_13*, LPCWSTR uri) {
    log("navigate " + utf8(uri));
    // Copied now, because the host's string need not outlive this call.
    const std::string address = utf8(uri);
    // Lets the host's call return first. Then its handler sees the address, and the scenario goes
    // on by one line, even if the navigation was cancelled.
    later(0, [address] {
      navigate_event(address);
      run_next();
    });
    return S_OK;
  };
  t->ExecuteScript = [](ICoreWebView2_13*, LPCWSTR script,
                        ICoreWebView2ExecuteScriptCompletedHandler* done) {
    // Searched for the flush call, not run. The flag is set afresh each time, so a later script
    // without that call turns it off again.
    state.flush_asked = std::wstring{script}.find(L"kinloomFlush") != std::wstring::npos;
    if (done != nullptr)
      done->lpVtbl->Invoke(done, S_OK, L"{}");
    return S_OK;
  };
  return new View{{t, IID_ICoreWebView2_13},
                  new Settings{{settings_table, IID_ICoreWebView2Settings}}};
}

// Records the host's window, logs its title and sizes as they stand before any page event, and
// builds the controller with its view. The host gets the controller through the callback, after
// this call has returned.
HRESULT STDMETHODCALLTYPE
create_controller(ICoreWebView2Environment*, HWND parent,
                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  state.window = parent;
  log("window-title " + window_title());
  MINMAXINFO limits{};
  // Asks the window for its limits as Windows does during a resize. The struct starts at zero, so
  // if the window sets no minimum the figures logged below come out as minus the frame's size.
  SendMessageW(parent, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT frame{0, 0, 0, 0};
  // Growing an empty client area to its window leaves the frame alone. If that gives -8, -31, 8,
  // 8, the frame is 16 wide and 39 high, and a minimum window of 416 by 339 is logged as
  // min-client 400x300.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(parent, GWL_STYLE)), FALSE, 0);
  RECT client{};
  GetClientRect(parent, &client);
  log("min-client " + std::to_string(limits.ptMinTrackSize.x - (frame.right - frame.left)) + "x" +
      std::to_string(limits.ptMinTrackSize.y - (frame.bottom - frame.top)));
  // A client rectangle starts at 0, 0, so its right and bottom are its width and height.
  log("client " + std::to_string(client.right) + "x" + std::to_string(client.bottom) + " screen " +
      std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
      std::to_string(GetSystemMetrics(SM_CYSCREEN)));
  auto* t = table_with_query<ICoreWebView2ControllerVtbl>();
  t->get_CoreWebView2 = [](ICoreWebView2Controller* self, ICoreWebView2** out) {
    *out = reinterpret_cast<ICoreWebView2*>(reinterpret_cast<Controller*>(self)->view);
    return S_OK;
  };
  // Bounds, visibility and closing are accepted and ignored. After Close the view and the
  // controller are still there, and the scenario can go on using them.
  t->put_Bounds = [](ICoreWebView2Controller*, RECT) { return S_OK; };
  t->put_IsVisible = [](ICoreWebView2Controller*, BOOL) { return S_OK; };
  t->Close = [](ICoreWebView2Controller*) { return S_OK; };
  auto* controller = new Controller{{t, IID_ICoreWebView2Controller}, make_view()};
  // Set before the host hears of the view, so that it is ready as the sender of every event.
  state.view = reinterpret_cast<ICoreWebView2*>(controller->view);
  // The queued call comes after this function has returned, when the host may have released the
  // callback, so a reference is taken for it.
  done->lpVtbl->AddRef(done);
  later(0, [done, controller] {
    done->lpVtbl->Invoke(done, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
  });
  return S_OK;
}

// Called by the host while it answers a request; what it returns goes to put_Response and is read
// when the deferral completes. The headers must not be null, as a string is made from them, and
// the reason phrase is dropped.
HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment*, IStream* content, int status,
                                          LPCWSTR, LPCWSTR headers,
                                          ICoreWebView2WebResourceResponse** out) {
  static auto* table = table_with_query<ICoreWebView2WebResourceResponseVtbl>();
  auto* response = new Response{{table, IID_ICoreWebView2WebResourceResponse}, status, headers, {}};
  if (content != nullptr) {
    char buffer[65536];
    ULONG got = 0;
    // Reads up to 64 KB at a time from where the stream stands. The end of a stream can come as a
    // success with no bytes, so the count is tested as well as the result; without that the loop
    // would not end.
    while (SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof buffer, &got)) && got > 0) {
      response->body.append(buffer, got);
    }
  }
  *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
  return S_OK;
}

// Logs a line for each custom scheme the host registers. Null options and options without the
// interface for schemes give the same line, "scheme none"; an options object that has the
// interface but no registrations gives no line.
void log_options(ICoreWebView2EnvironmentOptions* options) {
  if (options == nullptr) {
    log("scheme none");
    return;
  }
  ICoreWebView2EnvironmentOptions4* with_schemes = nullptr;
  if (FAILED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions4,
                                             reinterpret_cast<void**>(&with_schemes)))) {
    log("scheme none");
    return;
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
  with_schemes->lpVtbl->GetCustomSchemeRegistrations(with_schemes, &count, &schemes);
  for (UINT32 i = 0; i < count; ++i) {
    auto* scheme = schemes[i];
    LPWSTR name = nullptr;
    BOOL secure = FALSE;
    BOOL authority = FALSE;
    UINT32 origins = 0;
    LPWSTR* allowed = nullptr;
    scheme->lpVtbl->get_SchemeName(scheme, &name);
    scheme->lpVtbl->get_TreatAsSecure(scheme, &secure);
    scheme->lpVtbl->get_HasAuthorityComponent(scheme, &authority);
    scheme->lpVtbl->GetAllowedOrigins(scheme, &origins, &allowed);
    // The flags print as numbers and each origin is followed by a comma, the last one too, as in:
    // scheme kinloom secure=1 authority=1 origins=one,two,
    std::string line = "scheme " + utf8(name) + " secure=" + std::to_string(secure) +
                       " authority=" + std::to_string(authority) + " origins=";
    for (UINT32 j = 0; j < origins; ++j)
      line += utf8(allowed[j]) + ",";
    log(line);
  }
}

}  // namespace

// Where the host's start-up arrives; extern "C" keeps the exported name as written, so it can be
// looked up by name. It logs how it was called, loads the scenario and queues the environment for
// the host, which then asks it for a controller.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool /*check_running_instance*/, int runtime_type, PCWSTR data_folder,
        ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  log("runtime-type " + std::to_string(runtime_type));
  // Null is replaced first, because a wide string cannot be made from a null pointer.
  log("data-folder " + utf8(data_folder != nullptr ? data_folder : L""));
  log_options(options);
  char path[MAX_PATH] = {};
  // Without the variable, or with a file that cannot be opened, the scenario stays empty: the host
  // still starts, and its own navigation is the one event played.
  if (GetEnvironmentVariableA("KINLOOM_FAKE_SCENARIO", path, MAX_PATH) > 0) {
    std::ifstream file{path};
    for (std::string line; std::getline(file, line);) {
      // Blank lines may space out the file. One that holds only spaces is kept, but it has no verb
      // and so does nothing.
      if (!line.empty())
        state.scenario.push_back(line);
    }
  }
  auto* t = table_with_query<ICoreWebView2EnvironmentVtbl>();
  // The environment makes controllers and responses; its other methods keep the stub.
  t->CreateCoreWebView2Controller = &create_controller;
  t->CreateWebResourceResponse = &create_response;
  auto* environment = new Environment{{t, IID_ICoreWebView2Environment}};
  // Holds the callback until the queued call, which runs from the host's message loop after this
  // function has returned.
  done->lpVtbl->AddRef(done);
  later(0, [done, environment] {
    done->lpVtbl->Invoke(done, S_OK, reinterpret_cast<ICoreWebView2Environment*>(environment));
  });
  return S_OK;
}
