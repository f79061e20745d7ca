#pragma once
// Who is calling: the verified claims of the request's token, and the role that the database
// session switches to so that row-level security decides.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.h"

struct Settings;

struct RequestIdentity {
  std::string role;        // anon, authenticated or service_role
  nlohmann::json claims;   // becomes request.jwt.claims
  nlohmann::json headers;  // becomes request.headers (lower-case names), {} when there are none
  // A signed-in user's session: the database checks it is still live before every statement, so
  // that signing out ends the token's use at once rather than when it expires.
  std::optional<std::string> session_id;
};

// The identity behind a bearer token. A token must be an HS256 JWT signed with our secret whose
// role is anon, authenticated or service_role; a missing token is anon; a user's (authenticated)
// token must name its session. Errors have status 401.
// Realtime uses this for the access_token of joins and pushes (pass the apikey when none came).
Result<RequestIdentity> identify_token(std::optional<std::string_view> token, const Settings& settings,
                                       std::int64_t now);

// The identity of an HTTP request from its Authorization and apikey headers: the bearer token if
// any, else the apikey. A bearer that is not a JWT but equals the apikey is anon.
Result<RequestIdentity> identify(std::optional<std::string_view> authorization,
                                 std::optional<std::string_view> apikey, const Settings& settings,
                                 std::int64_t now);

std::int64_t unix_now();
bool is_uuid(std::string_view text);
