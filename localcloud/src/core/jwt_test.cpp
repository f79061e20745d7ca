/*
 * Exercises the token functions and, on top of them, the choice of caller identity. Tokens are
 * signed with a fixed secret and judged at a fixed time, so no result depends on the clock.
 * Refusals mostly start from a valid token with one part swapped, or from odd claims under a
 * genuine signature, which decides the check that each one reaches.
 */
#include "jwt.h"

#include <gtest/gtest.h>

#include "identity.h"
#include "settings.h"

namespace {

const std::string kSecret = "a-test-secret-that-is-long-enough-for-hs256";
constexpr std::int64_t kNow = 1'800'000'000;

// A complete signed-in user, valid for an hour after kNow; tests alter their own copy to break one
// claim at a time.
nlohmann::json user_claims() {
  return {{"sub", "7f0c2c8e-7d1e-4a5c-9a52-8d0f1b2c3d4e"},
          {"role", "authenticated"},
          {"exp", kNow + 3600},
          {"session_id", "0b5e3d7a-1c2f-4e6a-8b9c-0d1e2f3a4b5c"}};
}

// Replaces one of the token's three parts.
std::string with_part(const std::string& token, int index, const std::string& part) {
  // Needs at least two dots in the token. The other parts stay byte for byte, so a changed header
  // or payload no longer matches its signature.
  auto first = token.find('.');
  auto last = token.rfind('.');
  std::string parts[3] = {token.substr(0, first), token.substr(first + 1, last - first - 1), token.substr(last + 1)};
  parts[index] = part;
  return parts[0] + "." + parts[1] + "." + parts[2];
}

// A token with these claims, signed as sign_jwt would, for claims sign_jwt does not make.
std::string signed_by_hand(const std::string& claims) {
  // claims is the payload part already base64url-encoded. The signature is genuine, so
  // verification gets past it and on to the claims.
  auto signing_input = base64url_encode(R"({"alg":"HS256","typ":"JWT"})") + "." + claims;
  return signing_input + "." + keyed_digest(signing_input, kSecret);
}

TEST(Jwt, SignedClaimsComeBackUnchanged) {
  auto claims = verify_jwt(sign_jwt(user_claims(), kSecret), kSecret, kNow);
  ASSERT_TRUE(claims);
  EXPECT_EQ(*claims, user_claims());
}

// Tokens already handed out, and the API keys in people's settings, must stay valid: the same claims
// and secret give the same bytes.
TEST(Jwt, SigningKeepsItsBytes) {
  // nlohmann::json keeps object keys sorted, so the order written in user_claims() does not affect
  // these bytes, but its values, kNow and kSecret do.
  EXPECT_EQ(sign_jwt(user_claims(), kSecret),
            "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
            "eyJleHAiOjE4MDAwMDM2MDAsInJvbGUiOiJhdXRoZW50aWNhdGVkIiwic2Vzc2lvbl9pZCI6IjBiNWUzZDdhLTFjMmYtNGU2YS04YjljLTBkMW"
            "UyZjNhNGI1YyIsInN1YiI6IjdmMGMyYzhlLTdkMWUtNGE1Yy05YTUyLThkMGYxYjJjM2Q0ZSJ9."
            "bCfZMweK7eSvBjfEouFcnHpCDvORDrrIyPN7iKjsfAo");
}

TEST(Jwt, ForgedOrBrokenTokensAreRefused) {
  const auto token = sign_jwt(user_claims(), kSecret);
  auto service_claims = user_claims();
  service_claims["role"] = "service_role";
  const auto forged_payload = base64url_encode(service_claims.dump());

  struct Case {
    const char* name;
    std::string token;
    const char* code;
  };
  // Checks run in the order dots, header, signature, claims, expiry, and the first failure decides
  // the code. The alg cases therefore stop at the header, and the payload "!!!" stops at the
  // signature before it is decoded. The expiry cases need a real signature to get that far; exp
  // equal to kNow already counts as expired, because the comparison is <=.
  const Case cases[] = {
      {"payload changed, signature kept", with_part(token, 1, forged_payload), "PGRST301"},
      {"signature changed", with_part(token, 2, base64url_encode("not the signature at all, 32 bytes")), "PGRST301"},
      {"signature removed", with_part(token, 2, ""), "PGRST301"},
      {"alg none without signature",
       with_part(with_part(token, 0, base64url_encode(R"({"alg":"none","typ":"JWT"})")), 2, ""), "PGRST301"},
      {"alg none with the old signature", with_part(token, 0, base64url_encode(R"({"alg":"none"})")), "PGRST301"},
      {"alg HS512", with_part(token, 0, base64url_encode(R"({"alg":"HS512"})")), "PGRST301"},
      {"signed with another secret", sign_jwt(user_claims(), "another-secret-that-is-long-enough-too"), "PGRST301"},
      {"expired", sign_jwt({{"role", "authenticated"}, {"exp", kNow - 1}}, kSecret), "PGRST303"},
      {"expiring this second", sign_jwt({{"role", "authenticated"}, {"exp", kNow}}, kSecret), "PGRST303"},
      {"expiry not a number", sign_jwt({{"role", "anon"}, {"exp", "never"}}, kSecret), "PGRST301"},
      {"claims not an object", signed_by_hand(base64url_encode("[1,2]")), "PGRST301"},
      {"two parts", token.substr(0, token.rfind('.')), "PGRST301"},
      {"four parts", token + ".x", "PGRST301"},
      {"not base64url", with_part(token, 1, "!!!"), "PGRST301"},
      {"empty", "", "PGRST301"},
  };
  for (const auto& c : cases) {
    auto result = verify_jwt(c.token, kSecret, kNow);
    // Has to be an ASSERT: the lines below read error(), which only a failed result holds.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().status, 401) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
  }
}

TEST(Jwt, Base64UrlRoundTripsEveryLength) {
  std::string bytes;
  // Lengths 0 to 69 cover each remainder modulo 3, and so each amount of dropped padding.
  for (int length = 0; length < 70; ++length) {
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    // Multiplying by 37 and truncating to a char spreads the values, with zero and bytes above 127
    // among them; length 7 gives 259, stored as 3.
    bytes.push_back(static_cast<char>(length * 37));
  }
  EXPECT_FALSE(base64url_decode("a"));  // six bits cannot make a byte
  // Four characters is a possible length, so it is the alphabet that refuses this: + and / belong
  // to plain base64, not the URL-safe form.
  EXPECT_FALSE(base64url_decode("ab+/"));
}

TEST(Identity, BearerTokenApiKeyOrNothing) {
  Settings settings;
  settings.jwt_secret = kSecret;
  // Carries no exp; verify_jwt checks expiry only when the claim is there, so this key does not
  // run out.
  const auto anon_key = sign_jwt({{"role", "anon"}}, kSecret);
  const auto user_token = sign_jwt(user_claims(), kSecret);

  // Both headers are present and name different roles, which shows that the bearer wins over the
  // apikey.
  auto user = identify("Bearer " + user_token, anon_key, settings, kNow);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->role, "authenticated");
  EXPECT_EQ(user->claims["sub"], user_claims()["sub"]);
  EXPECT_EQ(user->session_id, user_claims()["session_id"]);

  // A user's token is good only with the session it names, which the database checks is still live.
  for (const nlohmann::json& session : {nlohmann::json(), nlohmann::json(42), nlohmann::json("x'); drop")}) {
    auto claims = user_claims();
    // Null stands for leaving the claim out. 42 then fails the string test, and the last value
    // fails is_uuid by its length.
    if (session.is_null()) {
      claims.erase("session_id");
    } else {
      claims["session_id"] = session;
    }
    auto sessionless = identify("Bearer " + sign_jwt(claims, kSecret), anon_key, settings, kNow);
    ASSERT_FALSE(sessionless) << session;
    EXPECT_EQ(sessionless.error().status, 401);
  }

  // The bearer equals the apikey here too, but it contains dots, so it is verified as a JWT
  // instead of taking the opaque-key path.
  auto by_key = identify("Bearer " + anon_key, anon_key, settings, kNow);
  ASSERT_TRUE(by_key);
  EXPECT_EQ(by_key->role, "anon");

  auto nothing = identify(std::nullopt, std::nullopt, settings, kNow);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->role, "anon");

  // A valid signature does not let a token choose a database role outside the API roles.
  auto superuser = identify("Bearer " + sign_jwt({{"role", "postgres"}}, kSecret), anon_key, settings, kNow);
  // The signature verifies, so this refusal comes from the role list in identify_token.
  ASSERT_FALSE(superuser);
  EXPECT_EQ(superuser.error().status, 401);

  // No dots and equal to the apikey, so it becomes anon without any verification.
  auto opaque = identify("Bearer sb_publishable_abc", "sb_publishable_abc", settings, kNow);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->role, "anon");

  // Another scheme is refused although the apikey beside it is valid.
  EXPECT_FALSE(identify("Basic abc", anon_key, settings, kNow));
  // Dotless but different from the apikey, so it goes to verify_jwt, which finds no three parts.
  EXPECT_FALSE(identify("Bearer not-a-jwt", anon_key, settings, kNow));
}

}  // namespace
