// The scenario: the events a page and its user would cause, played against the host's handlers.
#include <sstream>

#include "fake.h"

namespace kinloom_fake {

// Plays the scenario a line at a time: run_next() takes the next line, an event function builds
// the arguments object and calls the handler the host registered in the shared state, and what the
// host wrote back into the object is logged. These objects are a vtable pointer followed by
// fields, so the table's functions cast the interface pointer back to reach them. Request and
// download lines go on when the host completes the deferral; the others, except close, queue the
// next line at once. The handlers must be registered first, as they are called without a null
// check.
struct ResourceArgs : Object<ICoreWebView2WebResourceRequestedEventArgsVtbl> {
  Request* request = nullptr;
  Response* response = nullptr;
  Deferral* deferral = nullptr;
};

Headers* make_headers(const std::wstring& name) {
  static auto* table = [] {
    auto* t = table_with_query<ICoreWebView2HttpRequestHeadersVtbl>();
    // Ignores case, as HTTP header names do, and looks at the one name the object holds.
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
    // A request without a body gives a null stream and still succeeds. Otherwise each call makes a
    // new stream over a copy of the bytes, so it starts at the first byte however often the host
    // asks.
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
  // Maps the scenario's short word to the full header name: "store" becomes Kinloom-Store and
  // "feed" becomes Kinloom-Feed.
  const std::wstring name = header == "store"  ? L"Kinloom-Store"
                            : header == "feed" ? L"Kinloom-Feed"
                                               : L"";
  return new Request{{table, IID_ICoreWebView2WebResourceRequest},
                     wide(uri),
                     wide(method),
                     body,
                     make_headers(name)};
}

// Plays one resource request and leaves the rest to the deferral: the host may answer inside its
// handler or long after it, and both the logging and the next line wait for Complete. If the host
// does not complete the deferral, the scenario stops here.
void send_request(const std::string& method, const std::string& uri, const std::string& header,
                  const std::string& body) {
  static auto* deferral_table = [] {
    auto* t = table_with_query<ICoreWebView2DeferralVtbl>();
    // Queues the stored task instead of calling it, so the host's Complete call returns before the
    // answer is logged and the next event begins.
    t->Complete = [](ICoreWebView2Deferral* self) {
      auto task = std::move(reinterpret_cast<Deferral*>(self)->completed);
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
  const auto answered = [args, method, uri] {
    const Response* r = args->response;
    std::string type;
    if (r != nullptr) {
      const std::string headers = utf8(r->headers);
      const auto at = headers.find("Content-Type: ");
      // The label with its space is 14 characters long. In "Content-Type: text/html\r\n" it starts
      // at 0 and the return is at 23, so 23 - 0 - 14 = 9 characters are taken: text/html. Without
      // a return the length comes out huge and substr takes the rest.
      type =
          at == std::string::npos ? "" : headers.substr(at + 14, headers.find('\r', at) - at - 14);
    }
    std::ostringstream line;
    // A missing response is logged with status 0 and size 0.
    line << "response " << method << " " << uri << " " << (r ? r->status : 0) << " [" << type
         << "] " << (r ? r->body.size() : 0);
    // Bodies of up to 199 bytes are written out; a longer one shows by its size alone.
    if (r != nullptr && r->body.size() < 200)
      line << " " << r->body;
    log(line.str());
    run_next();
  };
  // Set after args exists, because the task reads it, and before Invoke, because the host may
  // complete the deferral inside its handler.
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

// Runs for scenario lines and for the host's own Navigate call alike. An allowed page address
// becomes state.source, which later passes as the sender of the page's closing message.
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
    state.source = args->uri;
  }
  log("navigation " + uri + " " + (args->cancel ? "cancelled" : "allowed"));
}

struct NewWindowArgs : Object<ICoreWebView2NewWindowRequestedEventArgsVtbl> {
  std::wstring uri;
  BOOL handled = FALSE;
};

// No window opens here whatever the host says: the log reads "handled" if the host set the flag
// and "opened" if it left it FALSE.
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
  // Starts at the default, so a host that sets nothing is logged apart from one that allows or
  // denies.
  COREWEBVIEW2_PERMISSION_STATE answer = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// The kind is the number from the scenario line, passed on without a range check and logged as it
// was read.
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
  // Holds the suggested path first; put_ResultFilePath replaces it, and the log shows what it
  // holds once the deferral completes.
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
      // Starting at 100 tries it looks 101 times with 100 ms between, so it gives up after about
      // 10 seconds. The wait is a timer and not a sleep, because the thread must go on handling
      // messages for the dialog to appear.
      later(100, [answer, tries] { answer_save_dialog(answer, tries - 1); });
    } else {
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
    // Posted, not sent, so this callback can return before the dialog acts on it and closes.
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  SetWindowTextW(name, wide(answer).c_str());
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// Offers the download to the host, then answers the dialog. The second step waits for the handler
// to return, so the host must take the deferral and ask from its message loop: a modal dialog run
// inside the handler would wait for an answer that cannot come.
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
  // Joined after args exists, because the task reads the final path and flags from it. The flags
  // print as numbers, as in cancel=0 handled=1.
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

struct MessageArgs : Object<ICoreWebView2WebMessageReceivedEventArgsVtbl> {
  std::wstring source;
  std::wstring message;
};

// Delivers a message as if a page at the given source had posted it, which lets the scenario play
// both the host's own page and a foreign one. It logs nothing itself.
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
  // Past the last line nothing more is queued and the window is left as it is.
  if (state.next >= state.scenario.size())
    return;
  // The index moves on before the line is played, so the call that follows takes the next line.
  std::istringstream line{state.scenario[state.next++]};
  std::string verb;
  line >> verb;
  if (verb == "request") {
    std::string method, uri, header, body;
    line >> method >> uri >> header;
    // Skips the gap and keeps the rest of the line, inner spaces included; if there is no rest,
    // the body stays empty.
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
    // Stored before the handler runs, since the view's get_DocumentTitle serves it and the handler
    // gets no arguments to read.
    std::getline(line >> std::ws, state.title);
    auto* handler = state.handlers.title;
    handler->lpVtbl->Invoke(handler, state.view, nullptr);
    // The window is read straight after the handler, so a title the host sets later would be
    // missed.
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
      // The order matters: the window's state is logged before any message, then after a foreign
      // one, and the page's own address speaks last. Nothing is logged after that.
      log(std::string{"after-close flush-asked="} + (state.flush_asked ? "1" : "0") +
          " window=" + (IsWindow(state.window) ? "open" : "closed") +
          " visible=" + (IsWindowVisible(state.window) ? "1" : "0"));
      // Only our own page's word counts.
      web_message(L"https://evil.example/", L"kinloom-flushed");
      log(std::string{"after-foreign-message window="} +
          (IsWindow(state.window) ? "open" : "closed"));
      web_message(state.source, L"kinloom-flushed");
    });
    // No next line is queued, so lines that follow close are not played.
    return;
  }
  // Goes through the timer rather than a direct call, so window messages get a turn between events
  // and the stack does not grow with the scenario. A line with an unknown verb lands here too and
  // is passed over.
  later(0, run_next);
}

// --- the view, its settings, the controller and the environment

}  // namespace kinloom_fake
