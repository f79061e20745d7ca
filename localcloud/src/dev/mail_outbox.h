#pragma once
// The development mail outbox: every mail localcloud or an edge function sends is kept here and
// printed to standard output instead of being delivered. Served on loopback only, without CORS
// headers, and read only with the outbox key (Authorization: Bearer <key>, or ?key=<key>):
//   GET  /_dev/mail        JSON array of {id, to, subject, text, html, sent_at}
//   GET  /_dev/mail.html   the same as a plain page for people
//   POST /_dev/mail/send   {to, subject, text, html?} with Authorization: Bearer <mail key>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http_types.h"

struct Settings;

struct Mail {
  std::uint64_t id = 0;
  std::string to;
  std::string subject;
  std::string text;
  std::optional<std::string> html;
  std::string sent_at;  // ISO 8601, UTC
};

class MailOutbox {
 public:
  explicit MailOutbox(const Settings& settings);

  // Keeps the mail and prints it; returns its id.
  std::uint64_t send(std::string to, std::string subject, std::string text, std::optional<std::string> html);
  const std::vector<Mail>& mails() const { return mails_; }

  // The /_dev/mail routes; `subpath` is what follows /_dev/mail.
  HttpResponse handle(const HttpRequest& request, std::string_view subpath);

 private:
  HttpResponse handle_send(const HttpRequest& request);
  bool may_read(const HttpRequest& request) const;

  const Settings& settings_;
  std::vector<Mail> mails_;
};

bool is_valid_email(std::string_view address);
