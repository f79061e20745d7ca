/*
 * Runs each list of SQL statements as one transaction, using blocking libpq calls on a pool of
 * worker threads. The outcome is posted to the io_context, so callbacks run there and not on a
 * worker. A worker takes an idle connection or opens one, and returns it only when it is healthy
 * and outside a transaction. Given an identity, the transaction first takes on that role and its
 * request settings; without one it keeps the connection's own role.
 */
#include "database.h"

#include <libpq-fe.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <mutex>

#include "errors.h"

namespace {

// PQconnectdb returns an object even when connecting fails, and that object must be passed to
// PQfinish as well.
struct ConnectionCloser {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultClearer>;

// The text belongs to the result and goes away with PQclear, so it is copied.
std::optional<std::string> field(const PGresult* result, int code) {
  const char* value = PQresultErrorField(result, code);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A null result has no fields to read, so the message comes from the connection and the error
// becomes kDatabaseUnavailable. Otherwise the server's own SQLSTATE is kept, with "XX000",
// PostgreSQL's internal error, when there is none.
Error statement_error(const PGresult* result, PGconn* connection) {
  if (result == nullptr) return errors::kDatabaseUnavailable.with_message(PQerrorMessage(connection));
  return Error{500, field(result, PG_DIAG_SQLSTATE).value_or("XX000"),
               field(result, PG_DIAG_MESSAGE_PRIMARY).value_or(PQresultErrorMessage(result)),
               field(result, PG_DIAG_MESSAGE_DETAIL), field(result, PG_DIAG_MESSAGE_HINT)};
}

// Parameters travel as text, with a null pointer for SQL NULL. The pointers borrow from
// statement.params, which must stay unchanged during the call. No types are given, so the server
// infers them or follows casts such as $1::uuid.
Result<QueryResult> execute(PGconn* connection, const Statement& statement) {
  std::vector<const char*> values;
  values.reserve(statement.params.size());
  for (const auto& param : statement.params) values.push_back(param ? param->c_str() : nullptr);
  PgResult result(PQexecParams(connection, statement.sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0));
  auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return statement_error(result.get(), connection);

  QueryResult out;
  int columns = PQnfields(result.get());
  for (int c = 0; c < columns; ++c) out.columns.emplace_back(PQfname(result.get(), c));
  int rows = PQntuples(result.get());
  out.rows.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    auto& row = out.rows.emplace_back();
    for (int c = 0; c < columns; ++c) {
      // PQgetvalue gives an empty string for NULL too, so only this test keeps the two apart.
      if (PQgetisnull(result.get(), r, c)) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                     static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
      }
    }
  }
  // The count is an empty string for commands that have none, and std::stoul would throw on it. A
  // delete of three rows gives "3".
  const char* affected = PQcmdTuples(result.get());
  if (affected != nullptr && *affected != '\0') out.affected = std::stoul(affected);
  return out;
}

// Header values are bytes from the client and need not be UTF-8; replace rather than throw.
std::string as_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// idle is shared by the workers and guarded by idle_mutex. A connection is opened only when none
// is idle and each worker uses one at a time, so the pool size also limits the open connections.
struct Database::Impl {
  boost::asio::io_context& io;
  std::string conninfo;
  boost::asio::thread_pool workers;
  std::mutex idle_mutex;
  std::vector<Connection> idle;
  std::atomic<bool> stopped{false};

  Impl(boost::asio::io_context& context, std::string info, std::size_t connections)
      : io(context), conninfo(std::move(info)), workers(connections) {}

  // Broken idle connections are closed as they are popped. The lock ends before PQconnectdb, which
  // can block for long and would hold up the other workers.
  Result<Connection> acquire() {
    {
      std::lock_guard lock(idle_mutex);
      while (!idle.empty()) {
        Connection connection = std::move(idle.back());
        idle.pop_back();
        if (PQstatus(connection.get()) == CONNECTION_OK) return connection;
      }
    }
    Connection connection(PQconnectdb(conninfo.c_str()));
    if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
      return errors::kDatabaseUnavailable.error(
          connection ? std::optional<std::string>(PQerrorMessage(connection.get())) : std::nullopt);
    }
    return connection;
  }

  // Returning early destroys the connection and so closes it. One left inside a transaction would
  // hand its role and settings to the next request.
  void release(Connection connection) {
    if (PQstatus(connection.get()) != CONNECTION_OK || PQtransactionStatus(connection.get()) != PQTRANS_IDLE) return;
    std::lock_guard lock(idle_mutex);
    idle.push_back(std::move(connection));
  }

  Result<std::vector<QueryResult>> transaction(const std::optional<RequestIdentity>& who,
                                               const std::vector<Statement>& statements) {
    auto connection = acquire();
    if (!connection) return connection.error();
    PGconn* pg = connection->get();
    // The error is built before this runs, since the rollback command would overwrite the
    // connection's message. The connection is moved away here, so callers must return at once.
    auto rollback = [&](Error error) -> Result<std::vector<QueryResult>> {
      PgResult(PQexec(pg, "rollback"));
      release(std::move(*connection));
      return error;
    };

    PgResult begin(PQexec(pg, "begin"));
    if (!begin || PQresultStatus(begin.get()) != PGRES_COMMAND_OK) return rollback(statement_error(begin.get(), pg));
    // The third argument true makes each setting last only for this transaction, so commit or
    // rollback restores the connection before it is reused.
    if (who) {
      // The session is looked up while still authenticator, in the same round trip as the switch.
      auto setup = execute(pg, Statement{
          "select $4::uuid is null or exists (select 1 from auth.sessions where id = $4::uuid), "
          "set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
          "set_config('request.headers', $3, true)",
          {who->role, as_json_text(who->claims), who->headers.is_null() ? "{}" : as_json_text(who->headers),
           who->session_id}});
      if (!setup) return rollback(setup.error());
      // The first column is "t" when there is no session id or the session still exists. A token
      // whose session was deleted is refused here, before any statement runs.
      if (setup->rows.empty() || setup->rows.front().front() != std::optional<std::string>("t")) {
        return rollback(errors::kInvalidJwt.error("The session has ended"));
      }
    }
    std::vector<QueryResult> results;
    for (const auto& statement : statements) {
      auto result = execute(pg, statement);
      if (!result) return rollback(result.error());
      // verify runs on the worker before the commit, so it can reject a statement that succeeded
      // and have the whole list undone.
      if (statement.verify) {
        if (auto refusal = statement.verify(*result)) return rollback(std::move(*refusal));
      }
      results.push_back(std::move(*result));
    }
    PgResult commit(PQexec(pg, "commit"));
    if (!commit || PQresultStatus(commit.get()) != PGRES_COMMAND_OK) return rollback(statement_error(commit.get(), pg));
    release(std::move(*connection));
    return results;
  }

  // done goes through io even when stopped, so it is not called from inside submit. The arguments
  // are moved into the job because the caller returns before it runs.
  void submit(std::optional<RequestIdentity> who, std::vector<Statement> statements, TransactionDone done) {
    if (stopped) {
      boost::asio::post(io, [done = std::move(done)] {
        done(errors::kDatabaseUnavailable.with_message("The server is shutting down"));
      });
      return;
    }
    boost::asio::post(workers, [this, who = std::move(who), statements = std::move(statements),
                                done = std::move(done)]() mutable {
      auto result = transaction(who, statements);
      boost::asio::post(io, [done = std::move(done), result = std::move(result)]() mutable {
        done(std::move(result));
      });
    });
  }
};

Database::Database(boost::asio::io_context& io, std::string conninfo, std::size_t connections)
    : impl_(std::make_unique<Impl>(io, std::move(conninfo), connections)) {}

// Queued jobs use Impl, so the workers must finish before impl_ is destroyed.
Database::~Database() { stop(); }

const std::string& Database::conninfo() const { return impl_->conninfo; }

void Database::run_as(const RequestIdentity& who, std::string sql, Params params, QueryDone done) {
  std::vector<Statement> statements;
  statements.push_back(Statement{std::move(sql), std::move(params)});
  // One statement gives exactly one result on success, so front() exists.
  run_as(who, std::move(statements), [done = std::move(done)](Result<std::vector<QueryResult>> results) {
    if (!results) return done(results.error());
    done(std::move(results->front()));
  });
}

void Database::run_as(const RequestIdentity& who, std::vector<Statement> statements, TransactionDone done) {
  impl_->submit(who, std::move(statements), std::move(done));
}

void Database::run(std::vector<Statement> statements, TransactionDone done) {
  impl_->submit(std::nullopt, std::move(statements), std::move(done));
}

// exchange lets only the first call join, so the destructor may follow an explicit stop. join
// waits for jobs already queued; their callbacks still need io to be running.
void Database::stop() {
  if (impl_->stopped.exchange(true)) return;
  impl_->workers.join();
}
