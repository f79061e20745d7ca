/*
 * Assembles the start-up configuration from an asset table and a page source, which
 * KINLOOM_DEV_SERVER selects at compile time.
 */
#include "lib/config.h"

#include <utility>

namespace kinloom {

PageSource embedded_page_source() {
  return {"kinloom://localhost/index.html", "kinloom://localhost", false};
}

PageSource dev_server_page_source() {
  return {"http://localhost:5173/", "http://localhost:5173", true};
}

Result<AppConfig> build_config(std::span<const AssetEntry> table, PageSource page) {
  auto index = AssetIndex::create(table);
  if (!index) {
    return index.error();
  }
  // Members not named here keep their struct defaults, so automation stays off and the test port
  // stays 0. The page strings are moved, which is fine as `page` was taken by value.
  AppConfig config{
      .page_url = std::move(page.url),
      .page_origin = std::move(page.origin),
      .window = {.developer_tools = page.developer_tools},
      .assets = index.value(),
      .access_list = {Capability::Notifications},
  };
  return config;
}

Result<AppConfig> build_config() {
#ifdef KINLOOM_DEV_SERVER
  return build_config(embedded_assets(), dev_server_page_source());
#else
  return build_config(embedded_assets(), embedded_page_source());
#endif
}

}  // namespace kinloom
