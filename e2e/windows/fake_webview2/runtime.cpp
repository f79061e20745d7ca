// The stand-in runtime's objects (environment, controller, view, profile) and its entry point; fake.h says
// what it is for.
#include <fstream>
#include <string>

#include "fake.h"

namespace kinloom_fake {
namespace {

// -----------------------------------
struct Settings : Object<ICoreWebView2SettingsVtbl> {};
struct Profile : Object<ICoreWebView2Profile4Vtbl> {};

// The profile, where the host grants notifications to its origin before the page loads.
Profile* make_profile() {
  // Each later profile interface extends the one before it, so a table laid out for version 4
  // begins with the slots of versions 1 to 3. That is why the same pointer can answer for all five
  // ids below.
  auto* t = stubbed<ICoreWebView2Profile4Vtbl>();
  t->QueryInterface = [](ICoreWebView2Profile4* self, REFIID riid, void** out) -> HRESULT {
    for (const IID* known : {&IID_IUnknown, &IID_ICoreWebView2Profile, &IID_ICoreWebView2Profile2,
                             &IID_ICoreWebView2Profile3, &IID_ICoreWebView2Profile4}) {
      if (IsEqualIID(riid, *known)) {
        *out = self;
        return S_OK;
      }
    }
    *out = nullptr;
    // COM requires the out pointer to be null when an interface is refused, so it is cleared
    // before this return.
    return E_NOINTERFACE;
  };
  t->SetPermissionState = [](ICoreWebView2Profile4*, COREWEBVIEW2_PERMISSION_KIND kind,
                             LPCWSTR origin, COREWEBVIEW2_PERMISSION_STATE answer,
                             ICoreWebView2SetPermissionStateCompletedHandler* done) {
    // The kind is logged as its enum number. Deny and default both come out as "other", so the log
    // tells only whether the host asked for allow.
    log("permission-set " + std::to_string(kind) + " " + utf8(origin) + " " +
        (answer == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? "allow" : "other"));
    // The completion handler runs inside this call, so the host sees it before SetPermissionState
    // returns. A null handler is accepted.
    if (done != nullptr)
      done->lpVtbl->Invoke(done, S_OK);
    return S_OK;
  };
  return new Profile{{t, IID_ICoreWebView2Profile4}};
}

// The Object base has to stay first, with settings after it: the host holds a pointer to the base,
// and get_Settings casts that same address back to View. Controller depends on the same layout.
struct View : Object<ICoreWebView2_13Vtbl> {
  Settings* settings;
};
struct Controller : Object<ICoreWebView2ControllerVtbl> {
  View* view;
};
struct Environment : Object<ICoreWebView2EnvironmentVtbl> {};

// Shared by the add_ methods that store a handler. The reference taken here keeps the handler
// alive after the host drops its own. There is one slot per event, so a second registration
// replaces the first, and the token is 1 whatever the event, so it cannot tell events apart.
template <class H>
HRESULT keep(H* handler, H** slot, EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  *slot = handler;
  token->value = 1;
  return S_OK;
}

View* make_view() {
  auto* settings_table = table_with_query<ICoreWebView2SettingsVtbl>();
  settings_table->put_AreDevToolsEnabled = [](ICoreWebView2Settings*, BOOL on) {
    log(std::string{"dev-tools "} + (on ? "on" : "off"));
    return S_OK;
  };
  // Accepted without a log line, so this setting leaves no trace in the output.
  settings_table->put_AreHostObjectsAllowed = [](ICoreWebView2Settings*, BOOL) { return S_OK; };
  auto* t = stubbed<ICoreWebView2_13Vtbl>();
  // One object answers for every version of the view up to the one the host uses last.
  t->QueryInterface = [](ICoreWebView2_13* self, REFIID riid, void** out) -> HRESULT {
    // The view interfaces form a single inheritance chain, so the version 13 table serves the
    // older ids too. A host that asks for a later version gets E_NOINTERFACE.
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
  // Each call builds a new profile, so two calls return different pointers. The profile holds no
  // settings of its own: a permission grant goes to the log and nowhere else.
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
  // The handler is accepted but not stored, so no frame navigation reaches the host. The token 2
  // differs from the 1 that keep hands out.
  t->add_FrameNavigationStarting = [](ICoreWebView2_13*,
                                      ICoreWebView2NavigationStartingEventHandler*,
                                      EventRegistrationToken* token) {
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
    // Copied into a string that the callback captures by value, because the host's uri pointer
    // need not outlive this call.
    const std::string address = utf8(uri);
    later(0, [address] {
      navigate_event(address);
      run_next();
    });
    return S_OK;
  };
  t->ExecuteScript = [](ICoreWebView2_13*, LPCWSTR script,
                        ICoreWebView2ExecuteScriptCompletedHandler* done) {
    // The script is searched, not run. The flag is set before the completion handler is invoked,
    // so code reached from there sees the new value. Each call overwrites it: a later script
    // without the word turns it back to false. The result is the JSON text {} for any script.
    state.flush_asked = std::wstring{script}.find(L"kinloomFlush") != std::wstring::npos;
    if (done != nullptr)
      done->lpVtbl->Invoke(done, S_OK, L"{}");
    return S_OK;
  };
  return new View{{t, IID_ICoreWebView2_13},
                  new Settings{{settings_table, IID_ICoreWebView2Settings}}};
}

// Logs the state of the host's window at the moment it asks for a controller, then builds the
// controller and view and reports them through the completion handler.
HRESULT STDMETHODCALLTYPE
create_controller(ICoreWebView2Environment*, HWND parent,
                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  state.window = parent;
  log("window-title " + window_title());
  // SendMessageW returns only after the window procedure has handled the message, so the limits
  // can be read straight away. They start at zero: if the host leaves ptMinTrackSize alone, the
  // logged minimum is the negated frame size.
  MINMAXINFO limits{};
  SendMessageW(parent, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  // Growing an empty rectangle by the window style leaves just the frame. If it becomes -8, -31,
  // 8, 8, the frame is 16 wide and 39 high, so a minimum track size of 416x339 is logged as
  // 400x300. Menu bars and extended styles are not counted.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(parent, GWL_STYLE)), FALSE, 0);
  RECT client{};
  GetClientRect(parent, &client);
  log("min-client " + std::to_string(limits.ptMinTrackSize.x - (frame.right - frame.left)) + "x" +
      std::to_string(limits.ptMinTrackSize.y - (frame.bottom - frame.top)));
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  log("client " + std::to_string(client.right) + "x" + std::to_string(client.bottom) + " screen " +
      std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
      std::to_string(GetSystemMetrics(SM_CYSCREEN)));
  auto* t = table_with_query<ICoreWebView2ControllerVtbl>();
  t->get_CoreWebView2 = [](ICoreWebView2Controller* self, ICoreWebView2** out) {
    *out = reinterpret_cast<ICoreWebView2*>(reinterpret_cast<Controller*>(self)->view);
    return S_OK;
  };
  // Bounds, visibility and closing succeed without effect or log line.
  t->put_Bounds = [](ICoreWebView2Controller*, RECT) { return S_OK; };
  t->put_IsVisible = [](ICoreWebView2Controller*, BOOL) { return S_OK; };
  t->Close = [](ICoreWebView2Controller*) { return S_OK; };
  // The view is made once with its controller, so get_CoreWebView2 returns the same view on each
  // call.
  auto* controller = new Controller{{t, IID_ICoreWebView2Controller}, make_view()};
  state.view = reinterpret_cast<ICoreWebView2*>(controller->view);
  // The callback holds a raw pointer, so this reference keeps the handler alive until it is
  // invoked, even if the host releases its own on return.
  done->lpVtbl->AddRef(done);
  later(0, [done, controller] {
    done->lpVtbl->Invoke(done, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
  });
  return S_OK;
}

// Drains the content stream into the response body. The table is built on the first call and
// shared by later responses. The reason phrase is ignored, and null content gives an empty body.
HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment*, IStream* content, int status,
                                          LPCWSTR, LPCWSTR headers,
                                          ICoreWebView2WebResourceResponse** out) {
  static auto* table = table_with_query<ICoreWebView2WebResourceResponseVtbl>();
  auto* response = new Response{{table, IID_ICoreWebView2WebResourceResponse}, status, headers, {}};
  if (content != nullptr) {
    char buffer[65536];
    ULONG got = 0;
    // A stream may report its end with a success code, so the zero byte count is what stops the
    // loop. With full reads, 70000 bytes arrive as 65536, then 4464, then 0. A failed read also
    // ends the loop and keeps what came before.
    while (SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof buffer, &got)) && got > 0) {
      response->body.append(buffer, got);
    }
  }
  *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
  return S_OK;
}

// Writes one line per custom scheme, such as "scheme app secure=1 authority=0 origins=*," where
// each origin is followed by a comma. Null options and options without the version 4 interface
// both log "scheme none", while an empty registration list logs nothing.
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
    std::string line = "scheme " + utf8(name) + " secure=" + std::to_string(secure) +
                       " authority=" + std::to_string(authority) + " origins=";
    for (UINT32 j = 0; j < origins; ++j)
      line += utf8(allowed[j]) + ",";
    log(line);
  }
}

}  // namespace
}  // namespace kinloom_fake

using namespace kinloom_fake;

// C linkage keeps C++ mangling off the exported name, so it can be looked up by name. The call
// logs its arguments, loads the scenario and then hands over an environment whose table leads to
// create_controller and create_response.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool /*check_running_instance*/, int runtime_type, PCWSTR data_folder,
        ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  log("runtime-type " + std::to_string(runtime_type));
  log("data-folder " + utf8(data_folder != nullptr ? data_folder : L""));
  log_options(options);
  // Without the variable the scenario gains no lines and the environment is still created. Blank
  // lines in the file are skipped, and the rest are appended in file order before the host
  // receives its environment.
  char path[MAX_PATH] = {};
  if (GetEnvironmentVariableA("KINLOOM_FAKE_SCENARIO", path, MAX_PATH) > 0) {
    std::ifstream file{path};
    for (std::string line; std::getline(file, line);) {
      if (!line.empty())
        state.scenario.push_back(line);
    }
  }
  auto* t = table_with_query<ICoreWebView2EnvironmentVtbl>();
  t->CreateCoreWebView2Controller = &create_controller;
  t->CreateWebResourceResponse = &create_response;
  auto* environment = new Environment{{t, IID_ICoreWebView2Environment}};
  // Same rule as for the controller: the handler is used from a callback, so it needs its own
  // reference.
  done->lpVtbl->AddRef(done);
  later(0, [done, environment] {
    done->lpVtbl->Invoke(done, S_OK, reinterpret_cast<ICoreWebView2Environment*>(environment));
  });
  return S_OK;
}
