#include "lib/feed_rules.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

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

// What kind of forbidden address an IPv4 address is ("a loopback"), if it is one.
std::optional<std::string_view> forbidden_ipv4(const std::array<std::uint8_t, 4>& a) {
  if (a[0] == 0) {
    return "an unspecified";  // 0.0.0.0/8: "this host"; Linux connects 0.0.0.0 to itself
  }
  if (a[0] == 127) {
    return "a loopback";
  }
  if (a[0] == 169 && a[1] == 254) {
    return "a link-local";
  }
  if (a[0] >= 224 && a[0] <= 239) {
    return "a multicast";
  }
  return std::nullopt;
}

std::optional<std::string_view> forbidden_ipv6(const std::array<std::uint8_t, 16>& a) {
  const auto zero_up_to = [&a](std::size_t n) {
    return std::all_of(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n),
                       [](std::uint8_t b) { return b == 0; });
  };
  if (zero_up_to(10) && a[10] == 0xff && a[11] == 0xff) {  // ::ffff:a.b.c.d reaches a.b.c.d
    return forbidden_ipv4({a[12], a[13], a[14], a[15]});
  }
  if (zero_up_to(15) && a[15] == 0) {
    return "an unspecified";
  }
  if (zero_up_to(15) && a[15] == 1) {
    return "a loopback";
  }
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) {
    return "a link-local";
  }
  if (a[0] == 0xff) {
    return "a multicast";
  }
  return std::nullopt;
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

Result<void> feed_peer_allowed(std::string_view ip) {
  const std::string text{ip};
  std::optional<std::string_view> kind;
  std::array<std::uint8_t, 4> v4{};
  std::array<std::uint8_t, 16> v6{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) {
    kind = forbidden_ipv4(v4);
  } else if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) {
    kind = forbidden_ipv6(v6);
  } else {
    return Error{"Not an IP address: " + text};
  }
  if (kind) {
    return Error{"Feeds cannot be fetched from " + text + ", " + std::string{*kind} + " address"};
  }
  return {};
}

}  // namespace kinloom
