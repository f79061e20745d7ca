// Serves the embedded assets to the web view under kinloom://localhost.
#pragma once

#include <string_view>

#include "lib/assets.h"
#include "platform/gtk/compat.h"

namespace kinloom::gtk {

// Registers the scheme on the context as secure and CORS-enabled. Never as local: that breaks
// module scripts and fetch.
void register_asset_scheme(WebKitWebContext* context, std::string_view scheme,
                           const AssetIndex& assets);

}  // namespace kinloom::gtk
