/*
 * Finds the WebView2 runtime through the registry and starts it by calling its DLL directly.
 * find_installed_runtime tries the machine-wide entry and then the user's, takes the version from
 * the folder's name and returns the first one that is new enough and present on disk.
 * create_environment loads the DLL from that result, looks up its entry point by name and passes
 * on the options and the completion handler; its own result only tells whether the start was
 * accepted.
 */
#include "platform/win32/runtime.h"

#include <array>
#include <cwchar>
#include <vector>

namespace kinloom::win32 {
namespace {

constexpr wchar_t kClientState[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kFolderValue[] = L"EBWebView";
constexpr char kEntry[] = "CreateWebViewEnvironmentWithOptionsInternal";
constexpr int kInstalledRuntime = 0;

using CreateEnvironment =
    HRESULT(STDMETHODCALLTYPE*)(bool check_running_instance, int runtime_type, PCWSTR data_folder,
                                ICoreWebView2EnvironmentOptions* options,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

std::optional<std::wstring> registered_folder(HKEY root) {
  DWORD bytes = 0;
  // Reads the 32-bit view of the registry and accepts nothing but a plain string value.
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  if (RegGetValueW(root, kClientState, kFolderValue, flags, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring folder(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, kClientState, kFolderValue, flags, nullptr, folder.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The byte count covers the terminating null, so the text is cut at the first null: 8 bytes make
  // 4 characters, of which 3 remain. Left in, the null would end up inside the path.
  folder.resize(std::wcslen(folder.c_str()));
  return folder;
}

// The build number of a version "major.minor.build.patch", or 0.
unsigned build_of(const std::wstring& version) {
  std::array<unsigned, 4> parts{};
  // "130.0.2849.56" gives 2849. With fewer than four numbers the result is 0, which
  // find_installed_runtime then treats as too old.
  if (std::swscanf(version.c_str(), L"%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) !=
      4) {
    return 0;
  }
  return parts[2];
}

}  // namespace

Result<Runtime> find_installed_runtime() {
  // Remembers why a registered runtime was passed over, so that the final message can say more
  // than that none is installed. If both entries fail, the user's reason replaces the machine's.
  std::optional<Error> unusable;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const auto folder = registered_folder(root);
    if (!folder) {
      continue;
    }
    const std::filesystem::path path{*folder};
    const std::wstring version = path.filename().native();
    Runtime runtime{path / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll", version};
    if (build_of(version) < kMinimumRuntimeBuild) {
      unusable = Error{"the installed WebView2 runtime (" + utf8(version) +
                       ") is too old; Kinloom needs a runtime of build " +
                       std::to_string(kMinimumRuntimeBuild) + " or later"};
      continue;
    }
    // An entry can outlast its files, so the DLL is looked for before the runtime is accepted.
    if (GetFileAttributesW(runtime.dll.c_str()) == INVALID_FILE_ATTRIBUTES) {
      unusable =
          Error{"the WebView2 runtime is registered but missing: " + utf8(runtime.dll.native())};
      continue;
    }
    return runtime;
  }
  if (unusable) {
    return *unusable;
  }
  return Error{
      "no WebView2 runtime is installed. Kinloom shows its window through Microsoft Edge "
      "WebView2; install the Evergreen runtime from Microsoft and start Kinloom again"};
}

Result<void> create_environment(
    const Runtime& runtime, const std::filesystem::path& data_folder,
    const ComPtr<ICoreWebView2EnvironmentOptions>& options,
    const ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>& done) {
  // Stays loaded for the life of the process, like the runtime's own loader leaves it.
  HMODULE module = LoadLibraryExW(runtime.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // The altered search path makes Windows look for the DLL's own dependencies in the DLL's folder
  // first, and it needs a full path to do so.
  if (module == nullptr) {
    return Error{"cannot load the WebView2 runtime " + utf8(runtime.dll.native()) + " (error " +
                 std::to_string(GetLastError()) + ")"};
  }
  // The compiler cannot check this cast: the CreateEnvironment type must match the parameters and
  // calling convention of the exported function.
  const auto create =
      reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(GetProcAddress(module, kEntry)));
  if (create == nullptr) {
    return Error{"the WebView2 runtime " + utf8(runtime.version) + " has no " + kEntry};
  }
  // get() only lends the two pointers; the caller's ComPtrs keep their own references.
  const HRESULT started =
      create(true, kInstalledRuntime, data_folder.c_str(), options.get(), done.get());
  if (FAILED(started)) {
    return Error{"the WebView2 runtime refused to start (HRESULT " +
                 std::to_string(static_cast<unsigned long>(started)) + ")"};
  }
  return {};
}

}  // namespace kinloom::win32
