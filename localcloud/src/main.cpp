// localcloud: a local stand-in for the hosted cloud that the unmodified supabase-js client works
// against. Settings come from the environment (settings.h). Prints one line,
// "localcloud listening on http://127.0.0.1:<port>", once it accepts connections.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "auth_service.h"
#include "database.h"
#include "functions_proxy.h"
#include "http_listener.h"
#include "http_session.h"
#include "identity.h"
#include "jwt.h"
#include "mail_outbox.h"
#include "rest_service.h"
#include "router.h"
#include "settings.h"

#include "realtime_hub.h"

namespace {

std::optional<std::string> environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The API keys: long-lived tokens for the anon and service_role roles, signed with the secret.
void print_keys(const Settings& settings) {
  constexpr std::int64_t kTenYears = 10LL * 365 * 24 * 3600;
  auto now = unix_now();
  for (const char* role : {"anon", "service_role"}) {
    nlohmann::json claims = {{"iss", "localcloud"}, {"role", role}, {"iat", now}, {"exp", now + kTenYears}};
    std::cout << role << "=" << sign_jwt(claims, settings.jwt_secret) << "\n";
  }
}

int serve(Settings settings) {
  boost::asio::io_context io;
  HttpListener listener(io, {boost::asio::ip::make_address(settings.bind_address), settings.port},
                        connection_cap(settings.max_connections));
  if (settings.public_url.empty()) settings.public_url = "http://127.0.0.1:" + std::to_string(listener.port());

  Database database(io, settings.database);
  MailOutbox outbox(settings);
  AuthService auth(database, outbox, settings, unix_now);
  RestService rest(io, database, settings, unix_now);
  FunctionsProxy functions(io, settings);
  Router router(auth, rest, functions, outbox);
  // Realtime reads changed rows back on connections of its own, so a burst of changes with many
  // subscribers queues behind itself rather than in front of table requests.
  Database realtime_database(io, settings.database, 2);
  RealtimeHub hub(io, realtime_database, settings);
  RealtimeHub* realtime = &hub;
  HttpSessions sessions(router, realtime, allowed_hosts(listener.port(), settings.public_url),
                        [&settings](std::string_view authorization) {
                          constexpr std::string_view kBearer = "Bearer ";
                          if (!authorization.starts_with(kBearer)) return false;
                          auto token = authorization.substr(kBearer.size());
                          auto claims = verify_jwt(token, settings.jwt_secret, unix_now());
                          return claims && claims->value("role", "") == "authenticated";
                        });

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& error, int) {
    if (error) return;
    listener.stop();
    sessions.close_all();
    hub.stop();
    io.stop();
  });

  // Without the database the server still starts; the catalogue is read again on first use.
  rest.load_catalogue([&](const std::optional<Error>&) {
    hub.start();
    listener.start([&](boost::asio::ip::tcp::socket socket,
                       ConnectionSlot slot) { sessions.serve(std::move(socket), std::move(slot)); },
                   [&] { return sessions.drop_oldest_unfinished(std::nullopt); });
    std::cout << "localcloud listening on http://127.0.0.1:" << listener.port() << std::endl;
  });
  // A handler that throws must cost one request, not the server.
  while (true) {
    try {
      io.run();
      break;
    } catch (const std::exception& error) {
      std::cerr << "localcloud: request failed: " << error.what() << "\n";
    }
  }
  database.stop();
  realtime_database.stop();
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  auto settings = Settings::from_environment(environment);
  if (!settings) {
    std::cerr << "localcloud: " << settings.error().message << "\n";
    return 2;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--print-keys") {
    print_keys(*settings);
    return EXIT_SUCCESS;
  }
  try {
    return serve(std::move(*settings));
  } catch (const std::exception& error) {
    std::cerr << "localcloud: " << error.what() << "\n";
    return 1;
  }
}
