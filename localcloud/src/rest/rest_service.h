#pragma once
// /rest/v1/<table>: runs the translated table request under the caller's role, claims and request
// headers, and shapes the answer as PostgREST does.

#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http_types.h"
#include "rate_window.h"
#include "rest_request.h"

namespace boost::asio {
class io_context;
}
class Database;
struct Settings;

class RestService {
 public:
  static constexpr std::size_t kLookupsPerClientPerHour = 30;
  // Bodies larger than this are translated on a thread of their own rather than the I/O thread, so
  // that a large write does not hold up every other client's request.
  static constexpr std::size_t kTranslateInlineBytes = 64 * 1024;

  // `io` is where answers are made: the I/O thread that serves the requests.
  RestService(boost::asio::io_context& io, Database& database, const Settings& settings,
              std::function<std::int64_t()> clock);

  // Reads the catalogue of public tables and functions; requests naming an unknown table, column or
  // function read it again once, so those created after start are found.
  // `loaded` learns whether the database could be asked.
  void load_catalogue(std::function<void(const std::optional<Error>&)> loaded = {});

  void handle(const HttpRequest& request, std::string table, Respond respond);
  // POST /rest/v1/rpc/<function>: the function's one value as JSON, run under the caller's role.
  void call(const HttpRequest& request, const std::string& function, Respond respond);

 private:
  void run(const HttpRequest& request, std::string table, Respond respond, bool may_reload);
  void run_translated(const HttpRequest& request, std::string table, Respond respond, bool may_reload,
                      RequestIdentity who, Result<RestQuery> query);
  void call(const HttpRequest& request, const std::string& function, Respond respond, bool may_reload);

  boost::asio::io_context& io_;
  Database& database_;
  const Settings& settings_;
  std::function<std::int64_t()> clock_;
  // Replaced whole when reloaded, so a translation under way keeps the one it started with.
  std::shared_ptr<const Catalogue> catalogue_ = std::make_shared<const Catalogue>();
  FunctionCatalogue functions_;
  // Invite-code look-ups per client address, beside the database's per-account count of wrong ones:
  // many free accounts from one address share this.
  RateWindow lookups_{kLookupsPerClientPerHour, 3600};
  // Last, so that it finishes its work before the rest goes.
  boost::asio::thread_pool translator_{1};
};

// PostgREST's HTTP status for a failed statement: 23505 → 409, 42501 → 401 for anon and 403
// otherwise, 22P02 and other data errors → 400, and so on.
unsigned status_for_sqlstate(const std::string& sqlstate, bool anonymous);
