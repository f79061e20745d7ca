/*
 * Keeps development mails in memory, prints them and serves them over HTTP. MailOutbox::handle
 * turns away callers that are not on loopback, then picks the route: sending goes through
 * handle_send, which checks the mail key and the fields before it calls send, while the JSON list
 * and the HTML page first need may_read to accept the outbox key. All routes share mails_, which
 * only grows, so ids and order follow from it.
 */
#include "mail_outbox.h"

#include <openssl/crypto.h>

#include <chrono>
#include <ctime>
#include <iostream>

#include <nlohmann/json.hpp>

#include "errors.h"
#include "json_limits.h"
#include "responses.h"
#include "settings.h"

namespace {

// Whole seconds in UTC; the text takes 20 characters and a terminator, which fits the buffer.
std::string utc_now_iso() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Each input character is looked at once and the output is not scanned again, so the '&' of an
// entity just written is not escaped twice: "a<b" becomes "a&lt;b".
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A mail without HTML gets an explicit null, so each object has the same keys.
nlohmann::json mail_json(const Mail& mail) {
  return {{"id", mail.id},           {"to", mail.to},
          {"subject", mail.subject}, {"text", mail.text},
          {"html", mail.html ? nlohmann::json(*mail.html) : nlohmann::json(nullptr)},
          {"sent_at", mail.sent_at}};
}

HttpResponse invalid_mail(std::string message) {
  return plain_error(errors::kInvalidMail.with_message(std::move(message)));
}

// The sizes must match before the bytes are compared, or CRYPTO_memcmp would read past the shorter
// text. Its running time does not depend on where the bytes differ. Two empty texts count as
// equal, so callers must refuse an empty configured key first.
bool same_secret(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace

// Checks the shape of one bare address, not whether it exists: one '@' with something before it,
// and a domain with a dot that is neither first nor last.
bool is_valid_email(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  auto at = address.find('@');
  if (at == 0 || at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
  auto domain = address.substr(at + 1);
  if (domain.size() < 3 || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
      domain.back() == '.') {
    return false;
  }
  // As unsigned char, bytes above 0x7f pass; as negative chars they would fall under `c <= ' '`
  // and be refused. That comparison also catches line breaks and tabs, and ',' and ';' keep out
  // lists of recipients.
  for (unsigned char c : address) {
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '\\') return false;
  }
  return true;
}

// Only a reference is kept, so the settings must outlive the outbox.
MailOutbox::MailOutbox(const Settings& settings) : settings_(settings) {}

std::uint64_t MailOutbox::send(std::string to, std::string subject, std::string text,
                               std::optional<std::string> html) {
  // Ids start at 1 and stay unique because no mail is ever removed; with removal, the size would
  // hand out an id twice.
  Mail mail{mails_.size() + 1, std::move(to), std::move(subject), std::move(text), std::move(html), utc_now_iso()};
  std::cout << "mail " << mail.id << " to " << mail.to << ": " << mail.subject << "\n" << mail.text << "\n"
            << std::flush;
  // Comes after the printing, since the move empties `mail`. Growing the vector may relocate it,
  // so a reference to a Mail from mails() does not survive a later send.
  mails_.push_back(std::move(mail));
  return mails_.back().id;
}

// The outbox holds sign-in codes: reading it takes the key `make cloud` prints, as a bearer token
// or, for a person's browser, as ?key=.
bool MailOutbox::may_read(const HttpRequest& request) const {
  // Without this, an empty key would match "Bearer " or "key=" with nothing behind it.
  if (settings_.dev_key.empty()) return false;
  auto authorization = request.header("authorization").value_or("");
  if (authorization.starts_with("Bearer ") && same_secret(authorization.substr(7), settings_.dev_key)) return true;
  // A wrong bearer token does not end the check; the query can still carry the right key.
  for (const auto& [name, value] : parse_query(request.query)) {
    if (name == "key" && same_secret(value, settings_.dev_key)) return true;
  }
  return false;
}

HttpResponse MailOutbox::handle(const HttpRequest& request, std::string_view subpath) {
  // Tested before any key, so even the right key gets a refusal from another machine.
  if (!request.from_loopback) return plain_error(errors::kOutboxNotLoopback.error());
  if (subpath == "/send" && request.method == "POST") return handle_send(request);
  // Covers just the two reading routes, so an unknown subpath falls through to the not-found
  // answer without needing a key.
  if ((subpath.empty() || subpath == ".html") && request.method == "GET" && !may_read(request)) {
    return plain_error(errors::kOutboxKeyRequired.error());
  }
  if (subpath.empty() && request.method == "GET") {
    auto list = nlohmann::json::array();
    for (const auto& mail : mails_) list.push_back(mail_json(mail));
    return json_response(200, list);
  }
  if (subpath == ".html" && request.method == "GET") {
    std::string page = "<!doctype html><meta charset=utf-8><title>localcloud outbox</title><h1>Outbox</h1>";
    if (mails_.empty()) page += "<p>No mail yet.</p>";
    // Newest first, while the JSON list runs oldest first.
    for (auto mail = mails_.rbegin(); mail != mails_.rend(); ++mail) {
      // The text of a mail comes from whoever sent it, so each field is escaped before it enters
      // the page. The mail's HTML part is not shown here.
      page += "<article><h2>" + escape_html(mail->subject) + "</h2><p>To " + escape_html(mail->to) + ", " +
              escape_html(mail->sent_at) + "</p><pre>" + escape_html(mail->text) + "</pre></article>";
    }
    return html_response(std::move(page));
  }
  return plain_error(errors::kOutboxNotFound.error());
}

HttpResponse MailOutbox::handle_send(const HttpRequest& request) {
  auto authorization = request.header("authorization").value_or("");
  // The key is checked before the body is parsed, so a caller without it gets the same answer
  // whatever the body holds.
  if (settings_.mail_key.empty() || !authorization.starts_with("Bearer ") ||
      !same_secret(authorization.substr(7), settings_.mail_key)) {
    return plain_error(errors::kMailKeyRequired.error());
  }
  auto body = parse_client_json(request.body);
  if (!body.is_object()) return invalid_mail("The body must be a JSON object");
  // A missing field and one of the wrong type both give nullopt. The contains test comes first
  // because operator[] on a non-const JSON object would insert the missing name.
  auto text_field = [&](const char* name) -> std::optional<std::string> {
    if (!body.contains(name) || !body[name].is_string()) return std::nullopt;
    return body[name].get<std::string>();
  };
  auto to = text_field("to");
  auto subject = text_field("subject");
  auto text = text_field("text");
  if (!to || !is_valid_email(*to)) return invalid_mail("\"to\" must be one valid e-mail address");
  // An empty subject is refused, whereas an empty text is accepted below.
  if (!subject || subject->empty()) return invalid_mail("\"subject\" is required");
  if (!text) return invalid_mail("\"text\" is required");
  // text_field would turn a number into nullopt and the mail would go out without its HTML, so a
  // wrong type is refused here. Null counts as absent.
  if (body.contains("html") && !body["html"].is_null() && !body["html"].is_string()) {
    return invalid_mail("\"html\" must be a string");
  }
  auto id = send(std::move(*to), std::move(*subject), std::move(*text), text_field("html"));
  return json_response(200, {{"id", id}});
}
