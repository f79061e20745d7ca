/*
 * Checks how table requests and function calls become SQL, without a database behind it. The table
 * tests build a request with one helper, translate it against one small shared catalogue and
 * compare the outcome: statement text, parameters, status and response flags on success, or status
 * and error code on refusal. The function-call tests pass a catalogue of argument types built from
 * rows, or none. Most cases sit in arrays whose names are printed on failure, and expected SQL is
 * mainly compared as whole strings, so a change in spacing, quoting or parameter order fails here.
 */
#include "rest_request.h"

#include <gtest/gtest.h>

namespace {

// Built afresh on each call, so no test can disturb another's catalogue. The types matter as much
// as the names: they become the casts in the expected SQL, so a filter on user_id reads $1::uuid
// and one on name would read $1::text.
Catalogue test_catalogue() {
  Catalogue catalogue;
  catalogue["households"].columns = {{"id", "uuid", true}, {"name", "text", false}, {"invite_code", "text", false}};
  // The key spans two columns, which lets the upsert case name both of them in on_conflict.
  catalogue["household_members"].columns = {
      {"household_id", "uuid", true}, {"user_id", "uuid", true}, {"role", "text", false}};
  // The jsonb column is here to show that its values are passed on as JSON text while text and
  // uuid values are decoded. With household_id as the only key column, it is also the conflict
  // target when a request names none.
  catalogue["household_state"].columns = {
      {"household_id", "uuid", true}, {"state", "jsonb", false}, {"updated_by", "uuid", false}};
  return catalogue;
}

// Follows a "with _row as (...)" clause, which is how a write returns its rows. json_agg gives
// null over no rows, hence the coalesce to an empty array. The third column is filled when exactly
// one row came back and is null otherwise.
const char* const kAggregate =
    "select coalesce(json_agg(_row), '[]'::json)::text as body, count(*) as total, "
    "case when count(*) = 1 then (json_agg(_row) -> 0)::text end as first from _row";

// The arguments stand in order of how often the cases need them, so body comes before prefer and
// accept here but last in RestInput. Swapping two strings in a call would still compile.
RestInput input(std::string method, std::string table, std::vector<std::pair<std::string, std::string>> query,
                std::string body = "", std::optional<std::string> prefer = std::nullopt,
                std::optional<std::string> accept = std::nullopt) {
  return RestInput{std::move(method), std::move(table), std::move(query), std::move(prefer), std::move(accept),
                   std::move(body)};
}

// One request and what its translation must be. Both params and sql are needed: the text shows
// where $1 and $2 stand, the parameters show which value each of them carries.
struct Translation {
  const char* name;
  RestInput request;
  std::string sql;
  Params params;
  unsigned status;
  // False for writes that did not ask for return=representation; their SQL then has no aggregate
  // around it and the response no body.
  bool returns_rows;
  bool single_object;
};

TEST(RestRequest, TranslatesTheCallsTheAppMakes) {
  // The read form of kAggregate. It ends at "from" because a select is placed there as a subquery
  // named _row, while a write has to go into a with clause.
  const std::string kSelectAggregate =
      "select coalesce(json_agg(_row), '[]'::json)::text as body, count(*) as total, "
      "case when count(*) = 1 then (json_agg(_row) -> 0)::text end as first from";
  // Parameters are numbered in the order they are bound, filters before body values: in the update
  // case the id filter is $1 and the new name $2, although the set clause stands first in the
  // text. Inserted columns follow their sorted names, so invite_code precedes name even though the
  // body gives name first. Successful inserts expect 201, a delete without rows 204, and a delete
  // or update that returns rows 200.
  const Translation cases[] = {
      {"select all with an eq filter",
       input("GET", "households", {{"select", "*"}, {"invite_code", "eq.ABC123"}}),
       kSelectAggregate + " (select * from public.\"households\" where \"invite_code\" = $1::text) _row",
       {"ABC123"}, 200, true, false},
      {"select a column, filter and limit",
       input("GET", "household_members", {{"select", "household_id"}, {"user_id", "eq.u1"}, {"limit", "1"}}),
       kSelectAggregate +
           " (select \"household_id\" from public.\"household_members\" where \"user_id\" = $1::uuid limit 1) _row",
       {"u1"}, 200, true, false},
      {"select a list, two filters, single object",
       input("GET", "household_members",
             {{"select", "household_id, role"}, {"household_id", "eq.h"}, {"user_id", "neq.u"}}, "", std::nullopt,
             "application/vnd.pgrst.object+json"),
       kSelectAggregate +
           " (select \"household_id\", \"role\" from public.\"household_members\" where \"household_id\" = "
           "$1::uuid and \"user_id\" <> $2::uuid) _row",
       {"h", "u"}, 200, true, true},
      {"no select means every column; is.null takes no parameter",
       input("GET", "households", {{"name", "is.null"}}),
       kSelectAggregate + " (select * from public.\"households\" where \"name\" is null) _row", {}, 200, true,
       false},
      {"insert returning the row as one object",
       input("POST", "households", {{"select", "*"}}, R"({"name":"Smiths","invite_code":"ABC123"})",
             "return=representation", "application/vnd.pgrst.object+json"),
       "with _row as (insert into public.\"households\" (\"invite_code\", \"name\") values ($1::text, $2::text) "
       "returning *) " + std::string(kAggregate),
       {"ABC123", "Smiths"}, 201, true, true},
      {"insert without representation answers no rows",
       input("POST", "households", {}, R"([{"name":"A"},{"name":"B"}])"),
       "insert into public.\"households\" (\"name\") values ($1::text), ($2::text)", {"A", "B"}, 201, false, false},
      {"upsert merges the provided columns",
       input("POST", "household_members", {{"on_conflict", "household_id,user_id"}},
             R"({"household_id":"h","user_id":"u","role":"parent"})", "resolution=merge-duplicates"),
       "insert into public.\"household_members\" (\"household_id\", \"role\", \"user_id\") values ($1::uuid, "
       "$2::text, $3::uuid) on conflict (\"household_id\", \"user_id\") do update set \"household_id\" = "
       "excluded.\"household_id\", \"role\" = excluded.\"role\", \"user_id\" = excluded.\"user_id\"",
       {"h", "parent", "u"}, 201, false, false},
      {"upsert of a JSON document keeps it JSON; the conflict target defaults to the primary key",
       input("POST", "household_state", {}, R"({"household_id":"h","state":{"a":[1,"x"]}})",
             "resolution=merge-duplicates"),
       "insert into public.\"household_state\" (\"household_id\", \"state\") values ($1::uuid, $2::jsonb) on "
       "conflict (\"household_id\") do update set \"household_id\" = excluded.\"household_id\", \"state\" = "
       "excluded.\"state\"",
       {"h", R"({"a":[1,"x"]})"}, 201, false, false},
      {"ignore-duplicates does nothing on conflict",
       input("POST", "household_state", {{"on_conflict", "household_id"}}, R"({"household_id":"h","state":"s"})",
             "resolution=ignore-duplicates"),
       "insert into public.\"household_state\" (\"household_id\", \"state\") values ($1::uuid, $2::jsonb) on "
       "conflict (\"household_id\") do nothing",
       {"h", "\"s\""}, 201, false, false},
      {"on_conflict without a resolution is a plain insert",
       input("POST", "household_state", {{"on_conflict", "household_id"}}, R"({"household_id":"h","state":null})"),
       "insert into public.\"household_state\" (\"household_id\", \"state\") values ($1::uuid, $2::jsonb)",
       {"h", std::nullopt}, 201, false, false},
      {"delete with eq filters",
       input("DELETE", "household_members", {{"household_id", "eq.h"}, {"user_id", "eq.u"}}),
       "delete from public.\"household_members\" where \"household_id\" = $1::uuid and \"user_id\" = $2::uuid",
       {"h", "u"}, 204, false, false},
      {"delete returning the deleted rows",
       input("DELETE", "household_members", {{"select", "user_id"}, {"household_id", "eq.h"}}, "",
             "return=representation"),
       "with _row as (delete from public.\"household_members\" where \"household_id\" = $1::uuid returning "
       "\"user_id\") " + std::string(kAggregate),
       {"h"}, 200, true, false},
      {"order, offset and limit",
       input("GET", "households", {{"order", "name.desc.nullslast,id"}, {"limit", "10"}, {"offset", "20"}}),
       kSelectAggregate + " (select * from public.\"households\" order by \"name\" desc nulls last, \"id\" "
                          "limit 10 offset 20) _row",
       {}, 200, true, false},
      {"update returning rows",
       input("PATCH", "households", {{"id", "eq.h"}}, R"({"name":"New"})", "return=representation"),
       "with _row as (update public.\"households\" set \"name\" = $2::text where \"id\" = $1::uuid returning *) " +
           std::string(kAggregate),
       {"h", "New"}, 200, true, false},
  };
  // The assertion on the result ends the whole test at the first refused case, since reading the
  // statement of a failed translation would be invalid. The comparisons after it go on, so one run
  // reports every differing field of a case.
  for (const auto& c : cases) {
    auto query = translate_rest_request(c.request, test_catalogue());
    ASSERT_TRUE(query) << c.name << ": " << query.error().message;
    EXPECT_EQ(query->statement.sql, c.sql) << c.name;
    EXPECT_EQ(query->statement.params, c.params) << c.name;
    EXPECT_EQ(query->status, c.status) << c.name;
    EXPECT_EQ(query->returns_rows, c.returns_rows) << c.name;
    EXPECT_EQ(query->single_object, c.single_object) << c.name;
  }
}

// Whatever a filter value contains, it must leave the SQL text untouched and arrive unchanged as
// the one parameter.
TEST(RestRequest, HostileValuesStayParameters) {
  // "eq.nested" is sent as "eq.eq.nested", so just the first operator may be stripped. The last
  // value is given its length of 8 because a plain literal would end at the zero byte and test
  // only "nul".
  const std::string values[] = {"x' or '1'='1", "a\"; drop table households; --", "$$ drop $$", "eq.nested", "ü,&=+/",
                                std::string("nul\0byte", 8)};
  for (const auto& value : values) {
    auto query = translate_rest_request(input("GET", "households", {{"name", "eq." + value}}), test_catalogue());
    ASSERT_TRUE(query);
    // Works because none of these values occurs by chance in the expected statement; a value such
    // as "name" would be found in the column list.
    EXPECT_EQ(query->statement.sql.find(value), std::string::npos) << value;
    ASSERT_EQ(query->statement.params.size(), 1u);
    EXPECT_EQ(query->statement.params[0], value);
  }
  // The same rule for a body: the value tries to close the string and the value list, and the
  // statement must still equal that of any other single name.
  auto insert = translate_rest_request(
      input("POST", "households", {}, R"({"name":"'); drop table households; --"})"), test_catalogue());
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->statement.sql, "insert into public.\"households\" (\"name\") values ($1::text)");
}

// The body's values reach their parameters as the client wrote them; only non-JSON columns are decoded.
TEST(RestRequest, BodyValuesKeepTheirText) {
  // Only the parameters are compared here; the SQL of such inserts is covered by the translation
  // cases.
  struct BodyCase {
    const char* name;
    const char* table;
    std::string body;
    Params params;  // in the order of the sorted column names
  };
  // The first case guards against parsing a document and printing it again, which could turn 1.50
  // into 1.5 or rewrite -2e3. Its string also holds braces, brackets and an escaped quote, so
  // finding the end of the document by counting brackets without regard to strings would cut it
  // short. The text columns are the opposite: escapes are decoded, the number 12 becomes the text
  // 12, and a JSON null becomes a null parameter. For an array, the rows' values follow one
  // another.
  const BodyCase cases[] = {
      {"spacing around members and a document with brackets, braces and escapes inside its strings",
       "household_state",
       " {\n \"state\" : {\"t\": \"a}\\\"],[{\", \"n\": [1.50, -2e3, 12345678901234567890]} ,"
       "\t\"household_id\":\"h\" } ",
       {"h", R"({"t": "a}\"],[{", "n": [1.50, -2e3, 12345678901234567890]})"}},
      {"a document that is a string", "household_state", R"({"household_id":"h","state":"x\"y"})",
       {"h", R"("x\"y")"}},
      {"escaped key and text value decoded", "households", R"({"na\u006de":"caf\u00e9 \"x\"","invite_code":12})",
       {"12", "caf\u00e9 \"x\""}},
      {"the last of repeated keys wins", "households", R"({"name":"a","name":"b"})", {"b"}},
      {"rows in an array", "households", R"( [ {"name":"a"} , {"name":null} ] )", {"a", std::nullopt}},
      {"a byte order mark before the body", "households", "\xEF\xBB\xBF{\"name\":\"a\"}", {"a"}},
  };
  for (const auto& c : cases) {
    auto query = translate_rest_request(input("POST", c.table, {}, c.body), test_catalogue());
    ASSERT_TRUE(query) << c.name << ": " << query.error().message;
    EXPECT_EQ(query->statement.params, c.params) << c.name;
  }
  // An empty array is a valid body with nothing to insert, so it must be translated without
  // parameters and not refused like an empty body.
  auto empty = translate_rest_request(input("POST", "households", {}, " [ ] "), test_catalogue());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->statement.params.empty());
  // An update keeps the document's text as an insert does, including the null inside it, which is
  // part of the document and not an SQL null. The filter's value comes first.
  auto update = translate_rest_request(input("PATCH", "household_state", {{"household_id", "eq.h"}},
                                             R"({"state": {"a": [true, null]}})"),
                                       test_catalogue());
  ASSERT_TRUE(update) << update.error().message;
  EXPECT_EQ(update->statement.params, (Params{"h", R"({"a": [true, null]})"}));
}

TEST(RestRequest, RefusesUnknownNamesAndMalformedRequests) {
  // The code is checked beside the status because nearly all refusals share 400. RestService also
  // goes by the code when it decides whether to reload the catalogue and try again.
  struct Refusal {
    const char* name;
    RestInput request;
    unsigned status;
    const char* code;
  };
  // The codes tell the kinds of refusal apart. An unknown column is 42703 in a filter, select,
  // order or conflict target, but PGRST204 in a body. Text that does not fit the query syntax is
  // PGRST100, and an unusable body PGRST102. "id::text" gets 42703 because the whole item is
  // looked up as a column name. The nesting case is well-formed JSON, 65 arrays deep, so it is
  // refused for its depth alone.
  const Refusal cases[] = {
      {"unknown table", input("GET", "pg_authid", {}), 400, "PGRST205"},
      {"table name with a quote", input("GET", "households\"; drop table x; --", {}), 400, "PGRST205"},
      {"unknown filter column", input("GET", "households", {{"password", "eq.x"}}), 400, "42703"},
      {"filter column that is SQL", input("GET", "households", {{"1=1 or name", "eq.x"}}), 400, "42703"},
      {"select of an unknown column", input("GET", "households", {{"select", "id,secret"}}), 400, "42703"},
      {"select with a cast", input("GET", "households", {{"select", "id::text"}}), 400, "42703"},
      {"select with a subquery", input("GET", "households", {{"select", "(select 1)"}}), 400, "PGRST100"},
      // Embeds are not served: refused, not left out with the rows sent anyway.
      {"select with a function call", input("GET", "households", {{"select", "*,pg_sleep(5)"}}), 400, "PGRST200"},
      {"select with an embed", input("GET", "households", {{"select", "id,members:household_members(user_id,role)"}}),
       400, "PGRST200"},
      {"select after the star", input("GET", "households", {{"select", "*,secret"}}), 400, "42703"},
      {"select with unbalanced parentheses", input("GET", "households", {{"select", "*,x(a"}}), 400, "PGRST100"},
      {"select with an empty item", input("GET", "households", {{"select", "id,,name"}}), 400, "PGRST100"},
      {"body nested too deeply", input("POST", "households", {}, std::string(65, '[') + std::string(65, ']')), 400,
       "PGRST102"},
      {"unknown operator", input("GET", "households", {{"name", "like.x"}}), 400, "PGRST100"},
      {"filter without operator", input("GET", "households", {{"name", "x"}}), 400, "PGRST100"},
      {"is with a value", input("GET", "households", {{"name", "is.x; drop"}}), 400, "PGRST100"},
      {"negative limit", input("GET", "households", {{"limit", "-1"}}), 400, "PGRST100"},
      {"limit with SQL", input("GET", "households", {{"limit", "1; drop table x"}}), 400, "PGRST100"},
      {"order by an unknown column", input("GET", "households", {{"order", "secret.desc"}}), 400, "42703"},
      {"malformed JSON body", input("POST", "households", {}, "{\"name\":"), 400, "PGRST102"},
      {"scalar body", input("POST", "households", {}, "42"), 400, "PGRST102"},
      {"unknown body column", input("POST", "households", {}, R"({"nope":1})"), 400, "PGRST204"},
      {"body column that is SQL", input("POST", "households", {}, R"({"name\") values ('x'); --":1})"), 400,
       "PGRST204"},
      {"rows with different keys", input("POST", "households", {}, R"([{"name":"a"},{"invite_code":"b"}])"), 400,
       "PGRST102"},
      {"array of scalars", input("POST", "households", {}, R"([{"name":"a"}, 1])"), 400, "PGRST102"},
      {"empty body", input("POST", "households", {}, ""), 400, "PGRST102"},
      {"two documents", input("POST", "households", {}, R"({"name":"a"} {"name":"b"})"), 400, "PGRST102"},
      {"unknown conflict column",
       input("POST", "households", {{"on_conflict", "nope"}}, R"({"name":"a"})", "resolution=merge-duplicates"), 400,
       "42703"},
      {"unsupported method", input("PUT", "households", {}), 405, "PGRST117"},
  };
  for (const auto& c : cases) {
    auto query = translate_rest_request(c.request, test_catalogue());
    // Ends the test if a request is accepted after all, as there would be no error to read below.
    ASSERT_FALSE(query) << c.name;
    EXPECT_EQ(query.error().status, c.status) << c.name;
    EXPECT_EQ(query.error().code, c.code) << c.name;
  }
}

TEST(RestRequest, CatalogueRowsBuildTables) {
  QueryResult rows;
  // The fourth value is the primary key flag as PostgreSQL prints a boolean, "t" or "f". Rows of
  // the same table are gathered into one entry, so three rows give two tables.
  rows.rows = {{"households", "id", "uuid", "t"}, {"households", "name", "text", "f"}, {"user_backups", "state", "jsonb", "f"}};
  auto catalogue = catalogue_from_rows(rows);
  // Checked before the lookups below, because operator[] on the map would add a missing table and
  // so hide its absence from a later count.
  ASSERT_EQ(catalogue.size(), 2u);
  ASSERT_NE(catalogue["households"].column("id"), nullptr);
  EXPECT_TRUE(catalogue["households"].column("id")->primary_key);
  EXPECT_EQ(catalogue["user_backups"].column("state")->type, "jsonb");
  // A quote inside an identifier is doubled, so a"b becomes "a""b" and cannot end the quoted name
  // early.
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace

// No function catalogue is passed, so the argument types are unknown and each field becomes its
// own parameter without a cast. A number is passed as its text, "3", and a JSON null as a null
// parameter.
TEST(RpcCall, PassesTheBodysFieldsAsNamedParameters) {
  auto call = translate_rpc_call("create_calendar_address", R"({"household":"h-1","time_zone":"Europe/Berlin","n":3,"x":null})");
  ASSERT_TRUE(call) << call.error().message;
  EXPECT_EQ(call->sql,
            "select to_json(public.\"create_calendar_address\"(\"household\" => $1, \"n\" => $2, \"time_zone\" => $3, "
            "\"x\" => $4))::text");
  // Named arguments may come in any order; these follow the parsed object's (sorted) keys.
  EXPECT_EQ(call->params, (Params{"h-1", "3", "Europe/Berlin", std::nullopt}));
  // An empty body means a call without arguments. This differs from a table insert, where it is
  // refused.
  auto empty = translate_rpc_call("calendar_address_on", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sql, "select to_json(public.\"calendar_address_on\"())::text");
}

TEST(RpcCall, ReadsTheBodyWithTheArgumentsTypesWhenTheCatalogueKnowsThemAll) {
  // Each row is function, argument, type. The two rows for "overloaded" disagree on the type of
  // "a", which leaves that argument without one. A function that takes no arguments comes as a row
  // with nulls.
  QueryResult rows;
  rows.rows = {{"push_household_changes", "household", "uuid"},
               {"push_household_changes", "changes", "jsonb"},
               {"overloaded", "a", "text"},
               {"overloaded", "a", "integer"},
               {"no_arguments", std::nullopt, std::nullopt}};
  auto functions = function_catalogue_from_rows(rows);
  // The function must be listed even without arguments, since RestService::call takes a missing
  // entry as a reason to reload.
  EXPECT_TRUE(functions.contains("no_arguments"));

  // A JSON string stays a string for a jsonb argument, as PostgREST reads it.
  auto call = translate_rpc_call("push_household_changes", R"({"household":"h-1","changes":"[1]"})", functions);
  ASSERT_TRUE(call) << call.error().message;
  // The whole body is now one parameter, and json_to_record splits it into columns of the
  // catalogue's types. Passed as a separate jsonb parameter, the text [1] would be read as an
  // array; inside the document it keeps its quotes and remains a string.
  EXPECT_EQ(call->sql,
            "select to_json(public.\"push_household_changes\"(\"changes\" => _.\"changes\", \"household\" => "
            "_.\"household\"))::text from json_to_record($1::json) as _(\"changes\" jsonb, \"household\" uuid)");
  EXPECT_EQ(call->params, (Params{R"({"changes":"[1]","household":"h-1"})"}));

  // An argument the catalogue does not know, or knows with two types, leaves the typing to PostgreSQL.
  for (auto [function, body] : {std::pair{"push_household_changes", R"({"household":"h-1","extra":1})"},
                                std::pair{"overloaded", R"({"a":"x"})"}, std::pair{"unknown", R"({"a":"x"})"}}) {
    auto untyped = translate_rpc_call(function, body, functions);
    ASSERT_TRUE(untyped);
    EXPECT_EQ(untyped->sql.find("json_to_record"), std::string::npos) << function;
  }
}

TEST(RpcCall, RefusesNamesThatAreNotPlainIdentifiersAndBodiesThatAreNotObjects) {
  // The body is a valid empty object, so the name alone causes each refusal. Upper case, a leading
  // digit, a dot and a space are refused along with quotes and the empty name.
  for (const char* function : {"", "Drop", "a\"b", "x;drop table households", "1abc", "auth.uid", "a b"}) {
    EXPECT_FALSE(translate_rpc_call(function, "{}")) << function;
  }
  // Here the function name is one accepted above, so the body is at fault: not an object, cut
  // short, or with a key that is no plain lower-case identifier. Keys become argument names in the
  // SQL, so they follow the same rule as the function's name.
  for (const char* body : {"[1]", "\"text\"", "{", R"({"a\"; drop":1})", R"({"A":1})"}) {
    EXPECT_FALSE(translate_rpc_call("calendar_address_on", body)) << body;
  }
}
