/*
 * Drives MailOutbox through handle, as an HTTP caller would, and checks statuses, stored mails and
 * the rendered page. One test follows a mail from sending to reading, one runs through refused
 * requests and ends by checking that none was stored, and one tries addresses directly.
 */
#include "mail_outbox.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings.h"

namespace {

// Marked as loopback so that a request reaches the key check. The route is chosen by the subpath
// given to handle, not by `path`.
HttpRequest send_request(std::string authorization, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.path = "/_dev/mail/send";
  request.headers["authorization"] = std::move(authorization);
  request.body = std::move(body);
  request.from_loopback = true;
  return request;
}

TEST(MailOutbox, SendsWithTheKeyAndListsOnLoopbackOnly) {
  Settings settings;
  settings.mail_key = "the-mail-key";
  settings.dev_key = "the-outbox-key";
  MailOutbox outbox(settings);

  auto sent = outbox.handle(send_request("Bearer the-mail-key",
                                         R"({"to":"ann@example.com","subject":"Hi <b>","text":"Welcome"})"),
                            "/send");
  EXPECT_EQ(sent.status, 200u);

  HttpRequest list;
  list.method = "GET";
  list.from_loopback = true;
  // The outbox holds sign-in codes: it opens only with its key, never with the sending key.
  for (const char* authorization : {"", "Bearer the-mail-key", "Bearer the-outbox-kex", "the-outbox-key"}) {
    // No key, the sending key, a key of the right length with its last letter wrong, and the right
    // key without "Bearer ".
    list.headers["authorization"] = authorization;
    EXPECT_EQ(outbox.handle(list, "").status, 401u) << authorization;
    EXPECT_EQ(outbox.handle(list, ".html").status, 401u) << authorization;
  }
  // With the header gone, only the query can open the page.
  list.headers.clear();
  list.query = "key=the-outbox-key";  // as a person's browser opens the page
  EXPECT_EQ(outbox.handle(list, ".html").status, 200u);
  list.query.clear();
  list.headers["authorization"] = "Bearer the-outbox-key";
  auto listed = nlohmann::json::parse(outbox.handle(list, "").body);
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["to"], "ann@example.com");
  EXPECT_EQ(listed[0]["subject"], "Hi <b>");
  // The mail was sent without "html", which the list reports as null.
  EXPECT_TRUE(listed[0]["html"].is_null());
  // The subject was sent with a tag in it, so finding the escaped form shows the page does not
  // pass it through.
  EXPECT_NE(outbox.handle(list, ".html").body.find("Hi &lt;b&gt;"), std::string::npos);

  // The right key is still in the header, so the 403 can come only from the loopback check.
  list.from_loopback = false;
  EXPECT_EQ(outbox.handle(list, "").status, 403u);
}

TEST(MailOutbox, RefusesBadKeysAndBadMail) {
  Settings settings;
  settings.mail_key = "the-mail-key";
  MailOutbox outbox(settings);
  const std::string good = R"({"to":"ann@example.com","subject":"s","text":"t"})";
  // Each case differs from a good request in one respect. "key as prefix" catches a comparison
  // that stops at the end of the expected key. In "header injection" the raw string holds a JSON
  // escape, which the parser turns into a real line break before the address is checked.
  const struct {
    const char* name;
    HttpRequest request;
    unsigned status;
  } cases[] = {
      {"no key", send_request("", good), 401},
      {"wrong key", send_request("Bearer the-mail-kex", good), 401},
      {"key as prefix", send_request("Bearer the-mail-key-and-more", good), 401},
      {"not JSON", send_request("Bearer the-mail-key", "{"), 400},
      {"two recipients",
       send_request("Bearer the-mail-key", R"({"to":"a@example.com, b@example.com","subject":"s","text":"t"})"), 400},
      {"header injection",
       send_request("Bearer the-mail-key", R"({"to":"a@example.com\nBcc: b@example.com","subject":"s","text":"t"})"),
       400},
      {"no subject", send_request("Bearer the-mail-key", R"({"to":"a@example.com","text":"t"})"), 400},
      {"html not text",
       send_request("Bearer the-mail-key", R"({"to":"a@example.com","subject":"s","text":"t","html":1})"), 400},
  };
  for (const auto& c : cases) EXPECT_EQ(outbox.handle(c.request, "/send").status, c.status) << c.name;
  // A refusal must also leave nothing behind, which a status alone would not show.
  EXPECT_TRUE(outbox.mails().empty());

  Settings keyless;
  MailOutbox closed(keyless);
  // The token after "Bearer " is empty and so equals the unset key; only the test for an empty key
  // refuses it. The read below does the same through the query.
  EXPECT_EQ(closed.handle(send_request("Bearer ", good), "/send").status, 401u);
  HttpRequest read;
  read.method = "GET";
  read.from_loopback = true;
  read.query = "key=";
  EXPECT_EQ(closed.handle(read, "").status, 401u);  // no key set: the outbox stays shut
}

TEST(EmailAddress, OneAddressWithADomain) {
  for (const char* good : {"ann@example.com", "a.b+c@sub.example.org"}) EXPECT_TRUE(is_valid_email(good)) << good;
  // Covers a missing or doubled '@', an empty side, a domain with no dot or one at its edge, a
  // space, and a display name around the address.
  for (const char* bad : {"", "ann", "@example.com", "ann@", "ann@example", "ann@@example.com", "a b@example.com",
                          "Ann <ann@example.com>", "ann@.example.com", "ann@example.com."}) {
    EXPECT_FALSE(is_valid_email(bad)) << bad;
  }
}

}  // namespace
