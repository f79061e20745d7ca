/*
 * Turns table requests and function calls into PostgreSQL statements, using catalogues built from
 * the results of the two queries below. A table request passes through read_query and select_list,
 * then a branch for its HTTP method, and may end up wrapped so that the written rows come back.
 * One SqlBuilder travels along and collects the values, so a placeholder's number is the position
 * at which its value was bound. Body rows stay slices of the request body until parameter_text
 * copies them. Function calls take their own path in translate_rpc_call, without a SqlBuilder.
 */
#include "rest_request.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "errors.h"
#include "json_limits.h"
#include "json_spans.h"

// One row per live column of each table, view, materialized view, partitioned table and foreign
// table in public. catalogue_from_rows reads the four results by position, so their order matters.
// The coalesce gives false where the left join finds no primary key, as for a view.
const char* const kCatalogueQuery = R"sql(
select c.relname, a.attname, format_type(a.atttypid, a.atttypmod),
       coalesce(a.attnum = any(i.indkey), false)
from pg_class c
join pg_namespace n on n.oid = c.relnamespace
join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
left join pg_index i on i.indrelid = c.oid and i.indisprimary
where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p', 'f')
order by c.relname, a.attnum
)sql";

// A function without usable arguments still gives one row, with a null name, because of the left
// join on true. Unnamed arguments have their empty name turned into null too, and
// function_catalogue_from_rows skips both.
const char* const kFunctionCatalogueQuery = R"sql(
select p.proname, nullif(a.name, ''), format_type(a.type, null)
from pg_proc p
join pg_namespace n on n.oid = p.pronamespace
-- Arguments of functions with input arguments alone; every function is named, so that none is looked for again.
left join lateral unnest(case when p.proargmodes is null then p.proargnames end,
                         case when p.proargmodes is null then p.proargtypes::oid[] end) as a (name, type) on true
where n.nspname = 'public'
order by p.proname
)sql";

namespace {

using nlohmann::json;

Error unknown_column(std::string_view table, std::string_view column) {
  return errors::kUnknownColumn.with_message("column " + std::string(table) + "." + std::string(column) +
                                             " does not exist");
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The result has at least one part: empty text gives one empty part, and "a," gives "a" and an
// empty one. order_clause relies on this when it takes parts.front().
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

struct Preferences {
  bool representation = false;
  std::optional<std::string> resolution;  // merge-duplicates or ignore-duplicates
};

// Tokens it does not know are passed over rather than refused, and the last resolution wins.
// "return=representation, resolution=merge-duplicates" sets representation and leaves
// "merge-duplicates" as the resolution.
Preferences parse_prefer(const std::optional<std::string>& header) {
  Preferences preferences;
  if (!header) return preferences;
  for (auto token : split(*header, ',')) {
    token = trim(token);
    if (token == "return=representation") preferences.representation = true;
    if (token == "resolution=merge-duplicates" || token == "resolution=ignore-duplicates") {
      preferences.resolution = std::string(token.substr(token.find('=') + 1));
    }
  }
  return preferences;
}

bool is_json_type(std::string_view type) { return type == "json" || type == "jsonb"; }

// A body row: each member's value as its JSON text, exactly as sent. A family's whole document is
// one such value; it goes to a json column untouched: building it into a tree and writing it out
// again took localcloud about as long as the database takes to store it.
using RawRow = JsonMembers;

// A JSON value, given as its text, as the text PostgreSQL parses for the column's type.
std::optional<std::string> parameter_text(std::optional<std::string_view> raw, const ColumnInfo& column) {
  // An absent member and a JSON null both become SQL null, for json columns as well.
  if (!raw || *raw == "null") return std::nullopt;
  if (is_json_type(column.type)) return std::string(*raw);
  // A string loses its quotes and escapes, so "a\"b" is bound as a"b; other values are bound as
  // JSON text, so true stays true.
  auto value = json::parse(*raw, nullptr, /*allow_exceptions=*/false);
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::optional<std::string_view> member(const RawRow& row, std::string_view name) {
  auto found = row.find(name);
  if (found == row.end()) return std::nullopt;
  return found->second;
}

// The whole text must be an unsigned decimal number. from_chars accepts no minus sign and reports
// overflow, and the comparison with the end refuses trailing characters, as in "10x".
std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Collects the parameters of one statement while its SQL is being put together. It keeps a
// reference to the table's catalogue entry, which must outlive it.
class SqlBuilder {
 public:
  SqlBuilder(std::string table_name, const TableInfo& table) : table_name_(std::move(table_name)), table_(table) {}

  // Request names pass through here on their way to SQL: callers quote the name of the ColumnInfo
  // found, and an unknown name ends the translation with an error.
  Result<const ColumnInfo*> column(std::string_view name) const {
    if (const auto* found = table_.column(name)) return found;
    return unknown_column(table_name_, name);
  }

  std::string bind(std::optional<std::string> value, const ColumnInfo& column) {
    // The value is stored before the size is read, because PostgreSQL numbers parameters from 1:
    // the first value bound for an integer column gives "$1::integer".
    params_.push_back(std::move(value));
    // The type comes from the catalogue, never from the request.
    std::string placeholder = "$";
    placeholder += std::to_string(params_.size());
    placeholder += "::";
    placeholder += column.type;
    return placeholder;
  }

  std::string qualified_table() const { return "public." + quote_identifier(table_name_); }
  // Empties the builder, so it has to come after the last bind().
  Params take_params() { return std::move(params_); }
  const std::string& table_name() const { return table_name_; }
  const TableInfo& table() const { return table_; }

 private:
  std::string table_name_;
  const TableInfo& table_;
  Params params_;
};

Error select_parse_error(std::string_view select, std::string details) {
  return errors::kUnparsableQuery.with_message("\"failed to parse select parameter (" + std::string(select) + ")\"",
                                               std::move(details));
}

// The items of a select list: commas inside an embed's parentheses belong to the embed.
Result<std::vector<std::string_view>> select_items(std::string_view select) {
  std::vector<std::string_view> items;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= select.size(); ++i) {
    // A comma is supplied past the end so that the last item is stored by the same branch as the
    // others. "id,owner(name,age)" gives "id" and "owner(name,age)", since the inner comma is met
    // at depth 1.
    char c = i < select.size() ? select[i] : ',';
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return select_parse_error(select, "unexpected \")\"");
    if (c == ',' && depth == 0) {
      items.push_back(trim(select.substr(start, i - start)));
      start = i + 1;
    }
  }
  // With a parenthesis still open, the supplied comma stored nothing, so the last item would be
  // missing from the result.
  if (depth != 0) return select_parse_error(select, "unexpected end of input expecting \")\"");
  return items;
}

// Columns by name, or every column. Embeds (`relation(columns)`) are not served: each is refused as
// PostgREST refuses a relation it cannot find, never left out while the rows come back anyway.
Result<std::string> select_list(const std::optional<std::string>& select, const SqlBuilder& builder) {
  if (!select || trim(*select).empty()) return std::string("*");
  auto items = select_items(*select);
  if (!items) return items.error();
  std::string list;
  for (auto item : *items) {
    std::string term;
    if (item == "*") {
      term = "*";
    } else if (auto paren = item.find('('); paren != std::string_view::npos) {
      // The relation's own name is what remains without alias and hint: "author:users!fk(name)"
      // becomes "author:users!fk", then "users!fk", then "users". Without a "!" find gives npos
      // and substr keeps the whole name.
      auto relation = trim(item.substr(0, paren));
      if (auto colon = relation.find(':'); colon != std::string_view::npos) relation = relation.substr(colon + 1);
      relation = relation.substr(0, relation.find('!'));
      if (relation.empty()) return select_parse_error(*select, "unexpected \"(\" expecting field name");
      return errors::kNoRelationship.with_message(
          "Could not find a relationship between '" + builder.table_name() + "' and '" + std::string(relation) +
              "' in the schema cache",
          "Searched for a foreign key relationship between '" + builder.table_name() + "' and '" +
              std::string(relation) + "' in the schema 'public', but no matches were found.");
    } else if (item.empty()) {
      return select_parse_error(*select, "unexpected \",\" expecting field name");
    } else {
      auto column = builder.column(item);
      if (!column) return column.error();
      // The quoted name is the catalogue's, equal to the item but not taken from the request.
      term = quote_identifier((*column)->name);
    }
    list += (list.empty() ? "" : ", ") + term;
  }
  return list;
}

// Turns one expression such as "gte.18" on an integer column age into "age" >= $1::integer. The
// operator is looked up in a fixed map and the value is bound, so neither is copied from the
// request into the SQL.
Result<std::string> filter_condition(const ColumnInfo& column, std::string_view expression, SqlBuilder& builder) {
  static const std::map<std::string_view, std::string_view> kComparisons{
      {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
  // The first dot ends the operator; later ones belong to the value, so "eq.a.b" compares with
  // "a.b".
  auto dot = expression.find('.');
  if (dot == std::string_view::npos) {
    return errors::kUnparsableQuery.with_message("\"failed to parse filter (" + std::string(expression) + ")\"");
  }
  auto op = expression.substr(0, dot);
  auto value = expression.substr(dot + 1);
  auto name = quote_identifier(column.name);
  if (auto comparison = kComparisons.find(op); comparison != kComparisons.end()) {
    return name + " " + std::string(comparison->second) + " " + builder.bind(std::string(value), column);
  }
  // The operand of "is" is a keyword in SQL and cannot be a parameter, so it is taken from a fixed
  // list. Any other word falls through to the parse error below.
  if (op == "is") {
    static const std::map<std::string_view, std::string_view> kIs{
        {"null", "null"}, {"true", "true"}, {"false", "false"}, {"unknown", "unknown"}};
    if (auto literal = kIs.find(value); literal != kIs.end()) return name + " is " + std::string(literal->second);
  }
  return errors::kUnparsableQuery.with_message("\"failed to parse filter (" + std::string(expression) + ")\"");
}

// "age.desc.nullslast,name" becomes "age" desc nulls last, "name". The first part of each item
// must be a known column, so an empty item is refused as an unknown column.
Result<std::string> order_clause(std::string_view order, const SqlBuilder& builder) {
  std::string clause;
  for (auto item : split(order, ',')) {
    auto parts = split(trim(item), '.');
    auto column = builder.column(parts.front());
    if (!column) return column.error();
    std::string term = quote_identifier((*column)->name);
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "asc") term += " asc";
      else if (parts[i] == "desc") term += " desc";
      else if (parts[i] == "nullsfirst") term += " nulls first";
      else if (parts[i] == "nullslast") term += " nulls last";
      else return errors::kUnparsableQuery.with_message("\"failed to parse order (" + std::string(order) + ")\"");
    }
    clause += (clause.empty() ? "" : ", ") + term;
  }
  return clause;
}

// What the query string asked for. The three SQL pieces are either empty or start with a space and
// their keyword, so they can be appended to a statement without checking; the optional ones are
// still raw request text.
struct QueryParts {
  std::optional<std::string> select;
  std::optional<std::string> on_conflict;
  std::optional<std::string> columns;
  std::string where;
  std::string order;
  std::string limit;
};

// Keys with a meaning of their own are taken first, and each remaining key must be a column to
// filter on. Filter values are bound here, before any value of the body, so they get the lowest
// placeholder numbers.
Result<QueryParts> read_query(const RestInput& input, SqlBuilder& builder) {
  QueryParts parts;
  std::vector<std::string> conditions;
  for (const auto& [key, value] : input.query) {
    if (key == "select") {
      parts.select = value;
    } else if (key == "on_conflict") {
      parts.on_conflict = value;
    } else if (key == "columns") {
      parts.columns = value;
    } else if (key == "limit" || key == "offset") {
      auto count = parse_count(value);
      if (!count) return errors::kUnparsableQuery.with_message("\"failed to parse " + key + " (" + value + ")\"");
      // The number is written back from its parsed value, so the request's own text does not reach
      // the SQL.
      parts.limit += " " + key + " " + std::to_string(*count);
    } else if (key == "order") {
      auto order = order_clause(value, builder);
      if (!order) return order.error();
      parts.order = " order by " + *order;
    } else {
      auto column = builder.column(key);
      if (!column) return column.error();
      auto condition = filter_condition(**column, value, builder);
      if (!condition) return condition.error();
      conditions.push_back(std::move(*condition));
    }
  }
  // Conditions are joined with "and": age=gte.18 and name=eq.Ann on an integer and a text column
  // give where "age" >= $1::integer and "name" = $2::text, when met in that order.
  for (const auto& condition : conditions) parts.where += (parts.where.empty() ? " where " : " and ") + condition;
  return parts;
}

// The body, total and first row of the rows of `source`, which names them _row.
std::string aggregate_rows(std::string_view source) {
  return "select coalesce(json_agg(_row), '[]'::json)::text as body, count(*) as total, "
         "case when count(*) = 1 then (json_agg(_row) -> 0)::text end as first from " +
         std::string(source);
}

// The rows of the body; they point into `body`, which must outlive them.
Result<std::vector<RawRow>> body_rows(const std::string& body) {
  // Checking the body is a pass with no tree built; the walk below may then trust its shape.
  if (!json_nesting_within(body) || !json::accept(body)) return errors::kInvalidBody.error();
  std::string_view text = body;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark, which the check allows
  JsonSpans spans(text);
  if (spans.peek() == '{') return std::vector<RawRow>{spans.object()};
  // A bare number or string is valid JSON and gets past the check above, but it holds no rows.
  if (spans.peek() != '[') return errors::kInvalidBody.error();
  std::vector<RawRow> rows;
  spans.skip();
  // An empty array is answered here, because the loop below expects an object at each turn.
  if (spans.peek() == ']') return rows;
  // Counted as they are found, so a body of countless tiny rows builds no more than this many.
  constexpr std::size_t kMaxRows = 1000;
  while (true) {
    if (spans.peek() != '{') return errors::kInvalidBody.with_message("All array elements must be objects");
    // Tested before the row is read: the 1000th row is stored with size 999, and the 1001st is
    // refused without building its members.
    if (rows.size() == kMaxRows) {
      return errors::kPayloadTooLarge.with_message("At most " + std::to_string(kMaxRows) + " rows per request");
    }
    rows.push_back(spans.object());
    // The character is looked at before skip() consumes it, whether it is the comma or the closing
    // bracket.
    bool more = spans.peek() == ',';
    spans.skip();
    if (!more) return rows;
  }
}

// Columns named by ?columns= or the keys of the first row; every row must have the same keys.
Result<std::vector<const ColumnInfo*>> body_columns(const std::vector<RawRow>& rows, const QueryParts& parts,
                                                   const SqlBuilder& builder) {
  std::vector<const ColumnInfo*> columns;
  auto add = [&](std::string_view name) -> std::optional<Error> {
    const auto* column = builder.table().column(name);
    if (column == nullptr) {
      return errors::kUnknownBodyColumn.with_message("Could not find the '" + std::string(name) + "' column of '" +
                                           builder.table_name() + "' in the schema cache");
    }
    // Comparing pointers is enough to drop repeated names, since all of them point into the same
    // table's column list.
    if (std::ranges::find(columns, column) == columns.end()) columns.push_back(column);
    return std::nullopt;
  };
  // A given list decides alone and the rows' keys are not compared with it. A key outside the list
  // is ignored, and a listed column that a row lacks is bound as null.
  if (parts.columns) {
    for (auto name : split(*parts.columns, ',')) {
      if (auto error = add(trim(name))) return *error;
    }
    return columns;
  }
  if (rows.empty()) return columns;
  // The row is a sorted map, so columns come in order of their names: {"b":1,"a":2} gives a, then
  // b.
  for (const auto& [key, value] : rows.front()) {
    if (auto error = add(key)) return *error;
  }
  // An equal count together with every column being present means equal key sets. After
  // {"a":1,"b":2}, the row {"a":3} fails on the count and {"a":3,"c":4} on the missing b.
  for (const auto& row : rows) {
    if (row.size() != columns.size() ||
        std::ranges::any_of(columns, [&](const ColumnInfo* column) { return !row.contains(column->name); })) {
      return errors::kInvalidBody.with_message("All object keys must match");
    }
  }
  return columns;
}

std::string column_list(const std::vector<const ColumnInfo*>& columns) {
  std::string list;
  for (const auto* column : columns) list += (list.empty() ? "" : ", ") + quote_identifier(column->name);
  return list;
}

// Builds the insert with its optional conflict clause. The statement's parameters are left empty
// here, because translate_rest_request takes them from the builder for all methods at once.
Result<RestQuery> translate_insert(const RestInput& input, const QueryParts& parts, const Preferences& preferences,
                                   SqlBuilder& builder) {
  auto rows = body_rows(input.body);
  if (!rows) return rows.error();
  auto columns = body_columns(*rows, parts, builder);
  if (!columns) return columns.error();

  std::string conflict;
  // The conflict clause is written only when the Prefer header names a resolution; on_conflict
  // then picks the target columns, and without it the primary key does.
  if (preferences.resolution) {
    std::vector<const ColumnInfo*> targets;
    if (parts.on_conflict) {
      for (auto name : split(*parts.on_conflict, ',')) {
        auto column = builder.column(trim(name));
        if (!column) return column.error();
        targets.push_back(*column);
      }
    } else {
      for (const auto& column : builder.table().columns) {
        if (column.primary_key) targets.push_back(&column);
      }
    }
    if (targets.empty()) {
      return errors::kUnparsableQuery.with_message("on_conflict names no columns and the table has no primary key");
    }
    conflict = " on conflict (" + column_list(targets) + ")";
    // Without columns there would be nothing after "do update set", which is not valid SQL, so
    // such a row is also skipped on conflict.
    if (*preferences.resolution == "ignore-duplicates" || columns->empty()) {
      conflict += " do nothing";
    } else {
      // For columns id and name this gives "id" = excluded."id", "name" = excluded."name", where
      // excluded is PostgreSQL's name for the row that could not be inserted.
      conflict += " do update set ";
      for (std::size_t i = 0; i < columns->size(); ++i) {
        auto name = quote_identifier((*columns)[i]->name);
        conflict += (i ? ", " : "") + name + " = excluded." + name;
      }
    }
  }

  // SQL has no insert with an empty values list, so an empty array is answered by a constant row
  // in the shape of aggregate_rows. It is marked as returning rows, which keeps the "returning"
  // wrapper away from it.
  if (rows->empty()) {
    return RestQuery{{"select '[]'::text as body, 0::bigint as total, null::text as first", {}}, 201, true, false};
  }

  std::string sql = "insert into " + builder.qualified_table();
  if (columns->empty()) {
    // "default values" inserts exactly one row, so [{},{}] cannot be expressed by it.
    if (rows->size() > 1) {
      return errors::kInvalidBody.with_message("Rows without columns can only be inserted one at a time");
    }
    sql += " default values";
  } else {
    sql += " (" + column_list(*columns) + ") values ";
    // Values are bound row by row in the order of the column list. Two rows of two columns, with
    // nothing bound before, give ($1, $2), ($3, $4), each with its column's cast.
    for (std::size_t r = 0; r < rows->size(); ++r) {
      sql += r ? ", (" : "(";
      for (std::size_t c = 0; c < columns->size(); ++c) {
        const auto& column = *(*columns)[c];
        sql += (c ? ", " : "") + builder.bind(parameter_text(member((*rows)[r], column.name), column), column);
      }
      sql += ")";
    }
  }
  sql += conflict;
  return RestQuery{{std::move(sql), {}}, 201, false, false};
}

}  // namespace

// Compares names exactly, case included. The pointer leads into this table's columns and is valid
// only as long as they are neither moved nor changed.
const ColumnInfo* TableInfo::column(std::string_view name) const {
  auto found = std::ranges::find_if(columns, [&](const ColumnInfo& column) { return column.name == name; });
  return found == columns.end() ? nullptr : &*found;
}

Catalogue catalogue_from_rows(const QueryResult& rows) {
  Catalogue catalogue;
  for (const auto& row : rows.rows) {
    // A row without a table, column or type cannot describe a column and is passed over.
    if (row.size() < 4 || !row[0] || !row[1] || !row[2]) continue;
    // Columns keep the order of the query's rows. PostgreSQL writes a true boolean as "t" in text
    // form; null or anything else means the column is not in the primary key.
    catalogue[*row[0]].columns.push_back(ColumnInfo{*row[1], *row[2], row[3] == std::optional<std::string>("t")});
  }
  return catalogue;
}

// A quote inside the name is doubled, as SQL requires, so a"b becomes "a""b" and the name cannot
// end its own quoting.
std::string quote_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Everything the query string names is resolved before the method is looked at, so an unknown
// column in select fails a write even if no rows were asked back.
Result<RestQuery> translate_rest_request(const RestInput& input, const Catalogue& catalogue) {
  auto table = catalogue.find(input.table);
  if (table == catalogue.end()) {
    return errors::kUnknownTable.with_message("Could not find the table 'public." + input.table +
                                              "' in the schema cache");
  }
  SqlBuilder builder(input.table, table->second);
  auto parts = read_query(input, builder);
  if (!parts) return parts.error();
  auto select = select_list(parts->select, builder);
  if (!select) return select.error();
  auto preferences = parse_prefer(input.prefer);
  bool single = input.accept && input.accept->find("application/vnd.pgrst.object+json") != std::string::npos;

  RestQuery query;
  if (input.method == "GET" || input.method == "HEAD") {
    // The subquery has to be called _row, the name that aggregate_rows uses. Filter, order and
    // limit apply inside it, so total counts the rows after the limit.
    query.statement.sql = aggregate_rows("(select " + *select + " from " + builder.qualified_table() +
                                         parts->where + parts->order + parts->limit + ") _row");
    query.status = 200;
    query.returns_rows = true;
  } else if (input.method == "POST") {
    auto insert = translate_insert(input, *parts, preferences, builder);
    if (!insert) return insert.error();
    query = std::move(*insert);
  } else if (input.method == "PATCH") {
    auto rows = body_rows(input.body);
    if (!rows) return rows.error();
    // An array holding one object is as good as the object itself; an empty array or two rows are
    // refused.
    if (rows->size() != 1) return errors::kInvalidBody.with_message("Updates take one JSON object");
    auto columns = body_columns(*rows, *parts, builder);
    if (!columns) return columns.error();
    // An update needs at least one assignment after "set".
    if (columns->empty()) return errors::kInvalidBody.error();
    std::string assignments;
    for (const auto* column : *columns) {
      // The filters were bound first, so a change of name filtered by id reads set "name" =
      // $2::text where "id" = $1::integer. The numbers tie values to places, so their order in the
      // text does not matter.
      assignments += (assignments.empty() ? "" : ", ") + quote_identifier(column->name) + " = " +
                     builder.bind(parameter_text(member(rows->front(), column->name), *column), *column);
    }
    query.statement.sql = "update " + builder.qualified_table() + " set " + assignments + parts->where;
    query.status = 204;
  } else if (input.method == "DELETE") {
    query.statement.sql = "delete from " + builder.qualified_table() + parts->where;
    query.status = 204;
  } else {
    return errors::kUnsupportedMethod.with_message("Unsupported HTTP method: " + input.method);
  }

  // A write is put in a "with" query whose returned rows are named _row and aggregated like those
  // of a read. Statements that already return rows, such as a read or the constant answer to an
  // empty insert, are left as they are.
  if (!query.returns_rows && preferences.representation) {
    query.statement.sql = "with _row as (" + query.statement.sql + " returning " + *select + ") " +
                          aggregate_rows("_row");
    query.returns_rows = true;
    // 204 means a response without content, which no longer fits once there are rows; an insert
    // keeps its 201.
    if (query.status == 204) query.status = 200;
  }
  query.single_object = single && query.returns_rows;
  // Taken last, when filters and body values have all been bound.
  query.statement.params = builder.take_params();
  return query;
}

namespace {

// Allows lower-case ASCII letters, digits and underscores, with no digit in front: "get_user2"
// passes, while "2fa" and "getUser" do not.
bool is_plain_identifier(std::string_view name) {
  return !name.empty() && name.size() <= 63 && !(name.front() >= '0' && name.front() <= '9') &&
         std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace

FunctionCatalogue function_catalogue_from_rows(const QueryResult& rows) {
  FunctionCatalogue functions;
  for (const auto& row : rows.rows) {
    if (row.size() < 3 || !row[0]) continue;
    // The entry is made before the arguments are looked at, so a function without any is still
    // known by name.
    auto& arguments = functions[*row[0]];
    if (!row[1] || !row[2]) continue;
    auto [at, added] = arguments.try_emplace(*row[1], *row[2]);
    // Overloads share one entry. If f(x integer) and f(x text) both exist, the type of x is
    // emptied to mark it as undecided, and it stays empty whatever further overloads follow, since
    // no type equals the empty text.
    if (!added && at->second != *row[2]) at->second.clear();
  }
  return functions;
}

// Calls the function with named arguments in one of two forms: with the catalogue's types when
// each argument sent has a single known type, otherwise with plain placeholders. An empty body
// means no arguments.
Result<Statement> translate_rpc_call(std::string_view function, std::string_view body,
                                     const FunctionCatalogue& functions) {
  if (!is_plain_identifier(function)) return errors::kInvalidPath.error();
  auto arguments = body.empty() ? nlohmann::json::object() : parse_client_json(body);
  if (!arguments.is_object()) return errors::kInvalidBody.error();
  for (const auto& [name, value] : arguments.items()) {
    if (!is_plain_identifier(name)) return errors::kInvalidBody.error();
  }
  auto known = functions.find(function);
  // Reads through known, so it may run only after the check below that the function was found; the
  // order of the conditions there ensures this.
  auto typed = [&](const std::string& name) {
    auto argument = known->second.find(name);
    return argument != known->second.end() && !argument->second.empty();
  };
  // A call without arguments goes the other way, because json_to_record needs at least one column
  // in its definition.
  if (known != functions.end() && !arguments.empty() &&
      std::ranges::all_of(arguments.items(), [&](const auto& item) { return typed(item.key()); })) {
    std::string list;
    std::string columns;
    for (const auto& [name, value] : arguments.items()) {
      auto column = quote_identifier(name);
      list += (list.empty() ? "" : ", ") + column + " => _." + column;
      // The type is the catalogue's own text, never the request's.
      columns += (columns.empty() ? "" : ", ") + column + " " + known->second.find(name)->second;
    }
    // The whole argument object travels as one parameter and PostgreSQL converts its members. For
    // {"a":1,"b":2} with integer arguments, the call is ("a" => _."a", "b" => _."b") and the
    // record is _("a" integer, "b" integer).
    return Statement{"select to_json(public." + quote_identifier(function) + "(" + list +
                         "))::text from json_to_record($1::json) as _(" + columns + ")",
                     {arguments.dump()}};
  }
  // Here the placeholders carry no cast, so PostgreSQL has to work out their types from the
  // function being called.
  Statement statement;
  std::string list;
  for (const auto& [name, value] : arguments.items()) {
    // The value is added further down, so its number is the current size plus one.
    list += (list.empty() ? "" : ", ") + quote_identifier(name) + " => $" + std::to_string(statement.params.size() + 1);
    if (value.is_null()) {
      statement.params.emplace_back(std::nullopt);
    } else {
      // Strings are sent without their JSON quotes and other values as JSON text:
      // {"a":"x","b":[1]} gives x and [1].
      statement.params.emplace_back(value.is_string() ? value.get<std::string>() : value.dump());
    }
  }
  statement.sql = "select to_json(public." + quote_identifier(function) + "(" + list + "))::text";
  return statement;
}
