/*
 * Answers the page's reminder requests: answer_route picks the work by name and method and gives
 * back a status with a short text or, for claims, a JSON list. Nothing is kept in memory between
 * calls. The setting is the autostart entry's presence on disk, and the ledger and the
 * open-section note are reached through the data folder.
 */
#include "reminders/routes.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "reminders/ledger.h"

namespace kinloom::reminders {
namespace fs = std::filesystem;
namespace {

using json = nlohmann::json;

constexpr std::string_view kService = "reminders/service";
constexpr std::string_view kClaim = "reminders/claim";
constexpr std::string_view kOpenSection = "open-section";
// A page announces a handful at a time; anything near these is not our page.
constexpr std::size_t kClaimBodyCap = 256 * 1024;
constexpr std::size_t kClaimsCap = 1000;

RouteAnswer text(int status, std::string body) {
  return {status, std::move(body)};
}

// Started on its own, in a session of its own, so it outlives the window it was turned on from.
void start_service(const fs::path& service) {
  const std::string program = service.string();
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), nullptr};
  GError* error = nullptr;
  // The child calls setsid before it becomes the program. A failure is only logged: the entry is
  // already written by then, so the start at login still stands.
  if (!g_spawn_async(
          nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, [](gpointer) { ::setsid(); },
          nullptr, nullptr, &error)) {
    g_warning("cannot start the reminder service %s: %s", program.c_str(), error->message);
    g_error_free(error);
  }
}

RouteAnswer set_service(std::string_view body, const Paths& paths) {
  std::error_code ec;
  if (body == "off") {
    // The service watches its entry and leaves when it goes.
    fs::remove(paths.autostart_entry, ec);
    // Removing an entry that is not there sets no error, so turning off twice answers "off" both
    // times.
    return ec ? text(500, "cannot remove " + paths.autostart_entry.string() + ": " + ec.message())
              : text(200, "off");
  }
  if (body != "on") {
    return text(400, "on or off");
  }
  auto entry = autostart_entry(paths.service);
  if (!entry) {
    return text(500, entry.error().message);
  }
  fs::create_directories(paths.autostart_entry.parent_path(), ec);
  // Beside the entry, so the rename stays on one file system and a reader never meets half an
  // entry.
  const fs::path temporary = fs::path{paths.autostart_entry}.concat(".tmp");
  {
    std::ofstream out{temporary, std::ios::trunc};
    out << entry.value();
    if (!out.flush()) {
      fs::remove(temporary, ec);
      return text(500, "cannot write " + paths.autostart_entry.string());
    }
  }
  fs::rename(temporary, paths.autostart_entry, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return text(500, "cannot write " + paths.autostart_entry.string());
  }
  // Comes after the rename because the service exits when it finds no entry at its start.
  start_service(paths.service);
  return text(200, "on");
}

RouteAnswer claim(std::string_view body, const Paths& paths, std::int64_t now_ms) {
  if (body.size() > kClaimBodyCap) {
    return text(413, "too large");
  }
  // With exceptions off, bad JSON becomes a discarded value, which is no array and gets the 400
  // below.
  const json list = json::parse(body.begin(), body.end(), nullptr, false);
  if (!list.is_array() || list.size() > kClaimsCap) {
    return text(400, "a list of claims");
  }
  std::vector<Announcement> candidates;
  for (const auto& item : list) {
    // An item that is no object gives end() for both, so one test covers wrong items and missing
    // fields. A single bad item refuses the whole list before anything is claimed.
    const auto key = item.is_object() ? item.find("key") : item.end();
    const auto due = item.is_object() ? item.find("due") : item.end();
    if (key == item.end() || !key->is_string() || due == item.end() || !due->is_number()) {
      return text(400, "each claim has a key and a due time");
    }
    candidates.push_back({key->get<std::string>(), {}, {}, due->get<std::int64_t>()});
  }
  auto claimed = Ledger{paths.data}.claim(std::move(candidates), now_ms);
  if (!claimed) {
    return text(500, claimed.error().message);
  }
  // Made an array from the start, so that no new keys gives [] and not null.
  json keys = json::array();
  for (const auto& a : claimed.value()) {
    keys.push_back(a.key);
  }
  return {200, keys.dump(), "application/json; charset=utf-8"};
}

}  // namespace

bool handles_route(std::string_view name) {
  return name == kService || name == kClaim || name == kOpenSection;
}

// An unknown name ends at 405 just like a wrong method; handles_route tells the two apart.
RouteAnswer answer_route(std::string_view method, std::string_view name, std::string_view body,
                         const Paths& paths, std::int64_t now_ms) {
  if (name == kService && method == "GET") {
    std::error_code ec;
    return text(200, fs::exists(paths.autostart_entry, ec) ? "on" : "off");
  }
  if (name == kService && method == "PUT") {
    return set_service(body, paths);
  }
  if (name == kClaim && method == "POST") {
    return claim(body, paths, now_ms);
  }
  if (name == kOpenSection && method == "GET") {
    const auto section = take_open_request(paths.data);
    return section ? text(200, *section) : text(404, "none");
  }
  return text(405, "not allowed");
}

}  // namespace kinloom::reminders
