/*
 * Checks date reading, announcement wording and document parsing against a shared table of cases
 * and hand-written documents. Each test that depends on a zone sets it for the whole process
 * first, because both the C library's local time and ICU's formatting take part in the results.
 * The table test also fixes the locale, then runs each case in two zones through the same path:
 * build a document, read it, and compare what is due.
 */
#include "reminders/due.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

namespace kinloom::reminders {
namespace {

using json = nlohmann::json;

// The process's zone, for both the C library and ICU.
void use_zone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
  // ICU keeps a default zone of its own, so changing TZ is not enough once that is set.
  // adoptDefault takes ownership of the new zone.
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
}

std::string spaced(std::string_view text) {
  // ICU versions differ in the space they put before AM and PM.
  std::string out;
  // Works on UTF-8 bytes: the narrow no-break space takes three and the no-break space two, hence
  // the different steps.
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, 3) == "\u202f") {
      out += ' ';
      at += 3;
    } else if (text.substr(at, 2) == "\u00a0") {
      out += ' ';
      at += 2;
    } else {
      out += text[at++];
    }
  }
  return out;
}

// The table the page's tests read too.
TEST(DueTest, AnnouncesWhatThePageAnnouncesWithTheSameWords) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale{"en_US"}, status);
  std::ifstream in{KINLOOM_DUE_CASES};
  const json table = json::parse(in);
  // These zones lie on either side of UTC, at +14 hours and at -8 or -7, so a date alone mistaken
  // for UTC midnight would show the wrong day in Los Angeles and the wrong hour in both.
  for (const char* zone : {"Pacific/Kiritimati", "America/Los_Angeles"}) {
    use_zone(zone);
    for (const auto& c : table["cases"]) {
      const json doc = {{"members", table["members"]}, {"reminders", c["reminders"]}};
      const auto family = read_family(doc.dump());
      ASSERT_TRUE(family.ok());
      const auto now = due_time(c["now"].get<std::string>());
      ASSERT_TRUE(now.has_value());
      std::vector<std::pair<std::string, std::string>> shown;
      for (const auto& a : due_between(family.value(), *now - kAnnounceWindowMs, *now)) {
        shown.emplace_back(a.title, spaced(a.body));
      }
      std::vector<std::pair<std::string, std::string>> expected;
      for (const auto& d : c["due"]) {
        expected.emplace_back(d["title"].get<std::string>(), d["body"][zone].get<std::string>());
      }
      EXPECT_EQ(shown, expected) << c["name"] << " in " << zone;
    }
  }
}

// New York is five hours behind UTC in March before the clocks change and four in July, so one
// fixed offset could not satisfy both lines.
TEST(DueTest, ReadsADateTimeWithoutAZoneAsLocalTime) {
  use_zone("America/New_York");
  EXPECT_EQ(due_time("2026-03-07T15:05"), due_time("2026-03-07T20:05:00Z"));
  EXPECT_EQ(due_time("2026-07-07T15:05:30"), due_time("2026-07-07T19:05:30Z"));
}

TEST(DueTest, SkipsWhatIsNotAReminderAndSurvivesHostileDocuments) {
  EXPECT_FALSE(read_family("").ok());
  EXPECT_FALSE(read_family("[1,2]").ok());
  EXPECT_FALSE(read_family(R"({"reminders": [)").ok());
  // Just the record "ok" has both an id and a datetime as text. Its "yes" is a string and its
  // title a list, so neither reaches its field, and members is an object where a list is expected.
  const auto odd = read_family(R"({"reminders": [null, 7, {"id": 1}, {"id": "r", "datetime": 5},
      {"id": "ok", "datetime": "2026-03-07T20:05:00Z", "done": "yes", "title": ["x"]}],
      "members": {"ann": "Ann"}, "finances": {"transactions": [{"deep": [[[[]]]]}]}})");
  ASSERT_TRUE(odd.ok());
  ASSERT_EQ(odd.value().reminders.size(), 1u);
  EXPECT_FALSE(odd.value().reminders[0].done);  // only true is done
  EXPECT_EQ(odd.value().reminders[0].title, "");
  EXPECT_TRUE(odd.value().members.empty());

  // A hundred thousand reminders, none due: read and checked without trouble.
  std::string many = R"({"reminders":[)";
  // Even numbers get a date that cannot be read and odd ones a date in 2030, so next_due() has to
  // pass over half of the records to find its answer.
  for (int i = 0; i < 100'000; ++i) {
    many += (i > 0 ? ",{\"id\":\"" : "{\"id\":\"") + std::to_string(i) + "\",\"datetime\":\"" +
            (i % 2 ? "2030-01-01T00:00:00Z" : "not a date") + "\",\"title\":\"t\",\"done\":false}";
  }
  many += "]}";
  const auto family = read_family(many);
  ASSERT_TRUE(family.ok());
  const auto now = *due_time("2026-03-07T20:05:00Z");
  EXPECT_TRUE(due_between(family.value(), now - kAnnounceWindowMs, now).empty());
  EXPECT_EQ(next_due(family.value(), now), due_time("2030-01-01T00:00:00Z"));
}

TEST(DueTest, SumsUpMissedReminders) {
  EXPECT_EQ(missed_summary(1), "1 reminder was due while Kinloom was closed");
  EXPECT_EQ(missed_summary(3), "3 reminders were due while Kinloom was closed");
}

}  // namespace
}  // namespace kinloom::reminders
