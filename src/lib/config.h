// The host's configuration: fixed at build time, assembled once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/assets.h"
#include "lib/policy.h"
#include "lib/result.h"

namespace kinloom {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Kinloom";
  int width = 1200;
  int height = 800;
  int min_width = 480;
  int min_height = 600;
  bool resizable = true;
  bool centred = false;  // the system places the window
  bool developer_tools = false;
};

struct AppConfig {
  std::string_view product_name = "Kinloom";
  std::string_view version = "0.1.0";
  std::string_view app_id = "app.kinloom.Kinloom";
  std::string_view scheme = "kinloom";
  std::string_view data_dir_name = "kinloom";  // under the user's data and cache directories
  // Where the page comes from and the only origin allowed to load in the window.
  std::string page_url;
  std::string page_origin;
  bool automation_allowed = false;
  // The one loopback port the feed download may reach; set only by the automation build's tests.
  std::uint16_t feed_test_loopback_port = 0;
  WindowConfig window;
  AssetIndex assets;
  std::vector<Capability> access_list;
};

// Where the page comes from; a development build may point at the local dev server.
struct PageSource {
  std::string url;
  std::string origin;
  bool developer_tools = false;
};

PageSource embedded_page_source();
PageSource dev_server_page_source();

Result<AppConfig> build_config(std::span<const AssetEntry> table, PageSource page);

// The configuration this build was made with.
Result<AppConfig> build_config();

}  // namespace kinloom
