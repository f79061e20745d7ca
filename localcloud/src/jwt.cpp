/*
 * Signs and verifies HS256 tokens and makes random tokens and codes, with OpenSSL for the HMAC and
 * the random bytes. Signing and verifying both compute the HMAC over the encoded header and claims
 * joined by a dot, exactly as they appear in the token. Verification checks shape, algorithm and
 * signature before it reads the claims.
 */
#include "jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdlib>

#include "errors.h"
#include "json_limits.h"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Returns raw bytes, not hex. The buffer fits the largest digest OpenSSL has, and length says how
// much was written, 32 bytes for SHA-256.
std::string hmac_sha256(std::string_view data, std::string_view secret) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), &length);
  return {reinterpret_cast<const char*>(digest.data()), length};
}

Error invalid(std::string details) {
  return errors::kInvalidJwt.error(std::move(details));
}

// Returns nothing for bad base64url and for JSON that is not an object, so callers may look up
// keys at once.
std::optional<nlohmann::json> decode_json_object(std::string_view part) {
  auto text = base64url_decode(part);
  if (!text) return std::nullopt;
  auto value = parse_client_json(*text);
  if (!value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

// Writes no padding. The byte 0x4D gives its top six bits, 19, as T, then the last two bits
// shifted up, 16, as Q: TQ.
std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    // Old bits fall off the top of the 32-bit buffer harmlessly, since at most 12 bits are waiting
    // to be written.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(buffer >> bits) & 0x3f]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3f]);
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    auto index = kAlphabet.find(c);
    // Padding is refused as well, because = is not in the alphabet.
    if (index == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  // A lone trailing character carries fewer than 8 bits: not a valid encoding.
  if (bits >= 6) return std::nullopt;
  return out;
}

std::string sign_jwt(const nlohmann::json& claims, std::string_view secret) {
  static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  // dump throws if a claim holds invalid UTF-8, so claims must be valid text.
  std::string signing_input = header + "." + base64url_encode(claims.dump());
  return signing_input + "." + base64url_encode(hmac_sha256(signing_input, secret));
}

Result<nlohmann::json> verify_jwt(std::string_view token, std::string_view secret, std::int64_t now) {
  auto first_dot = token.find('.');
  auto last_dot = token.rfind('.');
  // Exactly two dots are allowed: the second one found must also be the last.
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
  // The sizes must match before CRYPTO_memcmp reads both buffers; its running time does not depend
  // on where they differ.
  if (!signature || signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return invalid("Signature mismatch");
  }
  auto claims = decode_json_object(token.substr(first_dot + 1, last_dot - first_dot - 1));
  if (!claims) return invalid("Malformed claims");
  // A token without exp does not expire here.
  if (claims->contains("exp")) {
    const auto& exp = (*claims)["exp"];
    if (!exp.is_number()) return invalid("Malformed expiry");
    // The expiry second itself already counts as expired: exp 100 fails when now is 100.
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
  // UINT32_MAX is 4294967295, so the limit is 4294000000 and each code comes from exactly 4294
  // values.
  constexpr std::uint32_t kLimit = UINT32_MAX - UINT32_MAX % kRange;  // rejects the biased tail
  std::uint32_t value = 0;
  do {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) std::abort();
  } while (value >= kLimit);
  std::string code = std::to_string(value % kRange);
  // Pads with leading zeros, so 42 becomes 000042.
  return std::string(6 - code.size(), '0') + code;
}
