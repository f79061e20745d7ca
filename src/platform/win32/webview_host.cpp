/*
 * Runs the page inside the main window and decides what the web view may do with it. Startup is a
 * chain of callbacks: start() asks for an environment, on_environment() asks it for a controller,
 * and on_controller() applies settings, hooks the events and only then navigates. Failures after
 * start() has returned are reported through `failed_`. From then on the event handlers answer
 * requests, navigations, new windows, permissions, titles, messages and downloads as the browser
 * raises them. Closing runs the other way: the window's close hook calls close(), the page is
 * asked to write, and its message or a timer destroys the window.
 */
#include "platform/win32/webview_host.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <utility>

#include "lib/policy.h"
#include "platform/win32/environment_options.h"

namespace kinloom::win32 {
namespace {

// The page sets kinloomFlush when it keeps its data in the data folder; the answer comes back
// as a web message once its writes are done.
constexpr wchar_t kFlush[] =
    L"(async () => {"
    L"  try { if (typeof globalThis.kinloomFlush === 'function') await globalThis.kinloomFlush(); }"
    L"  finally { globalThis.chrome.webview.postMessage('kinloom-flushed'); }"
    L"})();";
// Must stay identical to the string posted at the end of kFlush; if the two differ, closing always
// waits for the timer.
constexpr wchar_t kFlushed[] = L"kinloom-flushed";
// A 25 MB document takes seconds on a busy machine; only a page that never answers waits this long.
constexpr unsigned kGiveUpMilliseconds = 120'000;

// Returns an empty path when the shell cannot supply the folder, so callers test empty() instead
// of catching an error.
std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path))) {
    folder = path;
  }
  // The shell's string has to be freed whether or not the call succeeded; CoTaskMemFree accepts
  // null.
  CoTaskMemFree(path);
  return folder;
}

void open_externally(const std::wstring& uri) {
  // ShellExecuteW returns an integer disguised as a handle: values above 32 mean success, the rest
  // are error codes.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    std::fprintf(stderr, "kinloom: cannot open %s (error %lld)\n", utf8(uri).c_str(),
                 static_cast<long long>(result));
  }
}

// Camera and microphone share one capability, so the access list grants or denies them together.
// Kinds without a case of their own become Other and are still checked against the list.
Capability capability_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return Capability::Notifications;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return Capability::Geolocation;
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return Capability::CameraOrMicrophone;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return Capability::Clipboard;
    default:
      return Capability::Other;
  }
}

// The file name part of a suggested path, never a folder of the page's choosing.
std::wstring safe_file_name(const std::wstring& suggested) {
  // For example `C:\temp\report.pdf` becomes `report.pdf`, while a path ending in a separator has
  // an empty file name and becomes `download`.
  std::wstring name = std::filesystem::path{suggested}.filename().native();
  if (name.empty() || name == L"." || name == L"..") {
    return L"download";
  }
  return name;
}

// The native save dialog; nothing when the user cancels.
std::optional<std::wstring> ask_where_to_save(HWND owner, const std::wstring& suggested) {
  std::wstring file = safe_file_name(suggested);
  // The dialog reads the suggestion from this buffer and writes the chosen path back into it, so
  // it needs far more room than the name: a 10-character name still gets 32,768 characters. The `+
  // 1` keeps a terminator even for a suggestion longer than that.
  file.resize(std::max<std::size_t>(file.size() + 1, 32 * 1024), L'\0');
  const auto downloads = known_folder(FOLDERID_Downloads);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  // The dialog keeps only the pointer, so `downloads` has to live until the call returns. Null
  // leaves the choice of starting folder to the dialog.
  dialog.lpstrInitialDir = downloads.empty() ? nullptr : downloads.c_str();
  dialog.lpstrTitle = L"Save File";
  // OFN_NOCHANGEDIR keeps browsing in the dialog from changing the current directory of the whole
  // process.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  // Zero means a cancel or a dialog error alike; the caller cancels the download in both cases.
  if (!GetSaveFileNameW(&dialog)) {
    return std::nullopt;
  }
  // Cuts the buffer at the first terminator; otherwise the returned string would carry thousands
  // of trailing nulls.
  file.resize(std::wcslen(file.c_str()));
  return file;
}

}  // namespace

// Only composes the two paths under one product folder and creates neither of them. An empty base
// is refused because the joined path would otherwise be relative to the current directory.
Result<DataFolders> data_folders(const AppConfig& config) {
  const auto local = known_folder(FOLDERID_LocalAppData);
  if (local.empty()) {
    return Error{"cannot find the local application data folder"};
  }
  const auto root = local / wide(config.product_name);
  return DataFolders{root / L"WebView2", root / L"documents"};
}

// `alive_` points to a shared cell holding this object's address. Startup callbacks copy the
// shared pointer, so the cell outlives the host and can tell them it has gone. The window and the
// config are held by reference and must outlive the host.
WebViewHost::WebViewHost(const AppConfig& config, MainWindow& window, const DataFolders& folders,
                         std::function<void(Error)> failed)
    : config_(config),
      window_(window),
      failed_(std::move(failed)),
      scheme_(config, folders.documents, window),
      alive_(std::make_shared<WebViewHost*>(this)) {
  window_.on_close([this] { close(); });
  window_.on_resize([this](RECT area) {
    if (controller_) {
      controller_->put_Bounds(area);
    }
  });
}

WebViewHost::~WebViewHost() {
  *alive_ = nullptr;
  // Both hooks capture `this`, and the window outlives the host, so they are removed before the
  // members go away.
  window_.on_close(nullptr);
  window_.on_resize(nullptr);
  if (controller_) {
    controller_->Close();
  }
}

// The returned result covers only the request to create the environment. An error that arises
// later, in on_environment() or on_controller(), reaches the owner through `failed_`.
Result<void> WebViewHost::start(const Runtime& runtime, const std::filesystem::path& profile) {
  const std::wstring origin = wide(config_.page_origin);
  auto options = make_environment_options(wide(config_.scheme), origin);
  // Copied to a local so that the lambda captures the shared cell and not `this`, which may be
  // gone when the runtime answers.
  auto alive = alive_;
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [alive](HRESULT result, ICoreWebView2Environment* environment) {
        return *alive != nullptr ? (*alive)->on_environment(result, environment) : S_OK;
      });
  return create_environment(runtime, profile, options, done);
}

HRESULT WebViewHost::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  // S_OK is returned on failure too: it only tells the runtime that the callback was handled,
  // while the real error goes to `failed_`.
  if (FAILED(result) || environment == nullptr) {
    failed_(Error{"cannot start the web view (HRESULT " +
                  std::to_string(static_cast<unsigned long>(result)) + ")"});
    return S_OK;
  }
  // Kept for the request handler, which needs the environment to build each response.
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  auto alive = alive_;
  const HRESULT started = environment->CreateCoreWebView2Controller(
      window_.hwnd(), handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                          [alive](HRESULT made, ICoreWebView2Controller* controller) {
                            return *alive != nullptr ? (*alive)->on_controller(made, controller)
                                                     : S_OK;
                          })
                          .get());
  // Catches a request that was refused outright; a creation that starts and then fails arrives in
  // on_controller() instead.
  if (FAILED(started)) {
    failed_(Error{"cannot create the web view (HRESULT " +
                  std::to_string(static_cast<unsigned long>(started)) + ")"});
  }
  return S_OK;
}

// Everything that shapes the first page load is done before Navigate(): settings, size, event
// handlers and the notification grant. Moving the navigation earlier could let the page's first
// request pass without a handler to answer it.
HRESULT WebViewHost::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) {
    failed_(Error{"cannot create the web view (HRESULT " +
                  std::to_string(static_cast<unsigned long>(result)) + ")"});
    return S_OK;
  }
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller->get_CoreWebView2(view_.put())) || !view_) {
    failed_(Error{"the web view has no page"});
    return S_OK;
  }
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(config_.window.developer_tools ? TRUE : FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);  // the page never calls into the host
  }
  // Resizes that came before the controller existed were skipped by the resize hook, so the
  // current size is applied here once.
  controller->put_Bounds(window_.client_area());
  controller->put_IsVisible(TRUE);
  hook_events();
  grant_notifications_up_front();
  view_->Navigate(wide(config_.page_url).c_str());
  return S_OK;
}

// The handlers capture the raw host pointer. The one `token` is overwritten by each registration,
// so no handler can be removed on its own later; keep a separate token if one ever has to be.
void WebViewHost::hook_events() {
  EventRegistrationToken token{};
  auto* host = this;

  const std::wstring filter = wide(config_.page_origin) + L"/*";
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view_->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [host](ICoreWebView2* view, ICoreWebView2WebResourceRequestedEventArgs* raw_args) {
            ComPtr<ICoreWebView2WebResourceRequest> source;
            // Without a request there is nothing to serve; returning with no response set leaves
            // it to the web view.
            if (FAILED(raw_args->get_Request(source.put())) || !source) {
              return S_OK;
            }
            // This is the address of the view's top-level page, not of the resource requested;
            // serve() takes it as `page`.
            CoString page;
            view->get_Source(page.put());
            // The answer may come after this handler has returned. The callback therefore holds
            // the arguments, and the deferral tells the web view to wait for the response.
            auto args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(raw_args);
            ComPtr<ICoreWebView2Deferral> deferral;
            args->GetDeferral(deferral.put());
            host->scheme_.serve(read_request(source.get()), utf8(page.str()),
                                [environment = host->environment_, args, deferral](Answer answer) {
                                  put_answer(environment.get(), args.get(), answer);
                                  // Completing the deferral releases the request, so it has to
                                  // follow put_answer().
                                  if (deferral) {
                                    deferral->Complete();
                                  }
                                });
            return S_OK;
          })
          .get(),
      &token);

  // One handler serves both the main page and its frames, so an address gets the same verdict
  // wherever it is opened.
  auto navigation = handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [host](ICoreWebView2* /*view*/, ICoreWebView2NavigationStartingEventArgs* args) {
        CoString uri;
        args->get_Uri(uri.put());
        switch (decide_navigation(utf8(uri.str()), host->config_.page_origin)) {
          case NavigationVerdict::Allow:
          case NavigationVerdict::Download:  // the web view makes it a download: DownloadStarting
            break;
          // Cancelling leaves the view on its current page while the system opens the address
          // elsewhere.
          case NavigationVerdict::OpenExternally:
            open_externally(uri.str());
            args->put_Cancel(TRUE);
            break;
          case NavigationVerdict::Refuse:
            args->put_Cancel(TRUE);
            break;
        }
        return S_OK;
      });
  view_->add_NavigationStarting(navigation.get(), &token);
  view_->add_FrameNavigationStarting(navigation.get(), &token);

  view_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2* /*view*/, ICoreWebView2NewWindowRequestedEventArgs* args) {
            CoString uri;
            args->get_Uri(uri.put());
            // Any other verdict drops the request silently: no window opens and the current page
            // stays.
            if (decide_new_window(utf8(uri.str())) == NavigationVerdict::OpenExternally) {
              open_externally(uri.str());
            }
            args->put_Handled(TRUE);  // never a window of ours
            return S_OK;
          })
          .get(),
      &token);

  view_->add_PermissionRequested(
      handler<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [host](ICoreWebView2* /*view*/, ICoreWebView2PermissionRequestedEventArgs* args) {
            CoString uri;
            args->get_Uri(uri.put());
            // If the kind cannot be read, this initial value maps to Other, and the access list
            // decides on that.
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            args->get_PermissionKind(&kind);
            // Both tests must pass: the asking origin is the app's own and the access list names
            // the capability. A frame from another origin is denied even when the list grants the
            // capability to the page.
            const bool granted = origin_of(utf8(uri.str())) == host->config_.page_origin &&
                                 is_granted(capability_of(kind), host->config_.access_list);
            // Setting the state either way keeps the web view from showing its own prompt.
            args->put_State(granted ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                    : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .get(),
      &token);

  view_->add_DocumentTitleChanged(handler<ICoreWebView2DocumentTitleChangedEventHandler>(
                                      IID_ICoreWebView2DocumentTitleChangedEventHandler,
                                      [host](ICoreWebView2* view, IUnknown* /*args*/) {
                                        CoString title;
                                        view->get_DocumentTitle(title.put());
                                        // An empty title is passed on as it is; set_title() then
                                        // shows the default one.
                                        host->window_.set_title(title.str());
                                        return S_OK;
                                      })
                                      .get(),
                                  &token);

  view_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [host](ICoreWebView2* /*view*/, ICoreWebView2WebMessageReceivedEventArgs* args) {
            CoString source;
            CoString message;
            args->get_Source(source.put());
            // The message counts only after close() has begun, only from the app's own origin, and
            // only if it is a string, since TryGetWebMessageAsString fails for other types. A page
            // posting the same text earlier does not close the window.
            if (host->closing_ && origin_of(utf8(source.str())) == host->config_.page_origin &&
                SUCCEEDED(args->TryGetWebMessageAsString(message.put())) &&
                message.str() == kFlushed) {
              host->window_.close_now();
            }
            return S_OK;
          })
          .get(),
      &token);

  // Download events need a later interface than the base view. If the installed runtime lacks it,
  // downloads keep the web view's own behaviour.
  if (auto downloads = view_.as<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    downloads->add_DownloadStarting(
        handler<ICoreWebView2DownloadStartingEventHandler>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [host](ICoreWebView2* /*view*/, ICoreWebView2DownloadStartingEventArgs* raw_args) {
              auto args = ComPtr<ICoreWebView2DownloadStartingEventArgs>::share(raw_args);
              ComPtr<ICoreWebView2Deferral> deferral;
              // Holds the download undecided until the posted task has its answer. Both the save
              // and the cancel branch must reach Complete(), or it would stay pending.
              args->GetDeferral(deferral.put());
              // Asked once the event has returned: the dialog runs a message loop of its own.
              host->window_.post([host, args, deferral] {
                CoString suggested;
                args->get_ResultFilePath(suggested.put());
                if (auto chosen = ask_where_to_save(host->window_.hwnd(), suggested.str())) {
                  args->put_ResultFilePath(chosen->c_str());
                  args->put_Handled(TRUE);  // no download bubble: the dialog was the question
                } else {
                  args->put_Cancel(TRUE);
                }
                if (deferral) {
                  deferral->Complete();
                }
              });
              return S_OK;
            })
            .get(),
        &token);
  }
}

// The host grants notifications whenever the page asks, so it says so before the page loads:
// the page reads "granted" from its first script on every run.
void WebViewHost::grant_notifications_up_front() {
  if (!is_granted(Capability::Notifications, config_.access_list)) {
    return;
  }
  // These interfaces also depend on the runtime. If either is absent nothing is lost but the early
  // grant: the PermissionRequested handler still answers when the page asks.
  auto with_profile = view_.as<ICoreWebView2_13>(IID_ICoreWebView2_13);
  ComPtr<ICoreWebView2Profile> profile;
  if (!with_profile || FAILED(with_profile->get_Profile(profile.put())) || !profile) {
    return;
  }
  if (auto permissions = profile.as<ICoreWebView2Profile4>(IID_ICoreWebView2Profile4)) {
    permissions->SetPermissionState(
        COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, wide(config_.page_origin).c_str(),
        COREWEBVIEW2_PERMISSION_STATE_ALLOW,
        handler<ICoreWebView2SetPermissionStateCompletedHandler>(
            IID_ICoreWebView2SetPermissionStateCompletedHandler, [](HRESULT) { return S_OK; })
            .get());
  }
}

// Reached from the window's close hook, possibly more than once. Without the `closing_` guard a
// second request would restart the timer and run the flush script again.
void WebViewHost::close() {
  if (closing_) {
    return;
  }
  // Set before the script runs, because the message handler ignores the page's answer while this
  // is false.
  closing_ = true;
  // Closed before the controller was ready, so no page has anything to write.
  if (!view_) {
    window_.close_now();
    return;
  }
  // Gone from the screen at once; the process ends when the page has written.
  window_.hide();
  window_.after(kGiveUpMilliseconds, [this] { window_.close_now(); });
  // The completion handler is empty on purpose: ExecuteScript does not wait for the promise the
  // async function returns, so its completion says nothing about the writes. The posted message is
  // the signal, and the script's `finally` sends it even when the page has no flush function or
  // the function throws.
  view_->ExecuteScript(kFlush, handler<ICoreWebView2ExecuteScriptCompletedHandler>(
                                   IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                   [](HRESULT, LPCWSTR) { return S_OK; })
                                   .get());
}

}  // namespace kinloom::win32
