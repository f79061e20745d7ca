/*
 * Answers the /auth/v1 routes by checking each request, running one SQL statement for it and
 * finishing the reply in the callback that receives the result. Link tokens, codes and refresh
 * tokens are made here, but the database is given keyed digests of them; the plain values stay in
 * the callback's captures until they are mailed or returned. Sign-in by link, sign-in by code and
 * refresh all end in issue_session, which signs an access token. Reading the user and logging out
 * begin with session_claims, which verifies such a token.
 */
#include "auth_service.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include "database.h"
#include "errors.h"
#include "json_limits.h"
#include "jwt.h"
#include "mail_outbox.h"
#include "responses.h"
#include "settings.h"

namespace {

using nlohmann::json;

// Both GoTrue shapes at once: code/message for clients that send the API version, and
// error_code/msg for older ones.
HttpResponse auth_error(const Error& error) {
  return json_response(error.status, {{"code", error.code},
                                      {"error_code", error.code},
                                      {"message", error.message},
                                      {"msg", error.message}});
}
HttpResponse auth_error(const ErrorCode& code) { return auth_error(code.error()); }
// The code with a message naming what failed.
HttpResponse auth_error(const ErrorCode& code, std::string message) {
  return auth_error(code.with_message(std::move(message)));
}

// Keeps the database's message but replaces its SQLSTATE with the code of kUnexpectedFailure. Only
// a 503 keeps its status, so a client can tell an unreachable database from a failed statement.
HttpResponse database_failure(const Error& error) {
  auto failure = errors::kUnexpectedFailure.with_message(error.message);
  if (error.status == 503) failure.status = 503;  // the database could not be reached
  return auth_error(failure);
}

// Accepts a JSON object and nothing else, so callers can look up fields by name without testing
// the kind again. A body such as [] gives kBadJson.
Result<json> json_body(const HttpRequest& request) {
  auto body = parse_client_json(request.body);
  if (!body.is_object()) {
    return errors::kBadJson.error();
  }
  return body;
}

// A missing field and one of another type both read as an empty string, so callers need a single
// empty() test: {"email": 5} counts as no email.
std::string string_field(const json& body, const char* name) {
  auto found = body.find(name);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string normalized_email(std::string email) {
  // The parameter is unsigned char because std::isspace and std::tolower are undefined for
  // negative values, which bytes of non-ASCII text can be as plain char.
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  email.erase(email.begin(), std::ranges::find_if(email, not_space));
  // base() points just past the last character that is not a space, so only the tail goes. For a
  // blank string the erase above has already removed everything and this range is empty.
  email.erase(std::find_if(email.rbegin(), email.rend(), not_space).base(), email.end());
  std::ranges::transform(email, email.begin(), [](unsigned char c) { return std::tolower(c); });
  return email;
}

// The first match wins when a name is repeated. nullopt means the name is absent, which is
// different from a value that is empty.
std::optional<std::string> query_param(const HttpRequest& request, std::string_view name) {
  for (auto& [key, value] : parse_query(request.query)) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Callers append their own "#..." part to a redirect, so one already there must go first:
// "/home#top" becomes "/home".
std::string without_fragment(std::string url) {
  if (auto hash = url.find('#'); hash != std::string::npos) url.erase(hash);
  return url;
}

// The redirect a link asked for if it is on the allow list, else the site URL: never an open redirect.
std::string safe_redirect(const std::optional<std::string>& requested, const Settings& settings) {
  if (requested && is_allowed_redirect(*requested, settings)) return without_fragment(*requested);
  return settings.site_url;
}

// The outcome travels in the fragment because a mail link is opened by a browser, and the page it
// lands on reads it there. A missing token, a failed query and a link that cannot be redeemed all
// get this same answer.
HttpResponse link_error(const std::string& redirect) {
  return see_other(redirect +
                   "#error=access_denied&error_code=" + std::string(errors::kOtpExpired.code) +
                   "&error_description=Email+link+is+invalid+or+has+expired");
}

// SQL NULL, text that is not JSON and the JSON value null all become nullopt, so callers have one
// test for a function that found nothing.
std::optional<json> parse_json_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || value.is_null()) return std::nullopt;
  return value;
}

// The scheme is matched without regard to case, as HTTP asks. The length 7 is that of "bearer "
// with its space, so "BEARER abc" gives "abc", while a header with nothing after the space gives
// nullopt.
std::optional<std::string_view> bearer_token(const HttpRequest& request) {
  auto authorization = request.header("authorization");
  if (!authorization || authorization->size() <= 7) return std::nullopt;
  auto scheme = authorization->substr(0, 7);
  if (!std::ranges::equal(scheme, std::string_view("bearer "),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
    return std::nullopt;
  }
  return authorization->substr(7);
}

// The prefix gives each kind of secret its own digest input, so one string hashed as a link and as
// a refresh token does not produce matching inputs. Changing a prefix or the secret means that
// digests stored earlier no longer match.
std::string link_hash(std::string_view token, std::string_view secret) {
  return keyed_digest("link:" + std::string(token), secret);
}
// A six-digit code can be held by two addresses at once, so the address is digested with it. The
// same code sent for another email gives a different input.
std::string code_hash(std::string_view email, std::string_view code, std::string_view secret) {
  return keyed_digest("code:" + std::string(email) + ":" + std::string(code), secret);
}
std::string refresh_hash(std::string_view token, std::string_view secret) {
  return keyed_digest("refresh:" + std::string(token), secret);
}

}  // namespace

// Builds the user object both for replies and for the claims in issue_session. Only the id, email
// and timestamps come from the row; the other fields are fixed, and confirmed_at repeats
// email_confirmed_at.
json user_json(const json& row) {
  // Looking up an absent key with operator[] on a const json is undefined, hence the contains
  // test. An absent timestamp appears as null, so the key is still in the reply.
  auto text_or_null = [&](const char* name) { return row.contains(name) ? row[name] : json(nullptr); };
  return {{"id", row.value("id", "")},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", row.value("email", "")},
          {"email_confirmed_at", text_or_null("email_confirmed_at")},
          {"phone", ""},
          {"confirmed_at", text_or_null("email_confirmed_at")},
          {"last_sign_in_at", text_or_null("last_sign_in_at")},
          {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
          {"user_metadata", json::object()},
          {"identities", json::array()},
          {"created_at", text_or_null("created_at")},
          {"updated_at", text_or_null("updated_at")},
          {"is_anonymous", false}};
}

// Only references to the database, outbox and settings are kept, so they must outlive the service.
// The service in turn must outlive pending queries, because several callbacks capture this. The
// clock must count seconds, the unit of the token's iat and exp.
AuthService::AuthService(Database& database, MailOutbox& outbox, const Settings& settings,
                         std::function<std::int64_t()> clock)
    : database_(database), outbox_(outbox), settings_(settings), clock_(std::move(clock)) {}

// Path and method must both match, so GET /otp ends in kAuthNotFound just as an unknown path does.
// Each match returns, so respond is moved into one handler at most.
void AuthService::handle(const HttpRequest& request, std::string_view subpath, Respond respond) {
  const auto& method = request.method;
  if (subpath == "/otp" && method == "POST") return request_otp(request, std::move(respond));
  if (subpath == "/verify" && method == "GET") return verify_link(request, std::move(respond));
  if (subpath == "/verify" && method == "POST") return verify_code(request, std::move(respond));
  if (subpath == "/token" && method == "POST") return refresh(request, std::move(respond));
  if (subpath == "/user" && method == "GET") return current_user(request, std::move(respond));
  if (subpath == "/logout" && method == "POST") return logout(request, std::move(respond));
  respond(auth_error(errors::kAuthNotFound));
}

std::string AuthService::link_base() const { return settings_.public_url; }

// Only formats and signs: the session must already be recorded by the SQL call that ran before.
// refresh_token is the plain value whose digest that call received, and session_id goes into the
// claims so that session_claims can read it back later.
json AuthService::issue_session(const json& user_row, const std::string& session_id,
                                const std::string& refresh_token) const {
  // The clock is read once so that all the times agree: with now at 1000, iat is 1000 and both exp
  // and expires_at are 4600.
  auto now = clock_();
  auto user = user_json(user_row);
  json claims = {{"iss", link_base() + "/auth/v1"},
                 {"sub", user["id"]},
                 {"aud", "authenticated"},
                 {"role", "authenticated"},
                 {"exp", now + kAccessTokenSeconds},
                 {"iat", now},
                 {"email", user["email"]},
                 {"phone", ""},
                 {"app_metadata", user["app_metadata"]},
                 {"user_metadata", user["user_metadata"]},
                 {"aal", "aal1"},
                 {"amr", json::array({{{"method", "otp"}, {"timestamp", now}}})},
                 {"session_id", session_id},
                 {"is_anonymous", false}};
  return {{"access_token", sign_jwt(claims, settings_.jwt_secret)},
          {"token_type", "bearer"},
          {"expires_in", kAccessTokenSeconds},
          {"expires_at", now + kAccessTokenSeconds},
          {"refresh_token", refresh_token},
          {"user", std::move(user)}};
}

// Creates a link token and a code for the same request, has their digests stored, and mails the
// plain values once the database has answered without a refusal. Input errors are answered before
// anything is generated or stored.
void AuthService::request_otp(const HttpRequest& request, Respond respond) {
  auto body = json_body(request);
  if (!body) return respond(auth_error(body.error()));
  auto email = normalized_email(string_field(*body, "email"));
  if (email.empty()) {
    return respond(auth_error(errors::kValidationFailed, "An email address is required to sign in"));
  }
  if (!is_valid_email(email)) {
    return respond(auth_error(errors::kValidationFailed, "Unable to validate email address: invalid format"));
  }
  // Read as raw json so that a value of another type does not throw. Only a literal false turns
  // sign-up off; null, "false" in quotes or a missing field all count as true.
  auto create_user = body->value("create_user", json(true));
  auto redirect = safe_redirect(query_param(request, "redirect_to"), settings_);
  auto link_token = random_token(32);
  auto code = random_six_digit_code();

  Statement statement{"select auth.localcloud_request_otp($1, $2, $3, $4, $5::boolean)::text",
                      {email, link_hash(link_token, settings_.jwt_secret),
                       code_hash(email, code, settings_.jwt_secret), redirect,
                       create_user.is_boolean() && !create_user.get<bool>() ? "false" : "true"}};
  database_.run({std::move(statement)}, [this, email, redirect, link_token, code,
                                         respond = std::move(respond)](Result<std::vector<QueryResult>> result) {
    if (!result) return respond(database_failure(result.error()));
    // A null result becomes an empty outcome. Whatever is not one of the two refusals below goes
    // on to the mail, so a new kind of refusal in the SQL function needs its own branch here.
    auto outcome = parse_json_text(result->front().rows.at(0).at(0)).value_or(json::object());
    auto kind = outcome.value("outcome", "");
    if (kind == "rate_limited") {
      auto seconds = outcome.value("seconds", 60);
      return respond(auth_error(errors::kEmailRateLimit, "For security purposes, you can only request this after " +
                                                             std::to_string(seconds) + " seconds."));
    }
    if (kind == "signups_disabled") return respond(auth_error(errors::kOtpDisabled));
    // The redirect is encoded because it may hold its own "?" and "&", which would otherwise be
    // read as parameters of the verify link.
    auto link = link_base() + "/auth/v1/verify?token=" + link_token +
                "&type=magiclink&redirect_to=" + form_encode(redirect);
    outbox_.send(email, "Your Kinloom sign-in link",
                 "Follow this link to sign in to Kinloom:\n" + link + "\n\nOr enter this code: " + code +
                     "\n\nThe link and the code work once, within one hour. If you did not ask to sign in, "
                     "ignore this mail.",
                 std::nullopt);
    // The reply carries neither the token nor the code; those leave only by mail.
    respond(json_response(200, json::object()));
  });
}

// Opened from the mail, so every outcome is a redirect and not a JSON error. The fallback comes
// from the query because the stored address is known only after the token has been redeemed.
void AuthService::verify_link(const HttpRequest& request, Respond respond) {
  auto fallback = safe_redirect(query_param(request, "redirect_to"), settings_);
  auto token = query_param(request, "token").value_or("");
  if (token.empty()) return respond(link_error(fallback));
  // Made before the query because its digest is passed in the same call that redeems the link. If
  // redeeming fails, this value is simply dropped.
  auto refresh_token = random_token(24);
  // The arguments take the same order as in verify_code. The third and fifth, the email and the
  // client there, are null for a link.
  Statement statement{"select auth.localcloud_redeem_token($1, 'link', null, $2, null)::text",
                      {link_hash(token, settings_.jwt_secret), refresh_hash(refresh_token, settings_.jwt_secret)}};
  database_.run({std::move(statement)}, [this, fallback, refresh_token,
                                         respond = std::move(respond)](Result<std::vector<QueryResult>> result) {
    if (!result) return respond(link_error(fallback));
    auto redeemed = parse_json_text(result->front().rows.at(0).at(0));
    if (!redeemed) return respond(link_error(fallback));
    auto session = issue_session((*redeemed)["user"], redeemed->value("session_id", ""), refresh_token);
    // The address checked when the link was made, so an edited link cannot redirect elsewhere.
    auto redirect = safe_redirect(redeemed->value("redirect_to", ""), settings_);
    // Browsers do not send the fragment to the server, so the tokens reach the page's script
    // without appearing in the request for that page.
    respond(see_other(redirect + "#access_token=" + session["access_token"].get<std::string>() +
                      "&expires_at=" + std::to_string(session["expires_at"].get<std::int64_t>()) +
                      "&expires_in=" + std::to_string(kAccessTokenSeconds) + "&refresh_token=" + refresh_token +
                      "&token_type=bearer&type=" + (redeemed->value("is_new", false) ? "signup" : "magiclink")));
  });
}

// Takes either a token_hash or an email with its code and, unlike verify_link, answers with the
// session as JSON. If token_hash is present, the email and token fields are ignored.
void AuthService::verify_code(const HttpRequest& request, Respond respond) {
  auto body = json_body(request);
  if (!body) return respond(auth_error(body.error()));
  auto type = string_field(*body, "type");
  if (type != "email" && type != "magiclink" && type != "signup") {
    return respond(auth_error(errors::kValidationFailed, "Verify requires type email, magiclink or signup"));
  }
  auto refresh_token = random_token(24);
  Statement statement{"select auth.localcloud_redeem_token($1, $2, $3, $4, $5)::text", {}};
  // Despite its name, the field is digested here just as request_otp digests the link token, so it
  // matches only when it holds the plain token from the link.
  if (auto token_hash = string_field(*body, "token_hash"); !token_hash.empty()) {
    statement.params = {link_hash(token_hash, settings_.jwt_secret), "link", std::nullopt,
                        refresh_hash(refresh_token, settings_.jwt_secret), std::nullopt};
  } else {
    auto email = normalized_email(string_field(*body, "email"));
    auto code = string_field(*body, "token");
    if (email.empty() || code.empty()) {
      return respond(auth_error(errors::kValidationFailed, "Verify requires an email and a token"));
    }
    // The email is passed next to the digest that contains it, so the SQL function knows the
    // address even when the code is wrong and the digest matches nothing.
    statement.params = {code_hash(email, code, settings_.jwt_secret), "code", email,
                        refresh_hash(refresh_token, settings_.jwt_secret), request.client};
  }
  database_.run({std::move(statement)}, [this, refresh_token,
                                         respond = std::move(respond)](Result<std::vector<QueryResult>> result) {
    if (!result) return respond(database_failure(result.error()));
    auto redeemed = parse_json_text(result->front().rows.at(0).at(0));
    if (!redeemed) return respond(auth_error(errors::kOtpExpired));
    respond(json_response(200, issue_session((*redeemed)["user"], redeemed->value("session_id", ""), refresh_token)));
  });
}

// The grant type is read from the query string and the token from the body. A missing grant_type
// compares unequal too and is refused in the same way as a wrong one.
void AuthService::refresh(const HttpRequest& request, Respond respond) {
  if (query_param(request, "grant_type") != std::optional<std::string>("refresh_token")) {
    return respond(auth_error(errors::kUnsupportedGrantType));
  }
  auto body = json_body(request);
  if (!body) return respond(auth_error(body.error()));
  auto old_token = string_field(*body, "refresh_token");
  if (old_token.empty()) return respond(auth_error(errors::kValidationFailed, "A refresh_token is required"));
  // The old and new digests go to the database in one statement, so the exchange is a single
  // transaction. The client sees the new token only after that has succeeded.
  auto new_token = random_token(24);
  Statement statement{"select auth.localcloud_refresh($1, $2)::text",
                      {refresh_hash(old_token, settings_.jwt_secret), refresh_hash(new_token, settings_.jwt_secret)}};
  database_.run({std::move(statement)}, [this, new_token,
                                         respond = std::move(respond)](Result<std::vector<QueryResult>> result) {
    if (!result) return respond(database_failure(result.error()));
    auto refreshed = parse_json_text(result->front().rows.at(0).at(0));
    if (!refreshed) {
      return respond(auth_error(errors::kRefreshTokenNotFound));
    }
    respond(json_response(200, issue_session((*refreshed)["user"], refreshed->value("session_id", ""), new_token)));
  });
}

namespace {

// Both fields are non-empty once session_claims returns them. They are still plain text; the casts
// in the SQL turn them into uuids.
struct SessionClaims {
  std::string user_id;
  std::string session_id;
};

// The user and session of an access token we issued, or the response GoTrue gives instead.
std::variant<SessionClaims, HttpResponse> session_claims(const HttpRequest& request, const Settings& settings,
                                                         std::int64_t now) {
  auto token = bearer_token(request);
  if (!token) return auth_error(errors::kNoAuthorization);
  auto claims = verify_jwt(*token, settings.jwt_secret, now);
  if (!claims) return auth_error(errors::kBadJwt, "invalid JWT: " + claims.error().message);
  // The default json() and the is_string test let a claim of another type become an empty string,
  // which is refused below, where a direct conversion would throw.
  auto user_id = claims->value("sub", json()).is_string() ? (*claims)["sub"].get<std::string>() : "";
  auto session_id = claims->value("session_id", json()).is_string() ? (*claims)["session_id"].get<std::string>() : "";
  // A good signature is not enough: a token with another role, or without a user or session, is
  // refused here.
  if (claims->value("role", "") != "authenticated" || user_id.empty() || session_id.empty()) {
    return auth_error(errors::kBadJwt, "invalid JWT: not a user's access token");
  }
  return SessionClaims{user_id, session_id};
}

}  // namespace

// The join on auth.sessions ties the answer to a live session. After a logout ten minutes into a
// token's hour, the token still verifies, but no row is found and the reply is kSessionNotFound.
void AuthService::current_user(const HttpRequest& request, Respond respond) {
  auto claims = session_claims(request, settings_, clock_());
  if (auto* refusal = std::get_if<HttpResponse>(&claims)) return respond(std::move(*refusal));
  const auto& session = std::get<SessionClaims>(claims);
  Statement statement{"select to_jsonb(u)::text from auth.users u join auth.sessions s on s.user_id = u.id "
                      "where s.id = $1::uuid and u.id = $2::uuid",
                      {session.session_id, session.user_id}};
  database_.run({std::move(statement)}, [respond = std::move(respond)](Result<std::vector<QueryResult>> result) {
    if (!result) return respond(database_failure(result.error()));
    const auto& rows = result->front().rows;
    auto row = rows.empty() ? std::nullopt : parse_json_text(rows.front().at(0));
    if (!row) {
      return respond(auth_error(errors::kSessionNotFound));
    }
    respond(json_response(200, user_json(*row)));
  });
}

// Deletes session rows; the access token itself is not changed. Without a scope all of the user's
// sessions end. A delete that matches no row still gives no_content, so repeating a logout is no
// error.
void AuthService::logout(const HttpRequest& request, Respond respond) {
  auto claims = session_claims(request, settings_, clock_());
  if (auto* refusal = std::get_if<HttpResponse>(&claims)) return respond(std::move(*refusal));
  const auto& session = std::get<SessionClaims>(claims);
  auto scope = query_param(request, "scope").value_or("global");
  std::string sql;
  if (scope == "global") {
    // The test on $2 is true for every call made here. It is there because PostgreSQL rejects a
    // call that supplies two parameters to a statement using one, and all three scopes share the
    // same parameter list.
    sql = "delete from auth.sessions where user_id = $1::uuid and $2::uuid is not null";
  } else if (scope == "local") {
    sql = "delete from auth.sessions where id = $2::uuid and user_id = $1::uuid";
  } else if (scope == "others") {
    sql = "delete from auth.sessions where user_id = $1::uuid and id <> $2::uuid";
  } else {
    return respond(auth_error(errors::kValidationFailed, "scope must be global, local or others"));
  }
  database_.run({Statement{std::move(sql), {session.user_id, session.session_id}}},
                [respond = std::move(respond)](Result<std::vector<QueryResult>> result) {
                  if (!result) return respond(database_failure(result.error()));
                  respond(no_content());
                });
}
