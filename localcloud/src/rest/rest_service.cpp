/*
 * Carries a REST request from its headers to the HTTP answer. A table request is checked for
 * schema, identity and look-up rate, translated against the cached catalogue, run under the
 * caller's identity, and its single aggregate row shaped into a response; a function call takes a
 * shorter path of the same kind. An unknown name causes one reload of the catalogues and a second
 * attempt, with may_reload keeping that from repeating. Work continues in callbacks that capture
 * this, so the service has to outlive them.
 */
#include "rest_service.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "database.h"
#include "errors.h"
#include "identity.h"
#include "responses.h"

// Order matters: exact codes are tested before the two-character classes that contain them. 23505
// thus gives 409, while 23502, also in class 23, falls through to 400. A code that matches nothing
// gives 500.
unsigned status_for_sqlstate(const std::string& sqlstate, bool anonymous) {
  if (sqlstate == "42501") return anonymous ? 401 : 403;
  if (sqlstate == "23505" || sqlstate == "23503" || sqlstate == "40001") return 409;
  if (sqlstate == "42P01" || sqlstate == "42883") return 404;
  if (sqlstate == "25006") return 405;
  if (sqlstate == "P0001") return 400;
  auto starts = [&](const char* prefix) { return sqlstate.starts_with(prefix); };
  if (starts("22") || starts("23") || starts("42")) return 400;
  if (starts("08") || starts("53") || starts("57")) return 503;
  return 500;
}

namespace {

// The total of a (body, total, first) row.
std::size_t row_count(const QueryResult& result) {
  // A result without the aggregate's columns counts as no rows.
  if (result.rows.empty() || result.rows.front().size() < 2) return 0;
  return std::stoul(result.rows.front()[1].value_or("0"));
}

// Empty when there is exactly one row. None is refused just as several are, with a message such as
// "The result contains 0 rows".
std::optional<Error> single_row_refusal(std::size_t total) {
  if (total == 1) return std::nullopt;
  return errors::kNotOneRow.error("The result contains " + std::to_string(total) + " rows");
}

}  // namespace

RestService::RestService(boost::asio::io_context& io, Database& database, const Settings& settings,
                         std::function<std::int64_t()> clock)
    : io_(io), database_(database), settings_(settings), clock_(std::move(clock)) {}

void RestService::load_catalogue(std::function<void(const std::optional<Error>&)> loaded) {
  // The order of the two statements fixes which result is read as tables and which as functions
  // below.
  database_.run({Statement{kCatalogueQuery, {}}, Statement{kFunctionCatalogueQuery, {}}},
                [this, loaded = std::move(loaded)](Result<std::vector<QueryResult>> result) {
                  std::optional<Error> failure;
                  if (result) {
                    catalogue_ = std::make_shared<const Catalogue>(catalogue_from_rows(result->front()));
                    functions_ = function_catalogue_from_rows(result->at(1));
                  } else {
                    // The catalogues already held stay in use when the database could not be
                    // asked.
                    failure = result.error();
                  }
                  if (loaded) loaded(failure);
                });
}

void RestService::handle(const HttpRequest& request, std::string table, Respond respond) {
  run(request, std::move(table), std::move(respond), /*may_reload=*/true);
}

void RestService::call(const HttpRequest& request, const std::string& function, Respond respond) {
  call(request, function, std::move(respond), /*may_reload=*/true);
}

// If the function is still missing after the reload, the call goes on: translate_rpc_call then
// leaves the argument types to PostgreSQL, which reports a function that does not exist.
void RestService::call(const HttpRequest& request, const std::string& function, Respond respond, bool may_reload) {
  if (may_reload && !functions_.contains(function)) {
    // The request is captured by value, because the caller's reference need not last until the
    // reload has finished.
    return load_catalogue([this, request, function, respond = std::move(respond)](const std::optional<Error>& failure) {
      if (failure) return respond(rest_error(*failure));
      call(request, function, respond, /*may_reload=*/false);
    });
  }
  if (request.method != "POST") return respond(rest_error(errors::kUnsupportedMethod.error()));
  if (auto schema = request.header("content-profile"); schema && *schema != "public") {
    return respond(rest_error(errors::kUnservedSchema.error()));
  }
  auto who = identify(request.header("authorization"), request.header("apikey"), settings_, clock_());
  if (!who) return respond(rest_error(who.error()));
  // The headers join the identity before run_as, which receives them together with the role.
  for (const auto& [name, value] : request.headers) who->headers[name] = value;
  auto statement = translate_rpc_call(function, request.body, functions_);
  if (!statement) return respond(rest_error(statement.error()));
  bool anonymous = who->role == "anon";
  database_.run_as(*who, std::vector<Statement>{std::move(*statement)},
                   [anonymous, respond = std::move(respond)](Result<std::vector<QueryResult>> results) {
                     if (!results) {
                       auto error = results.error();
                       if (error.status == 500) error.status = status_for_sqlstate(error.code, anonymous);
                       return respond(rest_error(error));
                     }
                     const auto& rows = results->front().rows;
                     // No row, no column and an SQL null all end as the JSON text null, so the
                     // client still gets a valid document.
                     auto value = rows.empty() || rows.front().empty() ? std::nullopt : rows.front().front();
                     respond(json_text_response(200, value.value_or("null")));
                   });
}

// Runs the checks that need no translation first, so a refused caller costs no parsing. After a
// reload it starts again from the top with may_reload false.
void RestService::run(const HttpRequest& request, std::string table, Respond respond, bool may_reload) {
  for (const char* profile : {"accept-profile", "content-profile"}) {
    if (auto schema = request.header(profile); schema && *schema != "public") {
      return respond(rest_error(errors::kUnservedSchema.error()));
    }
  }
  auto who = identify(request.header("authorization"), request.header("apikey"), settings_, clock_());
  if (!who) return respond(rest_error(who.error()));
  // The conditions short-circuit, so the window is consulted for POSTs to join_requests and for no
  // other request.
  if (table == "join_requests" && request.method == "POST" && !lookups_.allow(request.client, clock_())) {
    return respond(rest_error(errors::kTooManyLookups.error()));
  }
  for (const auto& [name, value] : request.headers) who->headers[name] = value;

  RestInput input{request.method, table, parse_query(request.query), std::nullopt, std::nullopt, request.body};
  if (auto prefer = request.header("prefer")) input.prefer = std::string(*prefer);
  if (auto accept = request.header("accept")) input.accept = std::string(*accept);
  // A body of exactly 65536 bytes is still translated here; one byte more goes to the translator
  // thread.
  if (input.body.size() <= kTranslateInlineBytes) {
    auto query = translate_rest_request(input, *catalogue_);
    return run_translated(request, std::move(table), std::move(respond), may_reload, std::move(*who), std::move(query));
  }
  // The body travels once: in the input, then back into the request for a second try after a reload.
  HttpRequest head{request.method, request.path, request.query, request.headers, {}, request.from_loopback,
                   request.client};
  // The shared pointer is copied, so a reload meanwhile cannot free the catalogue being read. The
  // other values are moved in, as the caller's request may be gone by the time this runs.
  boost::asio::post(translator_, [this, head = std::move(head), table = std::move(table), respond = std::move(respond),
                                  may_reload, who = std::move(*who), input = std::move(input),
                                  catalogue = catalogue_]() mutable {
    auto query = translate_rest_request(input, *catalogue);
    head.body = std::move(input.body);
    // Goes back to the I/O thread, where the database call is started and the answer made.
    boost::asio::post(io_, [this, head = std::move(head), table = std::move(table), respond = std::move(respond),
                            may_reload, who = std::move(who), query = std::move(query)]() mutable {
      run_translated(head, std::move(table), std::move(respond), may_reload, std::move(who), std::move(query));
    });
  });
}

// Both the inline and the threaded translation end here.
void RestService::run_translated(const HttpRequest& request, std::string table, Respond respond, bool may_reload,
                                 RequestIdentity who, Result<RestQuery> query) {
  if (!query) {
    const auto& code = query.error().code;
    // Only a name the catalogue lacks can be cured by a reload; a syntax error would fail the same
    // way again, so it is answered at once.
    if (may_reload && (code == errors::kUnknownTable.code || code == errors::kUnknownBodyColumn.code ||
                       code == errors::kUnknownColumn.code)) {
      return load_catalogue([this, request, table = std::move(table),
                             respond = std::move(respond)](const std::optional<Error>& failure) mutable {
        if (failure) return respond(rest_error(*failure));
        run(request, std::move(table), std::move(respond), /*may_reload=*/false);
      });
    }
    return respond(rest_error(query.error()));
  }

  bool anonymous = who.role == "anon";
  std::vector<Statement> statements{std::move(query->statement)};
  // A change that cannot answer with the one object asked for is undone, as PostgREST does.
  if (query->single_object && request.method != "GET" && request.method != "HEAD") {
    statements.front().verify = [](const QueryResult& result) { return single_row_refusal(row_count(result)); };
  }
  // The statement has been moved out of query by now; the callback uses just its status and the
  // two flags.
  database_.run_as(who, std::move(statements),
                   [query = std::move(*query), anonymous, respond = std::move(respond)](Result<std::vector<QueryResult>> results) {
    if (!results) {
      auto error = results.error();
      // The database's own errors carry status 500 until mapped; ours (an ended session, a refused
      // single row) have theirs.
      if (error.status == 500) error.status = status_for_sqlstate(error.code, anonymous);
      return respond(rest_error(error));
    }
    if (!query.returns_rows) return respond(HttpResponse{query.status, {}, {}});
    const auto& result = results->front();
    // The aggregate yields one row even when nothing matched, with a total of 0.
    const auto& row = result.rows.at(0);
    auto total = row_count(result);
    if (query.single_object) {
      if (auto refusal = single_row_refusal(total)) return respond(rest_error(*refusal));
      auto response = json_text_response(query.status, row.at(2).value_or("null"));
      response.headers.front().second = "application/vnd.pgrst.object+json; charset=utf-8";
      return respond(std::move(response));
    }
    auto response = json_text_response(query.status, row.at(0).value_or("[]"));
    response.with_header("Content-Range", total == 0 ? "*/*" : "0-" + std::to_string(total - 1) + "/*");
    respond(std::move(response));
  });
}
