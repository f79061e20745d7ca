// The small face the host shows to a windowing backend. GTK/WebKitGTK lives in platform/gtk;
// a WebView2 backend would implement the same function in platform/win32.
#pragma once

#include "lib/config.h"
#include "lib/result.h"

namespace kinloom::platform {

// Opens the main window on the page and runs the event loop on the calling thread until the
// window is closed.
Result<void> run_app(const AppConfig& config);

}  // namespace kinloom::platform
