// Finding the installed WebView2 runtime without WebView2Loader.dll: the runtime's installer
// records its folder under EdgeUpdate's client state for the stable channel, machine-wide or for
// the user; the folder holds EmbeddedBrowserWebView.dll, whose entry creates the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lib/result.h"
#include "platform/win32/com.h"

namespace kinloom::win32 {

// The oldest runtime with everything the host uses (the download, permission and profile APIs).
inline constexpr unsigned kMinimumRuntimeBuild = 1661;

struct Runtime {
  std::filesystem::path dll;  // ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::wstring version;       // "130.0.2849.56"
};

// The installed Evergreen runtime, or why there is none that will do.
Result<Runtime> find_installed_runtime();

// Loads the runtime and starts creating an environment whose profile lives in `data_folder`;
// `done` is called on this thread's message loop.
Result<void> create_environment(
    const Runtime& runtime, const std::filesystem::path& data_folder,
    const ComPtr<ICoreWebView2EnvironmentOptions>& options,
    const ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>& done);

}  // namespace kinloom::win32
