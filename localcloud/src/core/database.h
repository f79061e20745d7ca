#pragma once
// PostgreSQL access for request handlers: a small pool of libpq connections (as role
// authenticator) driven by worker threads, so slow statements never block the io_context.
// Completions are posted back to the io_context given at construction.
//
// Every call runs its statements in one transaction. `run_as` first switches to the caller's role
// and sets request.jwt.claims and request.headers for that transaction only, so row-level security
// decides what the statements may see and change. Values travel only as bound parameters.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "identity.h"
#include "result.h"

namespace boost::asio {
class io_context;
}

using Params = std::vector<std::optional<std::string>>;

struct QueryResult;

struct Statement {
  std::string sql;
  Params params;
  // Checked before the commit: an Error rolls the whole transaction back and is the outcome.
  std::function<std::optional<Error>(const QueryResult&)> verify = {};
};

// One statement's rows as PostgreSQL's text output; std::nullopt is SQL NULL.
struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::size_t affected = 0;  // rows inserted, updated or deleted
};

// A failed statement is an Error whose code is the SQLSTATE and whose message, details and hint are
// PostgreSQL's; status stays 500 for the caller to map. An unreachable database is status 503.
using QueryDone = std::function<void(Result<QueryResult>)>;
using TransactionDone = std::function<void(Result<std::vector<QueryResult>>)>;

class Database {
 public:
  Database(boost::asio::io_context& io, std::string conninfo, std::size_t connections = 4);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The libpq connection string, for a dedicated connection such as realtime's LISTEN.
  const std::string& conninfo() const;

  void run_as(const RequestIdentity& who, std::string sql, Params params, QueryDone done);
  void run_as(const RequestIdentity& who, std::vector<Statement> statements, TransactionDone done);

  // As authenticator itself: localcloud's own state, never reachable by API roles.
  void run(std::vector<Statement> statements, TransactionDone done);

  // Waits for running statements; later calls complete with an error.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
