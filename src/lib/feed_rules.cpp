#include "lib/feed_rules.h"

#include <algorithm>
#include <cctype>

namespace kinloom {
namespace {

// The scheme of an absolute address, lower-cased; empty when it has none.
std::string scheme_of(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return {};
  }
  const auto scheme = address.substr(0, colon);
  const auto valid = [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
  };
  if (std::isalpha(static_cast<unsigned char>(scheme.front())) == 0 ||
      !std::all_of(scheme.begin(), scheme.end(), valid)) {
    return {};
  }
  std::string lower{scheme};
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

}  // namespace

Result<std::string> feed_fetch_address(std::string_view typed) {
  const auto scheme = scheme_of(typed);
  if (is_web_scheme(scheme)) {
    return std::string{typed};
  }
  if (scheme == "webcal") {
    return "https" + std::string{typed.substr(scheme.size())};
  }
  return Error{"Only http, https and webcal addresses can be imported"};
}

Result<void> feed_redirect_allowed(int followed, std::string_view target) {
  if (followed >= kFeedMaxRedirects) {
    return Error{"Too many redirects (more than " + std::to_string(kFeedMaxRedirects) + ")"};
  }
  if (!is_web_scheme(scheme_of(target))) {
    return Error{"Redirected to an address that is not http or https"};
  }
  return {};
}

Result<void> feed_body_within_cap(std::size_t bytes) {
  if (bytes > kFeedBodyCap) {
    return Error{"Feed is larger than " + std::to_string(kFeedBodyCap / (1024 * 1024)) + " MB"};
  }
  return {};
}

}  // namespace kinloom
