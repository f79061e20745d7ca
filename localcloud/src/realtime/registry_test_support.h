#pragma once
// What the realtime tests share: a published household_state, tokens that are names, and a socket
// that speaks frames to a registry.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel_registry.h"

namespace registry_test {

inline Publication household_publication() {
  PublishedTable state{
      .schema = "public",
      .name = "household_state",
      .columns = nlohmann::json::array({{{"name", "household_id"}, {"type", "uuid"}},
                                        {{"name", "state"}, {"type", "jsonb"}},
                                        {{"name", "updated_by"}, {"type", "uuid"}}}),
      .key = {"household_id"}};
  return Publication{{state}};
}

// Tokens are names here, each the subject it signs in as; "expired-*" carries an exp in the past,
// "bad" is refused, "service-role" is the service's key.
inline ChannelRegistry::Identify fake_identify(std::int64_t now) {
  return [now](std::optional<std::string_view> token) -> Result<RequestIdentity> {
    using nlohmann::json;
    std::string name = token ? std::string(*token) : "";
    if (name == "bad")
      return Error{401, "PGRST301", "JWT is invalid", std::nullopt, std::nullopt};
    if (name.empty() || name == "anon-key") {
      return RequestIdentity{"anon", {{"role", "anon"}}, json::object(), std::nullopt};
    }
    if (name == "service-role")
      return RequestIdentity{
          "service_role", {{"role", "service_role"}}, json::object(), std::nullopt};
    json claims = {{"role", "authenticated"},
                   {"sub", name},
                   {"exp", name.starts_with("expired") ? now - 1 : now + 3600}};
    return RequestIdentity{"authenticated", claims, json::object(), "session-of-" + name};
  };
}

struct Socket {
  ChannelRegistry& registry;
  SocketId id;
  std::string apikey = "anon-key";
  Publication publication = household_publication();
  std::int64_t now = 1'000'000;

  std::vector<nlohmann::json> send(std::string_view text) {
    std::vector<nlohmann::json> frames;
    for (const auto& frame :
         registry.handle_frame(id, text, apikey, publication, fake_identify(now))) {
      frames.push_back(nlohmann::json::parse(frame));
    }
    return frames;
  }
};

inline RowChange state_change(phoenix::ChangeKind kind, std::string household) {
  return {.schema = "public",
          .table = "household_state",
          .kind = kind,
          .commit_timestamp = "2026-12-15T01:48:25.533Z",
          .key = {{"household_id", household}},
          .household = std::nullopt};
}

}  // namespace registry_test
