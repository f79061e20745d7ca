// Serves the embedded assets to the web view under kinloom://localhost, and the host's few
// services for the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/assets.h"
#include "platform/gtk/compat.h"

namespace kinloom::gtk {

// Registers the scheme on the context as secure and CORS-enabled. Never as local: that breaks
// module scripts and fetch. The page's storage under /store/ lives in `store_dir`.
// feed_test_loopback_port: see FeedFetcher.
void register_asset_scheme(WebKitWebContext* context, std::string_view scheme,
                           const AssetIndex& assets, const std::filesystem::path& store_dir,
                           std::uint16_t feed_test_loopback_port = 0);

}  // namespace kinloom::gtk
