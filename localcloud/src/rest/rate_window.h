#pragma once
// At most `limit` events per key within a sliding window, counted in memory: for limits that the
// database cannot key, such as a caller's network address. Not thread-safe; one io_context thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

class RateWindow {
 public:
  RateWindow(std::size_t limit, std::int64_t window_seconds) : limit_(limit), window_(window_seconds) {}

  // Counts one event for `key` at `now` (unix seconds) and says whether it is within the limit; an
  // event over the limit is not counted, so a refused caller's count runs out with the window.
  bool allow(const std::string& key, std::int64_t now);

 private:
  void forget_idle(std::int64_t now);

  std::size_t limit_;
  std::int64_t window_;
  std::unordered_map<std::string, std::deque<std::int64_t>> events_;
};
