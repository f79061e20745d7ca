#pragma once
// localcloud's settings, all from the environment:
//
//   LOCALCLOUD_PORT             TCP port on 127.0.0.1; 0 picks a free one (default 54321)
//   LOCALCLOUD_DB               libpq connection string; localcloud logs in as role authenticator
//                               (default "dbname=postgres user=authenticator")
//   LOCALCLOUD_JWT_SECRET_FILE  file holding the HS256 secret (required; never printed or logged)
//   LOCALCLOUD_FUNCTIONS_URL    base URL of the edge functions runtime; /functions/v1/<name> goes to
//                               <url>/<name> (default: none, functions answer 502)
//   LOCALCLOUD_FUNCTIONS_WITHOUT_JWT  comma-separated functions that are called without a JWT, as
//                               `verify_jwt = false` in supabase/config.toml; every other function needs
//                               a bearer JWT that this server signed (default: none)
//   LOCALCLOUD_MAIL_KEY         bearer key for POST /_dev/mail/send (default: none, sending refused)
//   LOCALCLOUD_DEV_KEY          key for reading the outbox, GET /_dev/mail and /_dev/mail.html, as a
//                               bearer or ?key= (default: none, reading refused)
//   LOCALCLOUD_MAX_CONNECTIONS  open connections at most, HTTP and WebSocket together; never more than
//                               the open-file limit allows (default 4096)
//   LOCALCLOUD_REALTIME_SOCKETS_PER_ADDRESS  realtime WebSockets from one remote address (default 256);
//                               the address may hold four times as many postgres_changes subscribers
//   LOCALCLOUD_REALTIME_QUEUED_BYTES_PER_ADDRESS  bytes waiting to be sent to one remote address's
//                               realtime sockets together; a socket whose frame would pass it is
//                               dropped (default 128 MiB: two sockets' worth of a family's largest changes)
//   LOCALCLOUD_SITE_URL         where sign-in links lead when their redirect_to is not allowed
//                               (default kinloom://localhost/)
//   LOCALCLOUD_PUBLIC_URL       base of the links in sign-in mails (default http://127.0.0.1:<port>)
//
// Sign-in links may redirect only to the app's origin (kinloom://localhost) and to loopback
// http origins, so a link can never send a session to someone else's site.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

struct Settings {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 54321;
  std::string database = "dbname=postgres user=authenticator";
  std::string jwt_secret;
  std::string functions_url;
  std::vector<std::string> functions_without_jwt;
  std::string mail_key;
  std::string dev_key;
  std::size_t max_connections = 4096;
  std::size_t realtime_sockets_per_address = 256;
  std::size_t realtime_queued_bytes_per_address = 128 * 1024 * 1024;
  std::string site_url = "kinloom://localhost/";
  std::string public_url;  // empty: http://127.0.0.1:<bound port>
  std::string app_origin = "kinloom://localhost";

  // Reads the variables above through `lookup` (std::getenv in production).
  static Result<Settings> from_environment(
      const std::function<std::optional<std::string>(std::string_view)>& lookup);
};

// Whether a sign-in link may redirect to `url`: the app's origin, or http on a loopback host, with no
// control characters anywhere.
bool is_allowed_redirect(std::string_view url, const Settings& settings);
