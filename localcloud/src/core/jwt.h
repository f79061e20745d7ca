#pragma once
// HS256 JSON Web Tokens: the access tokens localcloud issues and the anon / service_role API keys,
// all signed with the one secret from the settings.

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.h"

// `claims` is a JSON object.
std::string sign_jwt(const nlohmann::json& claims, std::string_view secret);

// The claims of a token signed with `secret` by HS256 that has not expired at `now` (unix seconds).
// Any other algorithm (including "none"), a changed header, payload or signature, or a malformed
// token is errors::kInvalidJwt or errors::kJwtExpired (errors.h).
Result<nlohmann::json> verify_jwt(std::string_view token, std::string_view secret, std::int64_t now);

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// A keyed digest (HMAC-SHA256, base64url) for storing one-time tokens: a leaked table reveals
// neither the tokens nor, for six-digit codes, anything guessable without the secret.
std::string keyed_digest(std::string_view text, std::string_view secret);

// `bytes` random bytes from OpenSSL's generator, base64url-encoded.
std::string random_token(std::size_t bytes);

// A uniformly random six-digit code, leading zeros kept.
std::string random_six_digit_code();
