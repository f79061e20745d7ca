// The host's download of calendar feeds on Windows, through WinHTTP, under the rules of
// lib/feed_rules.h: GET only, no cookies, credentials or proxy, at most five redirects to web
// addresses, at most 10 MB, and never from loopback, link-local, unspecified or multicast
// addresses.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/win32/window.h"

namespace kinloom::win32 {

struct FeedAnswer {
  unsigned status = 0;  // the remote status, whatever it is
  std::string body;
};

using FeedDone = std::function<void(Result<FeedAnswer>)>;

class FeedFetcher {
 public:
  // Downloads on a worker thread; `done` is called once, on the window's thread.
  void fetch(std::string_view typed_address, const MainWindow& window, FeedDone done) const;

  // The download itself, on the calling thread.
  static Result<FeedAnswer> download(const std::string& typed_address);
};

}  // namespace kinloom::win32
