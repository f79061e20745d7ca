#pragma once
// /auth/v1: sign-in by e-mail (a link and a six-digit code in one mail), the current user, refresh
// with rotation, and logout, answering as GoTrue does so that supabase-js works unchanged.
// The state lives in PostgreSQL (localcloud/sql/auth_state.sql).

#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http_types.h"

class Database;
class MailOutbox;
struct Settings;

class AuthService {
 public:
  static constexpr std::int64_t kAccessTokenSeconds = 3600;

  AuthService(Database& database, MailOutbox& outbox, const Settings& settings,
              std::function<std::int64_t()> clock);

  // `subpath` is what follows /auth/v1, e.g. "/otp".
  void handle(const HttpRequest& request, std::string_view subpath, Respond respond);

 private:
  void request_otp(const HttpRequest& request, Respond respond);
  void verify_link(const HttpRequest& request, Respond respond);
  void verify_code(const HttpRequest& request, Respond respond);
  void refresh(const HttpRequest& request, Respond respond);
  void current_user(const HttpRequest& request, Respond respond);
  void logout(const HttpRequest& request, Respond respond);

  // The session JSON for a redeemed sign-in or a refresh: {access_token, …, refresh_token, user}.
  nlohmann::json issue_session(const nlohmann::json& user_row, const std::string& session_id,
                               const std::string& refresh_token) const;
  std::string link_base() const;

  Database& database_;
  MailOutbox& outbox_;
  const Settings& settings_;
  std::function<std::int64_t()> clock_;
};

// GoTrue's user object from a row of auth.users as JSON.
nlohmann::json user_json(const nlohmann::json& user_row);
