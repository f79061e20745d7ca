#include "jwt.h"

#include <jwt/jwt.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>

#include "errors.h"
#include "json_limits.h"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string hmac_sha256(std::string_view data, std::string_view secret) {
  return jwt::HMACSign<jwt::algo::HS256>::sign(secret, data).first;
}

Error invalid(std::string details) {
  return errors::kInvalidJwt.error(std::move(details));
}

std::optional<nlohmann::json> decode_json_object(std::string_view part) {
  auto text = base64url_decode(part);
  if (!text) return std::nullopt;
  auto value = parse_client_json(*text);
  if (!value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  auto text = jwt::base64_encode(bytes.data(), bytes.size());
  text.resize(jwt::base64_uri_encode(text.data(), text.size()));  // URL-safe, padding dropped
  return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // The library decodes whatever it is given; a character outside the alphabet, or a lone trailing
  // one that carries fewer than 8 bits, is no encoding.
  if (text.find_first_not_of(kAlphabet) != std::string_view::npos || text.size() % 4 == 1) return std::nullopt;
  return jwt::base64_uri_decode(text.data(), text.size());
}

std::string sign_jwt(const nlohmann::json& claims, std::string_view secret) {
  jwt::jwt_object token{jwt::params::algorithm("HS256"), jwt::params::secret(secret)};
  for (const auto& [name, value] : claims.items()) token.payload().add_claim(name, value);
  return token.signature();
}

// The library's own decoder checks claims we do not use and compares signatures in variable time, so
// the checks stay ours, on its primitives.
Result<nlohmann::json> verify_jwt(std::string_view token, std::string_view secret, std::int64_t now) {
  auto first_dot = token.find('.');
  auto last_dot = token.rfind('.');
  if (first_dot == std::string_view::npos || first_dot == last_dot ||
      token.find('.', first_dot + 1) != last_dot) {
    return invalid("Expected three parts separated by dots");
  }
  auto header = decode_json_object(token.substr(0, first_dot));
  if (!header) return invalid("Malformed header");
  // Only the algorithm we sign with: never "none", never one chosen by whoever made the token.
  if (!header->contains("alg") || (*header)["alg"] != "HS256") {
    return invalid("Unsupported algorithm");
  }
  auto signature = base64url_decode(token.substr(last_dot + 1));
  auto expected = hmac_sha256(token.substr(0, last_dot), secret);
  if (!signature || signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return invalid("Signature mismatch");
  }
  auto claims = decode_json_object(token.substr(first_dot + 1, last_dot - first_dot - 1));
  if (!claims) return invalid("Malformed claims");
  if (claims->contains("exp")) {
    const auto& exp = (*claims)["exp"];
    if (!exp.is_number()) return invalid("Malformed expiry");
    if (exp.get<double>() <= static_cast<double>(now)) {
      return errors::kJwtExpired.error();
    }
  }
  return *claims;
}

std::string keyed_digest(std::string_view text, std::string_view secret) {
  return base64url_encode(hmac_sha256(text, secret));
}

std::string random_token(std::size_t bytes) {
  std::string buffer(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(buffer.data()), static_cast<int>(bytes)) != 1) {
    // Without randomness no token can be safe; this is not an error a caller could handle.
    std::abort();
  }
  return base64url_encode(buffer);
}

std::string random_six_digit_code() {
  constexpr std::uint32_t kRange = 1'000'000;
  constexpr std::uint32_t kLimit = UINT32_MAX - UINT32_MAX % kRange;  // rejects the biased tail
  std::uint32_t value = 0;
  do {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) std::abort();
  } while (value >= kLimit);
  std::string code = std::to_string(value % kRange);
  return std::string(6 - code.size(), '0') + code;
}
