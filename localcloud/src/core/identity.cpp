/*
 * Turns a request's Authorization and apikey headers into the role and claims its database work
 * runs under. identify picks the header that counts and strips the bearer prefix; identify_token
 * verifies the token and settles the role. A non-empty Authorization header wins outright, so a
 * bad one is an error even beside a good apikey. The time is passed in, which lets tests fix it.
 */
#include "identity.h"

#include <cctype>
#include <chrono>

#include "errors.h"
#include "jwt.h"
#include "settings.h"

// Expects the 8-4-4-4-12 layout with hex digits in either case; the version and variant digits are
// not checked.
bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<RequestIdentity> identify_token(std::optional<std::string_view> token, const Settings& settings,
                                       std::int64_t now) {
  // Empty counts as missing, but a token that fails verification is an error and never falls back
  // to anon.
  if (!token || token->empty()) {
    return RequestIdentity{"anon", nlohmann::json{{"role", "anon"}}, nlohmann::json::object(), std::nullopt};
  }
  auto claims = verify_jwt(*token, settings.jwt_secret, now);
  if (!claims) return claims.error();
  auto role = claims->value("role", std::string{});
  // Only the API roles: a token naming authenticator or a superuser must not become that role.
  if (role != "anon" && role != "authenticated" && role != "service_role") {
    return errors::kInvalidJwt.error("Unknown role");
  }
  RequestIdentity identity{role, *claims, nlohmann::json::object(), std::nullopt};
  if (role == "authenticated") {
    auto session = claims->find("session_id");
    // get_ref throws on a value that is not a string, so is_string has to come first.
    if (session == claims->end() || !session->is_string() || !is_uuid(session->get_ref<const std::string&>())) {
      return errors::kInvalidJwt.error("The token names no session");
    }
    identity.session_id = session->get<std::string>();
  }
  return identity;
}

Result<RequestIdentity> identify(std::optional<std::string_view> authorization,
                                 std::optional<std::string_view> apikey, const Settings& settings,
                                 std::int64_t now) {
  if (authorization && !authorization->empty()) {
    constexpr std::string_view kBearer = "bearer ";
    auto value = *authorization;
    // The length test comes first because std::equal reads seven characters of value.
    if (value.size() < kBearer.size() ||
        !std::equal(kBearer.begin(), kBearer.end(), value.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
      return errors::kInvalidJwt.error("Expected a Bearer token");
    }
    auto token = value.substr(kBearer.size());
    // Opaque API keys (not JWTs) travel as the bearer too; such a key is the anonymous caller.
    if (apikey && token == *apikey && token.find('.') == std::string_view::npos) {
      // Only dotless keys get here; a JWT sent in both headers is verified below and keeps its own
      // role.
      return identify_token(std::nullopt, settings, now);
    }
    return identify_token(token, settings, now);
  }
  return identify_token(apikey, settings, now);
}
