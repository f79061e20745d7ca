#pragma once
// localcloud's settings, all from the environment:
//
//   LOCALCLOUD_PORT             TCP port on 127.0.0.1; 0 picks a free one (default 54321)
//   LOCALCLOUD_DB               libpq connection string; localcloud logs in as role authenticator
//                               (default "dbname=postgres user=authenticator")
//   LOCALCLOUD_JWT_SECRET_FILE  file holding the HS256 secret (required; never printed or logged)
//   LOCALCLOUD_FUNCTIONS_URL    base URL of the edge functions runtime; /functions/v1/<name> goes to
//                               <url>/<name> (default: none, functions answer 502)
//   LOCALCLOUD_MAIL_KEY         bearer key for POST /_dev/mail/send (default: none, sending refused)
//   LOCALCLOUD_SITE_URL         where sign-in links lead when their redirect_to is not allowed
//                               (default kinloom://localhost/)
//   LOCALCLOUD_PUBLIC_URL       base of the links in sign-in mails (default http://127.0.0.1:<port>)
//
// Sign-in links may redirect only to the app's origin (kinloom://localhost) and to loopback
// http origins, so a link can never send a session to someone else's site.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

struct Settings {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 54321;
  std::string database = "dbname=postgres user=authenticator";
  std::string jwt_secret;
  std::string functions_url;
  std::string mail_key;
  std::string site_url = "kinloom://localhost/";
  std::string public_url;  // empty: http://127.0.0.1:<bound port>
  std::string app_origin = "kinloom://localhost";

  // Reads the variables above through `lookup` (std::getenv in production).
  static Result<Settings> from_environment(
      const std::function<std::optional<std::string>(std::string_view)>& lookup);
};

// Whether a sign-in link may redirect to `url`: the app's origin, or http on a loopback host.
bool is_allowed_redirect(std::string_view url, const Settings& settings);
