// The host's download of calendar feeds. Calendar servers seldom send CORS headers, so the page
// cannot fetch them itself; it asks the host, which fetches with libsoup under the rules of
// lib/feed_rules.h and hands back the remote status and body.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/gtk/gobject_ptr.h"

namespace kinloom::gtk {

struct FeedAnswer {
  unsigned status = 0;  // the remote status, whatever it is
  std::string body;
};

// Called once, on the main context, with the answer or the reason there is none.
using FeedDone = std::function<void(Result<FeedAnswer>)>;

class FeedFetcher {
 public:
  // test_loopback_port lets tests serve feeds from 127.0.0.1 on that one port; 0, the program's
  // value, allows no loopback at all.
  explicit FeedFetcher(std::uint16_t test_loopback_port = 0);

  // Fetches the address as a family typed it (webcal as https). GET only, no cookies, no
  // credentials, no proxy, at most five redirects to web addresses, a body of at most 10 MB, and
  // only from servers whose address feed_peer_allowed() accepts: the address actually connected
  // to is checked before a byte is sent, on every connection of every redirect.
  void fetch(std::string_view typed_address, FeedDone done);

 private:
  GObjectPtr<SoupSession> session_;
  std::uint16_t test_loopback_port_;
};

}  // namespace kinloom::gtk
