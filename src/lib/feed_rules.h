// What the host's feed download may fetch, kept apart from the HTTP client so it can be checked
// alone. The page hands over any address a family pastes; only plain web addresses leave the host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace kinloom {

inline constexpr std::size_t kFeedBodyCap = 10 * 1024 * 1024;
inline constexpr int kFeedMaxRedirects = 5;
inline constexpr unsigned kFeedConnectTimeoutSeconds = 10;
inline constexpr unsigned kFeedTotalTimeoutSeconds = 30;

// The address to fetch for a typed feed address: http and https as they are, webcal (what
// calendar services hand out for subscriptions) as https; any other scheme is refused.
Result<std::string> feed_fetch_address(std::string_view typed);

// Whether the download may follow one more redirect, given how many it has followed already and
// where the next one leads.
Result<void> feed_redirect_allowed(int followed, std::string_view target);

// Whether a body of this many bytes (so far) is still within the cap.
Result<void> feed_body_within_cap(std::size_t bytes);

// Whether a feed may come from this IP address (text form, IPv4 or IPv6). Feed addresses live in
// the shared family document, so another member's device must not make this machine probe
// itself: loopback, link-local (where cloud metadata services answer), unspecified and multicast
// addresses are refused, IPv4 ones also when written as IPv4-mapped IPv6. Private ranges stay
// open: a family's own home server is a real feed source. Text that is no IP address is refused.
Result<void> feed_peer_allowed(std::string_view ip);

}  // namespace kinloom
