/*
 * Works out which role a request acts as from its Authorization header or API key. identify picks
 * the token to use and identify_token turns it into an identity, so both sources pass the same
 * signature, expiry and role checks. The caller supplies the time, in Unix seconds.
 */
#include "identity.h"

#include <chrono>

#include "jwt.h"
#include "settings.h"

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<RequestIdentity> identify_token(std::optional<std::string_view> token, const Settings& settings,
                                       std::int64_t now) {
  // No token means the anonymous role, but a token that fails verification is an error and does
  // not fall back to it.
  if (!token || token->empty()) {
    return RequestIdentity{"anon", nlohmann::json{{"role", "anon"}}, nlohmann::json::object()};
  }
  auto claims = verify_jwt(*token, settings.jwt_secret, now);
  if (!claims) return claims.error();
  // A missing role claim becomes the empty string and is refused below.
  auto role = claims->value("role", std::string{});
  // Only the API roles: a token naming authenticator or a superuser must not become that role.
  if (role != "anon" && role != "authenticated" && role != "service_role") {
    return Error{401, "PGRST301", "JWT is invalid", "Unknown role", std::nullopt};
  }
  return RequestIdentity{role, *claims, nlohmann::json::object()};
}

Result<RequestIdentity> identify(std::optional<std::string_view> authorization,
                                 std::optional<std::string_view> apikey, const Settings& settings,
                                 std::int64_t now) {
  if (authorization && !authorization->empty()) {
    constexpr std::string_view kBearer = "bearer ";
    auto value = *authorization;
    // The scheme is matched without regard to case; the size test comes first because std::equal
    // reads kBearer.size() characters of value.
    if (value.size() < kBearer.size() ||
        !std::equal(kBearer.begin(), kBearer.end(), value.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
      return Error{401, "PGRST301", "JWT is invalid", "Expected a Bearer token", std::nullopt};
    }
    auto token = value.substr(kBearer.size());
    // Opaque API keys (not JWTs) travel as the bearer too; such a key is the anonymous caller.
    if (apikey && token == *apikey && token.find('.') == std::string_view::npos) {
      // A JWT always has dots, so a bearer equal to the API key but without one cannot be a token
      // to verify.
      return identify_token(std::nullopt, settings, now);
    }
    return identify_token(token, settings, now);
  }
  // Without an Authorization header the API key itself is the token, and if that is absent too the
  // caller is anonymous.
  return identify_token(apikey, settings, now);
}
