// The options the host creates its WebView2 environment with: the app's own scheme, registered
// as secure and with an authority, so the page's origin is kinloom://localhost as on Linux.
// (The SDK's own options class needs WRL, which MinGW-w64 lacks.)
#pragma once

#include <string>
#include <vector>

#include "platform/win32/com.h"

namespace kinloom::win32 {

// Options that register `scheme` (e.g. "kinloom") for pages of `allowed_origin` only.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    const std::wstring& scheme, const std::wstring& allowed_origin);

}  // namespace kinloom::win32
