// Serves the embedded assets to the web view under kinloom://localhost.
#pragma once

#include <cstdint>
#include <string_view>

#include "lib/assets.h"
#include "platform/gtk/compat.h"

namespace kinloom::gtk {

// Registers the scheme on the context as secure and CORS-enabled. Never as local: that breaks
// module scripts and fetch. feed_test_loopback_port: see FeedFetcher.
void register_asset_scheme(WebKitWebContext* context, std::string_view scheme,
                           const AssetIndex& assets, std::uint16_t feed_test_loopback_port = 0);

}  // namespace kinloom::gtk
