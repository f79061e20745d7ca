// The window's share of the reminders, under the page's /store/ path: the setting that turns
// the reminder service on, claims on what to announce, and the section a note asks to open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reminders/paths.h"

namespace kinloom::reminders {

struct RouteAnswer {
  int status = 200;
  std::string body;
  const char* content_type = "text/plain; charset=utf-8";
};

// Whether `name` (the path after /store/) is one of these routes.
bool handles_route(std::string_view name);

// GET or PUT reminders/service ("on" or "off"), POST reminders/claim (a JSON list of
// {"key", "due"}, answered with the keys this window may announce), GET open-section.
RouteAnswer answer_route(std::string_view method, std::string_view name, std::string_view body,
                         const Paths& paths, std::int64_t now_ms);

}  // namespace kinloom::reminders
