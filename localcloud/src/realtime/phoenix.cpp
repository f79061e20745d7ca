/*
 * Reads the Phoenix frames clients send and writes the ones sent back. parse() turns text into a
 * Message, or into a Malformed holding whatever refs and topic could be used to answer it.
 * read_join() then takes a join's payload apart into bindings and their filters, where a refusal
 * comes back as the reason in a string rather than as an exception. Outgoing frames are built as
 * JSON and pass through encode(), except for the change message that is given its record as ready
 * text.
 */
#include "phoenix.h"

#include <algorithm>
#include <cctype>

#include "json_limits.h"

namespace phoenix {
namespace {

using nlohmann::json;

bool is_ref(const json& value) { return value.is_null() || value.is_string() || value.is_number_integer(); }

// The cast matters because std::tolower is undefined for negative values, which a plain char
// outside ASCII may have.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Tells apart a key that is absent or null (nothing), one of the wrong type (empty) and one with
// text. A table of 5 thus comes out empty and is refused, rather than being taken for no table at
// all.
std::optional<std::string> optional_string(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) return std::string{};  // present but not text: callers reject empty
  return found->get<std::string>();
}

std::variant<Binding, std::string> read_binding(const json& requested) {
  if (!requested.is_object()) return std::string("postgres_changes binding is not an object");
  Binding binding;
  // Just these keys are kept, with the values the client wrote, because join_response() sends them
  // back beside the binding's id.
  binding.requested = json::object();
  for (const char* key : {"event", "schema", "table", "filter"}) {
    if (auto found = requested.find(key); found != requested.end()) binding.requested[key] = *found;
  }

  auto event = optional_string(requested, "event");
  if (!event || event->empty()) return std::string("postgres_changes binding needs an event");
  if (*event == "*") {
    binding.all_events = true;
  } else if (auto kind = kind_from_name(*event)) {
    binding.kind = *kind;
  } else {
    return "unknown postgres_changes event: " + *event;
  }

  auto schema = optional_string(requested, "schema");
  if (!schema || schema->empty()) return std::string("postgres_changes binding needs a schema");
  binding.schema = *schema;

  if (auto table = optional_string(requested, "table")) {
    if (table->empty()) return std::string("postgres_changes table must be a name");
    // "*" leaves the table empty, the same as leaving it out, so a filter beside either is refused
    // below.
    if (*table != "*") binding.table = *table;
  }

  if (auto filter = optional_string(requested, "filter")) {
    if (binding.table.empty()) return std::string("a filter needs a table");
    // A filter that was not text arrives here empty, and read_filter() refuses it for having no
    // "=".
    auto parsed = read_filter(*filter);
    if (auto* reason = std::get_if<std::string>(&parsed)) return *reason;
    binding.filter = std::get<EqFilter>(std::move(parsed));
  }
  return binding;
}

Malformed malformed_frame(std::string reason) {
  Malformed malformed;
  malformed.reason = std::move(reason);
  return malformed;
}

}  // namespace

std::variant<Message, Malformed> parse(std::string_view text) {
  // Both limits are checked on the raw text, so a frame past them is refused before a JSON tree is
  // built from it.
  if (text.size() > max_frame_bytes) return malformed_frame("frame too large");
  if (!json_nesting_within(text, max_nesting)) return malformed_frame("frame nested too deeply");

  json frame = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (frame.is_discarded()) return malformed_frame("frame is not JSON");
  if (!frame.is_array() || frame.size() != 5) {
    return malformed_frame("frame is not [join_ref, ref, topic, event, payload]");
  }

  // Keep whatever refs and topic are usable so an error can still be answered.
  Malformed malformed;
  // Copied rather than moved, since the checks below and the finished Message still need the
  // frame's own values.
  if (is_ref(frame[0])) malformed.join_ref = frame[0];
  if (is_ref(frame[1])) malformed.ref = frame[1];
  if (frame[2].is_string()) malformed.topic = frame[2].get<std::string>();

  if (!is_ref(frame[0]) || !is_ref(frame[1])) {
    malformed.reason = "refs must be strings or null";
    return malformed;
  }
  // The topic stays empty in `malformed` unless it was a string, so an empty one is caught here
  // too.
  if (!frame[2].is_string() || malformed.topic.empty()) {
    malformed.reason = "topic must be a non-empty string";
    return malformed;
  }
  if (!frame[3].is_string() || frame[3].get_ref<const std::string&>().empty()) {
    malformed.reason = "event must be a non-empty string";
    return malformed;
  }
  if (!frame[4].is_object()) {
    malformed.reason = "payload must be an object";
    return malformed;
  }
  return Message{
      .join_ref = std::move(frame[0]),
      .ref = std::move(frame[1]),
      .topic = std::move(malformed.topic),
      .event = frame[3].get<std::string>(),
      .payload = std::move(frame[4]),
  };
}

std::string encode(const Message& message) {
  // Replacement rather than an exception: a string that is not UTF-8 must not end a session.
  return json::array({message.join_ref, message.ref, message.topic, message.event, message.payload})
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string reply(const json& join_ref, const json& ref, std::string_view topic, std::string_view status,
                  json response) {
  return encode(Message{
      .join_ref = join_ref,
      .ref = ref,
      .topic = std::string(topic),
      .event = "phx_reply",
      .payload = {{"status", status}, {"response", std::move(response)}},
  });
}

std::string error_reply(const json& join_ref, const json& ref, std::string_view topic, std::string_view reason) {
  return reply(join_ref, ref, topic, "error", {{"reason", reason}});
}

// Splits at the first "=", so a value may hold more of them: "note=eq.a=b" gives column "note" and
// value "a=b". "id=eq." is accepted with an empty value. Whether the column exists is not asked
// here.
std::variant<EqFilter, std::string> read_filter(std::string_view filter) {
  auto equals = filter.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    return "filter must be column=eq.value: " + std::string(filter);
  }
  std::string_view column = filter.substr(0, equals);
  std::string_view condition = filter.substr(equals + 1);
  if (!condition.starts_with("eq.")) {
    return "only eq filters are supported: " + std::string(filter);
  }
  return EqFilter{.column = std::string(column), .value = std::string(condition.substr(3))};
}

std::variant<JoinRequest, std::string> read_join(const json& payload) {
  JoinRequest join;
  // A null token counts as none given, which leaves access_token unset for the caller to fall back
  // on another.
  if (auto token = payload.find("access_token"); token != payload.end() && !token->is_null()) {
    if (!token->is_string()) return std::string("Invalid JWT");
    join.access_token = token->get<std::string>();
  }

  auto config = payload.find("config");
  // A join without config or postgres_changes is valid and simply has no bindings.
  if (config == payload.end() || config->is_null()) return join;
  if (!config->is_object()) return std::string("config must be an object");
  auto changes = config->find("postgres_changes");
  if (changes == config->end() || changes->is_null()) return join;
  if (!changes->is_array()) return std::string("postgres_changes must be a list");

  for (const json& requested : *changes) {
    auto binding = read_binding(requested);
    // One refused binding refuses the whole join, even if those before it were fine.
    if (auto* reason = std::get_if<std::string>(&binding)) return *reason;
    join.bindings.push_back(std::get<Binding>(std::move(binding)));
  }
  return join;
}

// Bindings and ids belong together by position, so both lists must be in the same order. Should
// their lengths differ, the surplus of the longer one is left out.
json join_response(const std::vector<Binding>& bindings, const std::vector<long>& ids) {
  json changes = json::array();
  for (std::size_t i = 0; i < bindings.size() && i < ids.size(); ++i) {
    json entry = bindings[i].requested;
    entry["id"] = ids[i];
    changes.push_back(std::move(entry));
  }
  return {{"postgres_changes", std::move(changes)}};
}

std::string_view kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::insert:
      return "INSERT";
    case ChangeKind::update:
      return "UPDATE";
    case ChangeKind::del:
      return "DELETE";
  }
  // Reached only by a value outside the enumerators, which the switch does not cover.
  return "UPDATE";
}

// Compares with what kind_name() writes, so each name is spelled in one place: "insert" and
// "INSERT" both give ChangeKind::insert.
std::optional<ChangeKind> kind_from_name(std::string_view name) {
  for (ChangeKind kind : {ChangeKind::insert, ChangeKind::update, ChangeKind::del}) {
    if (equals_ignoring_case(name, kind_name(kind))) return kind;
  }
  return std::nullopt;
}

namespace {

// Values of the wrong shape become an empty list or object, so a client finds the type it expects
// under each key. No errors are written as null, not as an empty list.
json change_data(const Change& change) {
  return {
      {"schema", change.schema},
      {"table", change.table},
      {"commit_timestamp", change.commit_timestamp},
      {"type", kind_name(change.kind)},
      {"columns", change.columns.is_array() ? change.columns : json::array()},
      {"record", change.record.is_object() ? change.record : json::object()},
      {"old_record", change.old_record.is_object() ? change.old_record : json::object()},
      {"errors", change.errors.empty() ? json(nullptr) : json(change.errors)},
  };
}

}  // namespace

// Both refs are null because the message answers no frame of the client's.
std::string change_message(std::string_view topic, const std::vector<long>& ids, const Change& change) {
  return encode(Message{
      .join_ref = nullptr,
      .ref = nullptr,
      .topic = std::string(topic),
      .event = "postgres_changes",
      .payload = {{"ids", ids}, {"data", change_data(change)}},
  });
}

// Puts the record in as text, without parsing and dumping it again. `record_json` must therefore
// be one complete JSON value already: nothing here checks it, and a broken one breaks the whole
// frame.
std::string change_message(std::string_view topic, const std::vector<long>& ids, const Change& change,
                           std::string_view record_json) {
  json data = change_data(change);
  // Without this the object would carry the key twice, once from `change` and once from the text
  // added below.
  data.erase("record");
  std::string data_text = data.dump(-1, ' ', false, json::error_handler_t::replace);
  data_text.pop_back();  // the closing brace, to append the record before it
  std::string message = "[null,null," + json(topic).dump(-1, ' ', false, json::error_handler_t::replace) +
                        ",\"postgres_changes\",{\"ids\":" + json(ids).dump() + ",\"data\":";
  // The pieces added around the record take 13 characters, so 16 is room enough to append without
  // another allocation.
  message.reserve(message.size() + data_text.size() + record_json.size() + 16);
  message += data_text;
  // The comma is right because `data` always keeps its other keys, such as schema and table.
  message += ",\"record\":";
  message += record_json;
  // Closes the data object, then the payload, then the frame's array.
  message += "}}]";
  return message;
}

}  // namespace phoenix
