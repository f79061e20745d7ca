#pragma once
// Dispatches a request by its path prefix to the service that answers it. CORS preflights are
// answered here for every path; the CORS headers themselves are added by the HTTP session.

#include "http_types.h"

class AuthService;
class RestService;
class FunctionsProxy;
class MailOutbox;

class Router {
 public:
  Router(AuthService& auth, RestService& rest, FunctionsProxy& functions, MailOutbox& outbox);
  void handle(const HttpRequest& request, Respond respond);

 private:
  AuthService& auth_;
  RestService& rest_;
  FunctionsProxy& functions_;
  MailOutbox& outbox_;
};
