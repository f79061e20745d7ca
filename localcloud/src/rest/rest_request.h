#pragma once
// The table requests of /rest/v1/<table>, translated into one SQL statement with bound parameters.
// Pure: no I/O, so every rule can be tested by a table of cases.
//
// Names reach the SQL only after they were found in the catalogue of the public schema, and then
// quoted as identifiers; values reach it only as parameters, cast to their column's type.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database.h"
#include "result.h"

struct ColumnInfo {
  std::string name;
  std::string type;  // format_type() of the column, e.g. "uuid", "jsonb", "timestamp with time zone"
  bool primary_key = false;
};

struct TableInfo {
  std::vector<ColumnInfo> columns;  // in table order
  const ColumnInfo* column(std::string_view name) const;
};

using Catalogue = std::map<std::string, TableInfo, std::less<>>;

// The catalogue query and how to read its rows (table, column, type).
extern const char* const kCatalogueQuery;
Catalogue catalogue_from_rows(const QueryResult& rows);

struct RestInput {
  std::string method;  // GET, POST, PATCH, DELETE
  std::string table;
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::optional<std::string> prefer;
  std::optional<std::string> accept;
  std::string body;
};

// One statement whose single row is (body: JSON array text, total: row count, first: JSON text of
// the only row or NULL), or a statement with no rows when the response carries no body.
struct RestQuery {
  Statement statement;
  unsigned status = 200;        // on success
  bool returns_rows = false;    // the statement yields (body, total, first)
  bool single_object = false;   // the client asked for one bare object
};

// Errors (errors.h): status 400 for parse errors and unknown names, 405 for other methods.
Result<RestQuery> translate_rest_request(const RestInput& input, const Catalogue& catalogue);

std::string quote_identifier(std::string_view name);

// The named arguments of the public functions and their types. An argument whose overloads disagree on
// its type has none ("").
using FunctionCatalogue = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// The query for it and how to read its rows (function, argument, type).
extern const char* const kFunctionCatalogueQuery;
FunctionCatalogue function_catalogue_from_rows(const QueryResult& rows);

// POST /rest/v1/rpc/<function>: one statement calling public.<function> with the body's fields as named
// arguments, whose one row and column is the function's value as JSON text. Names must be plain lower-case
// identifiers. When the catalogue knows every argument, the body is read as PostgREST reads it, through
// json_to_record with the arguments' types, so that a JSON string given for a json argument stays a string;
// otherwise each value is a parameter left for PostgreSQL to type from the function's signature.
Result<Statement> translate_rpc_call(std::string_view function, std::string_view body,
                                     const FunctionCatalogue& functions = {});
