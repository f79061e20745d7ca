/*
 * Picks a content type by matching the end of the file name against a small table, with a generic
 * binary type as the fallback.
 */
#include "lib/content_type.h"

#include <array>
#include <utility>

namespace kinloom {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
  }};
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto& [extension, type] : kTypes) {
    // A bare extension does not count, so "a/.js" gets the fallback. Matching is case-sensitive,
    // so "A.JS" does too.
    if (name.size() > extension.size() && name.ends_with(extension)) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace kinloom
