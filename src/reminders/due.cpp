/*
 * Turns a family document into reminders and members, then works out which open reminders fall in
 * a span of time and what their notifications say. The document is parsed as a stream of events
 * that keeps just the wanted records, with their date-times still as text. due_between() and
 * next_due() both parse that text through due_time(), so a date-time it cannot read is passed over
 * there and not while reading the document. Local times and the shown text depend on the process's
 * time zone and ICU's default locale and zone, which must be set before these calls.
 */
#include "reminders/due.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

namespace kinloom::reminders {
namespace {

using json = nlohmann::json;

// Builds only the reminders and the members while reading; everything else in the document (a
// year of transactions, say) passes by without being kept.
class FamilyReader {
 public:
  bool was_object() const { return was_object_; }
  Family family() && { return std::move(family_); }

  // Depth counts the containers already open. In {"reminders": [{"id": "r"}]} the root opens at 0,
  // the list at 1 and the record at 2, so the record's own keys and values arrive at 3 and
  // anything nested deeper is ignored.
  bool start_object(std::size_t) {
    if (depth_ == 0) {
      was_object_ = true;
    }
    if (depth_ == 2 && list_ != List::None) {
      record_ = Record{};
    }
    ++depth_;
    return true;
  }
  // Depth 2 after the decrement means a direct element of the list has closed. An object nested
  // inside a record comes back to 3 and leaves the record open.
  bool end_object() {
    --depth_;
    if (depth_ == 2 && record_) {
      keep(std::move(*record_));
      record_.reset();
    }
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 1) {
      list_ = key_ == "reminders" ? List::Reminders
              : key_ == "members" ? List::Members
                                  : List::None;
    }
    field_ = depth_ == 3 ? std::string{} : field_;  // a list is no field's value
    ++depth_;
    return true;
  }
  bool end_array() {
    if (--depth_ == 1) {
      list_ = List::None;
    }
    return true;
  }
  // Clearing the list at every top-level key matters when its value is not an array: for
  // "members": {"x": {"id": "a"}} the inner object also opens at depth 2, and would be taken for a
  // record if an earlier list were still set.
  bool key(std::string& name) {
    if (depth_ == 1) {
      key_ = name;
      list_ = List::None;
    } else if (depth_ == 3) {
      field_ = name;
    }
    return true;
  }
  bool string(std::string& value) {
    // Depth 3 alone is not enough: a list inside the list, as in "reminders": [["x"]], also puts
    // its strings at 3, but no record is open then. A repeated field keeps its last text.
    if (depth_ == 3 && record_) {
      record_->texts[field_] = std::move(value);
    }
    return true;
  }
  bool boolean(bool value) {
    if (depth_ == 3 && record_ && field_ == "done") {
      record_->done = value;
    }
    return true;
  }
  bool null() { return true; }
  // Numbers are dropped and parsing goes on, so {"id": 1} ends up with no text id and keep()
  // leaves the record out.
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const std::string&) { return true; }
  bool binary(json::binary_t&) { return true; }
  // Returning false makes sax_parse() report failure instead of throwing.
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  enum class List { None, Reminders, Members };
  struct Record {
    std::map<std::string, std::string> texts;  // the record's text fields
    bool done = false;
  };

  // A member needs a text id, and a reminder a text id and datetime; their other texts fall back
  // to empty. The datetime is not checked here.
  void keep(Record record) {
    const auto text = [&](const char* field) -> const std::string* {
      const auto found = record.texts.find(field);
      return found == record.texts.end() ? nullptr : &found->second;
    };
    const auto or_empty = [&](const char* field) {
      const std::string* value = text(field);
      return value != nullptr ? *value : std::string{};
    };
    if (list_ == List::Members && text("id") != nullptr) {
      family_.members.push_back({or_empty("id"), or_empty("name")});
    } else if (list_ == List::Reminders && text("id") != nullptr && text("datetime") != nullptr) {
      family_.reminders.push_back({or_empty("id"), or_empty("memberId"), or_empty("title"),
                                   or_empty("datetime"), record.done});
    }
  }

  Family family_;
  int depth_ = 0;
  bool was_object_ = false;
  std::string key_;
  std::string field_;
  List list_ = List::None;
  std::optional<Record> record_;
};

// Reads `count` digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) {
    return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
  // from_chars stops early at a character that is no part of the number, so "7-" read as two
  // digits is refused. On failure `at` stays where it was.
  if (error != std::errc{} || end != text.data() + at + count) {
    return std::nullopt;
  }
  at += count;
  return value;
}

// Moves on only when the character matches, so a caller can try one separator after another at the
// same place.
bool take(std::string_view text, std::size_t& at, char c) {
  if (at < text.size() && text[at] == c) {
    ++at;
    return true;
  }
  return false;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe 135080, and 4
  // * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted first to round down: January of
  // year 0 has y = -1, which must give era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // (153 * month + 2) / 5 is the number of days before a month counted from March as 0: April
  // gives 31 and May 61.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The local midnight of the calendar day whose UTC midnight is `utc_ms`.
std::int64_t local_midnight(std::int64_t utc_ms) {
  const std::time_t seconds = utc_ms / 1000;
  // gmtime_r gives the calendar day in UTC, and mktime then reads the same day in the local zone.
  // At UTC-8, 2026-03-07T00:00Z becomes 2026-03-07T08:00Z. The -1 lets mktime decide on daylight
  // saving; the 0 left by gmtime_r would claim standard time even in summer.
  std::tm day{};
  gmtime_r(&seconds, &day);
  day.tm_hour = 0;
  day.tm_min = 0;
  day.tm_sec = 0;
  day.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&day)) * 1000;
}

}  // namespace

Result<Family> read_family(std::string_view document) {
  FamilyReader reader;
  // A list at the root is valid JSON and parses without error, so the kind of root is checked
  // separately.
  if (!json::sax_parse(document.begin(), document.end(), &reader) || !reader.was_object()) {
    return Error{"the family document is not a JSON object"};
  }
  return std::move(reader).family();
}

std::optional<std::int64_t> due_time(std::string_view text) {
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !take(text, at, '-')) {
    return std::nullopt;
  }
  const auto month = digits(text, at, 2);
  if (!month || !take(text, at, '-') || *month < 1 || *month > 12) {
    return std::nullopt;
  }
  const auto day = digits(text, at, 2);
  // Like the platform's reader, a day past the month's end runs on into the next month.
  if (!day || *day < 1 || *day > 31) {
    return std::nullopt;
  }
  // The day is simply added on, so 2026-02-30 comes out as 2026-03-02. mktime carries it over the
  // same way in the branch for local time.
  const std::int64_t days =
      days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  if (at == text.size()) {
    return days * 86'400'000;  // a date alone is UTC midnight
  }
  if (!take(text, at, 'T')) {
    return std::nullopt;
  }
  const auto hour = digits(text, at, 2);
  // Hour 24 passes for now; whether it is allowed depends on the minutes, seconds and fraction
  // read below.
  if (!hour || !take(text, at, ':') || *hour > 24) {
    return std::nullopt;
  }
  const auto minute = digits(text, at, 2);
  if (!minute || *minute > 59) {
    return std::nullopt;
  }
  int second = 0;
  int millis = 0;
  if (take(text, at, ':')) {
    const auto s = digits(text, at, 2);
    if (!s || *s > 59) {
      return std::nullopt;
    }
    second = *s;
    if (take(text, at, '.')) {
      // Fractions of any length; the first three digits are the milliseconds.
      const std::size_t start = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (at - start < 3) {
          millis = millis * 10 + (text[at] - '0');
        }
        ++at;
      }
      if (at == start) {
        return std::nullopt;
      }
      // Short fractions are filled up to three digits: ".5" reads as 5 and becomes 500, while
      // ".123456" has already stopped at 123.
      for (std::size_t n = at - start; n < 3; ++n) {
        millis *= 10;
      }
    }
  }
  if (*hour == 24 && (*minute != 0 || second != 0 || millis != 0)) {
    return std::nullopt;  // 24:00 is the next midnight; nothing later is an hour
  }
  const std::int64_t clock = ((*hour * 60 + *minute) * 60 + second) * 1000 + millis;
  if (at == text.size()) {
    // No zone: local time, as the platform reads it.
    std::tm local{};
    local.tm_year = *year - 1900;
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    local.tm_hour = *hour;
    local.tm_min = *minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds) * 1000 + millis;
  }
  // A zone ahead of UTC reaches a clock time earlier, so its offset is subtracted at the end:
  // 20:05+02:00 has an offset of 7,200,000 ms and names 18:05Z.
  std::int64_t offset_ms = 0;
  if (!take(text, at, 'Z')) {
    const bool ahead = take(text, at, '+');
    if (!ahead && !take(text, at, '-')) {
      return std::nullopt;
    }
    const auto oh = digits(text, at, 2);
    if (!oh || !take(text, at, ':')) {
      return std::nullopt;
    }
    const auto om = digits(text, at, 2);
    if (!om || *oh > 23 || *om > 59) {
      return std::nullopt;
    }
    offset_ms = (*oh * 60 + *om) * 60'000 * (ahead ? 1 : -1);
  }
  // Anything left after the zone makes the whole text invalid.
  if (at != text.size()) {
    return std::nullopt;
  }
  return days * 86'400'000 + clock - offset_ms;
}

std::string format_date_time(std::int64_t ms) {
  // The skeleton of the page's format: short month, day, the locale's hour and two-digit minutes.
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::DateFormat> format{icu::DateFormat::createInstanceForSkeleton(
      icu::UnicodeString{"MMMdjmm"}, icu::Locale::getDefault(), status)};
  // Without a format the text is empty, and due_between() still announces the reminder, with
  // nothing after the bullet.
  if (U_FAILURE(status) || !format) {
    return {};
  }
  icu::UnicodeString shown;
  format->format(static_cast<UDate>(ms), shown);
  std::string text;
  shown.toUTF8String(text);
  return text;
}

std::vector<Announcement> due_between(const Family& family, std::int64_t from_ms,
                                      std::int64_t to_ms) {
  std::vector<Announcement> due;
  for (const auto& r : family.reminders) {
    if (r.done) {
      continue;
    }
    const auto t = due_time(r.datetime);
    // Leaving out the start and including the end lets spans join up: a reminder due at 200 is in
    // (100, 200] and not again in (200, 300].
    if (!t || *t <= from_ms || *t > to_ms) {
      continue;
    }
    // Stays "Family" when no member has the reminder's member id. If two members share an id, the
    // first one's name is used.
    std::string name = "Family";
    for (const auto& m : family.members) {
      if (m.id == r.member_id) {
        name = m.name;
        break;
      }
    }
    // The page shows a date alone as its own calendar day, that is local midnight.
    const std::int64_t shown = r.datetime.size() == 10 ? local_midnight(*t) : *t;
    // The key holds the date-time as written, so the same instant written in another form gives a
    // new key. due_ms keeps the parsed time; the local midnight is for the text alone.
    due.push_back(
        {r.id + "@" + r.datetime, r.title, name + " \u2022 " + format_date_time(shown), *t});
  }
  return due;
}

std::optional<std::int64_t> next_due(const Family& family, std::int64_t now_ms) {
  std::optional<std::int64_t> next;
  for (const auto& r : family.reminders) {
    if (r.done) {
      continue;
    }
    // A reminder due exactly now is not next: it belongs to the span of due_between() that ends
    // now.
    if (const auto t = due_time(r.datetime); t && *t > now_ms && (!next || *t < *next)) {
      next = t;
    }
  }
  return next;
}

std::string missed_summary(std::size_t count) {
  return count == 1 ? "1 reminder was due while Kinloom was closed"
                    : std::to_string(count) + " reminders were due while Kinloom was closed";
}

}  // namespace kinloom::reminders
