/*
 * Builds a Settings value from named variables and decides which addresses a sign-in link may
 * redirect to. from_environment starts with the struct's defaults, overwrites what `lookup`
 * supplies and returns at the first bad value, so a caller gets either complete settings or an
 * Error. is_allowed_redirect works on a finished Settings and compares an address with the app's
 * origin, then with the loopback origins.
 */
#include "settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7f can be.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool starts_with_origin(std::string_view url, std::string_view origin, bool port_allowed) {
  if (url.size() < origin.size() || lower(url.substr(0, origin.size())) != origin) return false;
  auto rest = url.substr(origin.size());
  if (port_allowed && rest.starts_with(':')) {
    auto digits = rest.substr(1);
    auto end = std::ranges::find_if(digits, [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); });
    auto count = static_cast<std::size_t>(end - digits.begin());
    if (count == 0 || count > 5) return false;
    rest = digits.substr(count);
  }
  // What follows the authority must end it, so "localhost.example.com" or "127.0.0.1@host" fail.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// The whole text must be digits: from_chars skips no spaces and takes no '+', "12x" stops before
// the end, and a number too large for size_t sets the error. Zero is refused as well.
std::optional<std::size_t> positive_count(std::string_view text) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

Error setting_error(std::string message) {
  return Error{500, "configuration", std::move(message), std::nullopt, std::nullopt};
}

}  // namespace

bool is_allowed_redirect(std::string_view url, const Settings& settings) {
  // The address becomes a Location header: a line break in it would start headers of its own.
  if (std::ranges::any_of(url, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return false;
  if (starts_with_origin(url, lower(settings.app_origin), false)) return true;
  static constexpr std::array kLoopback{"http://127.0.0.1", "http://localhost", "http://[::1]"};
  return std::ranges::any_of(kLoopback, [&](std::string_view origin) {
    return starts_with_origin(url, origin, true);
  });
}

Result<Settings> Settings::from_environment(
    const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  Settings settings;
  if (auto port = lookup("LOCALCLOUD_PORT")) {
    // Parsing into an unsigned, wider than the port, lets the range check see 70000; read as 16
    // bits modulo 65536 it would become 4464. An empty value is an error, and 0 passes.
    unsigned value = 0;
    auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (error != std::errc{} || end != port->data() + port->size() || value > 65535) {
      return setting_error("LOCALCLOUD_PORT must be a port number");
    }
    settings.port = static_cast<std::uint16_t>(value);
  }
  if (auto database = lookup("LOCALCLOUD_DB")) settings.database = *database;

  auto secret_file = lookup("LOCALCLOUD_JWT_SECRET_FILE");
  if (!secret_file) return setting_error("LOCALCLOUD_JWT_SECRET_FILE is not set");
  std::ifstream file(*secret_file, std::ios::binary);
  if (!file) return setting_error("cannot read the file named by LOCALCLOUD_JWT_SECRET_FILE");
  std::ostringstream content;
  content << file.rdbuf();
  settings.jwt_secret = content.str();
  // A text file often ends in a line break, which would otherwise become part of the key. Trimming
  // comes before the length check, so 31 characters and a newline are refused. Leading whitespace
  // stays in the key.
  while (!settings.jwt_secret.empty() && std::isspace(static_cast<unsigned char>(settings.jwt_secret.back()))) {
    settings.jwt_secret.pop_back();
  }
  // HS256 with a short secret can be brute-forced offline from any token.
  if (settings.jwt_secret.size() < 32) {
    return setting_error("the JWT secret must be at least 32 characters long");
  }

  if (auto url = lookup("LOCALCLOUD_FUNCTIONS_URL")) settings.functions_url = *url;
  if (auto names = lookup("LOCALCLOUD_FUNCTIONS_WITHOUT_JWT")) {
    std::string_view rest = *names;
    // Splits at commas, trims spaces and skips empty names: "a, b,,c" gives "a", "b" and "c".
    while (!rest.empty()) {
      auto comma = rest.find(',');
      auto name = rest.substr(0, comma);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (!name.empty()) settings.functions_without_jwt.emplace_back(name);
      // The last name has no comma, and npos + 1 would wrap to 0 and read the same text forever,
      // so the rest is emptied instead.
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
  }
  if (auto key = lookup("LOCALCLOUD_MAIL_KEY")) settings.mail_key = *key;
  if (auto key = lookup("LOCALCLOUD_DEV_KEY")) settings.dev_key = *key;
  if (auto limit = lookup("LOCALCLOUD_MAX_CONNECTIONS")) {
    auto value = positive_count(*limit);
    if (!value) return setting_error("LOCALCLOUD_MAX_CONNECTIONS must be a positive number");
    settings.max_connections = *value;
  }
  if (auto limit = lookup("LOCALCLOUD_REALTIME_SOCKETS_PER_ADDRESS")) {
    auto value = positive_count(*limit);
    if (!value) return setting_error("LOCALCLOUD_REALTIME_SOCKETS_PER_ADDRESS must be a positive number");
    settings.realtime_sockets_per_address = *value;
  }
  if (auto limit = lookup("LOCALCLOUD_REALTIME_QUEUED_BYTES_PER_ADDRESS")) {
    auto value = positive_count(*limit);
    if (!value) return setting_error("LOCALCLOUD_REALTIME_QUEUED_BYTES_PER_ADDRESS must be a positive number");
    settings.realtime_queued_bytes_per_address = *value;
  }
  if (auto url = lookup("LOCALCLOUD_SITE_URL")) settings.site_url = *url;
  // Once both base URLs are read, their trailing slashes go, so that a path starting with '/' can
  // follow without doubling it. site_url keeps its slash.
  if (auto url = lookup("LOCALCLOUD_PUBLIC_URL")) settings.public_url = *url;
  while (settings.functions_url.ends_with('/')) settings.functions_url.pop_back();
  while (settings.public_url.ends_with('/')) settings.public_url.pop_back();
  return settings;
}
