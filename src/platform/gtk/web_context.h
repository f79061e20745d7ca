// The web view's context: where its data lives, the asset scheme, and no automation.
#pragma once

#include "lib/config.h"
#include "lib/result.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/gobject_ptr.h"

namespace kinloom::gtk {

// Local storage and the rest of the page's data persist under $XDG_DATA_HOME/<data_dir>, its
// cache under $XDG_CACHE_HOME/<data_dir>.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const AppConfig& config);

}  // namespace kinloom::gtk
