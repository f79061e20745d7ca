// What has been announced, kept in the data folder and shared by the window and the reminder
// service, so that neither announces a reminder twice, across restarts too. Every change happens
// under a lock on a file of its own, so a claim is one step for whichever process makes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "lib/result.h"
#include "reminders/due.h"

namespace kinloom::reminders {

class Ledger {
 public:
  // `folder` is the program's data folder; the ledger is created on the first claim.
  explicit Ledger(std::filesystem::path folder);

  // Claims the announcements nobody has claimed yet and returns them: only their claimer shows
  // them. Records `now` as the time of the last check, and forgets claims too old to be due again.
  Result<std::vector<Announcement>> claim(std::vector<Announcement> candidates,
                                          std::int64_t now_ms);

  // When reminders were last checked by the window or the service; nothing before the first time.
  Result<std::optional<std::int64_t>> last_check() const;

 private:
  std::filesystem::path file_;
  std::filesystem::path lock_;
};

}  // namespace kinloom::reminders
