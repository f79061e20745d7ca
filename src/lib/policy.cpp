#include "lib/policy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kinloom {
namespace {

std::string lower(std::string_view text) {
  std::string out{text};
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return {};
  }
  const auto scheme = uri.substr(0, colon);
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
  return valid ? lower(scheme) : std::string{};
}

bool goes_outside(std::string_view uri) {
  static constexpr std::array<std::string_view, 3> kExternal{"http", "https", "mailto"};
  const auto scheme = scheme_of(uri);
  return std::find(kExternal.begin(), kExternal.end(), scheme) != kExternal.end();
}

}  // namespace

bool is_granted(Capability asked, std::span<const Capability> access_list) {
  return std::find(access_list.begin(), access_list.end(), asked) != access_list.end();
}

std::string origin_of(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  const auto rest = uri.substr(std::min(uri.size(), scheme.size() + 1));
  if (scheme.empty() || !rest.starts_with("//")) {
    return {};
  }
  const auto authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  if (authority.empty()) {
    return {};
  }
  return scheme + "://" + lower(authority);
}

NavigationVerdict decide_navigation(std::string_view uri, std::string_view page_origin) {
  const auto scheme = scheme_of(uri);
  // A blob: address carries the origin of the page that made it.
  if (scheme == "blob") {
    const auto maker = origin_of(uri.substr(scheme.size() + 1));
    return !maker.empty() && maker == page_origin ? NavigationVerdict::Download
                                                  : NavigationVerdict::Refuse;
  }
  if (scheme == "data") {
    return NavigationVerdict::Download;
  }
  const auto origin = origin_of(uri);
  if (!origin.empty() && origin == page_origin) {
    return NavigationVerdict::Allow;
  }
  return goes_outside(uri) ? NavigationVerdict::OpenExternally : NavigationVerdict::Refuse;
}

NavigationVerdict decide_new_window(std::string_view uri) {
  return goes_outside(uri) ? NavigationVerdict::OpenExternally : NavigationVerdict::Refuse;
}

}  // namespace kinloom
