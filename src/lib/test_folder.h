// A fresh, empty folder under the system's temporary folder, for a test to remove when done.
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

namespace kinloom {

inline std::filesystem::path make_test_folder(const std::string& prefix) {
  static std::mt19937_64 random{
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  for (;;) {
    auto path = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(random()));
    if (std::filesystem::create_directory(path)) {
      return path;
    }
  }
}

}  // namespace kinloom
