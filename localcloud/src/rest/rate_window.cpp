#include "rate_window.h"

#include <iterator>

bool RateWindow::allow(const std::string& key, std::int64_t now) {
  // Keys of callers long gone are dropped now and then, so that many addresses cannot grow the map forever.
  if (events_.size() >= 4096) forget_idle(now);
  auto& times = events_[key];
  while (!times.empty() && times.front() <= now - window_) times.pop_front();
  if (times.size() >= limit_) return false;
  times.push_back(now);
  return true;
}

void RateWindow::forget_idle(std::int64_t now) {
  for (auto entry = events_.begin(); entry != events_.end();) {
    entry = entry->second.empty() || entry->second.back() <= now - window_ ? events_.erase(entry) : std::next(entry);
  }
}
