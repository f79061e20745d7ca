// Which reminders are due, and what their notifications say: the reminder service's share of the
// rules the page follows, checked against the page by one table of cases both sides run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace kinloom::reminders {

// How long after its due time a reminder is still worth announcing.
inline constexpr std::int64_t kAnnounceWindowMs = 5 * 60 * 1000;

struct Reminder {
  std::string id;
  std::string member_id;
  std::string title;
  std::string datetime;
  bool done = false;
};

struct Member {
  std::string id;
  std::string name;
};

// The parts of the family document the service reads.
struct Family {
  std::vector<Reminder> reminders;
  std::vector<Member> members;
};

// Reads the reminders and members of a family document; everything else is skipped while
// parsing, so a large document costs little memory. Records of the wrong shape are left out.
Result<Family> read_family(std::string_view document);

// The instant a stored date-time names, in milliseconds since the epoch: the ISO forms the page
// writes and reads (a date alone is UTC midnight, a date-time without a zone is local time).
std::optional<std::int64_t> due_time(std::string_view datetime);

struct Announcement {
  // Names the reminder at its due time, so a reminder moved to a later time is announced again.
  std::string key;
  std::string title;
  std::string body;
  std::int64_t due_ms = 0;
};

// Open reminders due in (from, to], in document order.
std::vector<Announcement> due_between(const Family& family, std::int64_t from_ms,
                                      std::int64_t to_ms);

// The earliest due time of an open reminder after `now`, if any.
std::optional<std::int64_t> next_due(const Family& family, std::int64_t now_ms);

// "Mar 7, 3:05 PM" in local time and the user's locale, as the page shows a date-time.
std::string format_date_time(std::int64_t ms);

// "3 reminders were due while Kinloom was closed".
std::string missed_summary(std::size_t count);

}  // namespace kinloom::reminders
