#pragma once
// Phoenix channel messages as realtime-js speaks them (serializer vsn 2.0.0): text frames holding
// the array [join_ref, ref, topic, event, payload]. Pure parsing and building, no I/O, so that
// every malformed frame can be tested and fuzzed without a socket.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace phoenix {

// The largest frame we read; realtime-js sends joins and tokens of a few kilobytes at most.
inline constexpr std::size_t max_frame_bytes = 64 * 1024;
// Deeper nesting than any real frame has; refusing it early keeps junk cheap to reject.
inline constexpr int max_nesting = 32;

struct Message {
  nlohmann::json join_ref;  // a string (or number) as the client sent it, or null
  nlohmann::json ref;
  std::string topic;
  std::string event;
  nlohmann::json payload;  // always an object
};

// A frame that is not a message. The refs and topic it still had, if any, let the caller answer
// with an error reply; without a ref there is nobody to answer.
struct Malformed {
  std::string reason;
  nlohmann::json join_ref;
  nlohmann::json ref;
  std::string topic;
};

std::variant<Message, Malformed> parse(std::string_view text);
std::string encode(const Message& message);

std::string reply(const nlohmann::json& join_ref, const nlohmann::json& ref, std::string_view topic,
                  std::string_view status, nlohmann::json response);
std::string error_reply(const nlohmann::json& join_ref, const nlohmann::json& ref,
                        std::string_view topic, std::string_view reason);

// --- postgres_changes subscriptions --------------------------------------------------------

enum class ChangeKind { insert, update, del };

// `column=eq.value`, the one filter form supported.
struct EqFilter {
  std::string column;
  std::string value;
};

struct Binding {
  nlohmann::json requested;  // the client's {event, schema, table, filter}, echoed in the join reply
  bool all_events = false;
  ChangeKind kind = ChangeKind::insert;  // when not all_events
  std::string schema;
  std::string table;  // empty: every published table of the schema
  std::optional<EqFilter> filter;

  bool accepts(ChangeKind change) const { return all_events || kind == change; }
};

struct JoinRequest {
  std::vector<Binding> bindings;
  std::optional<std::string> access_token;
};

// Reads a phx_join payload. The error is the reason sent back in the error reply.
std::variant<JoinRequest, std::string> read_join(const nlohmann::json& payload);
std::variant<EqFilter, std::string> read_filter(std::string_view filter);

// The ok response of a join: each requested binding with its id, in the client's order.
nlohmann::json join_response(const std::vector<Binding>& bindings, const std::vector<long>& ids);

std::string_view kind_name(ChangeKind kind);  // "INSERT", "UPDATE", "DELETE"
std::optional<ChangeKind> kind_from_name(std::string_view name);

struct Change {
  std::string schema;
  std::string table;
  ChangeKind kind = ChangeKind::insert;
  std::string commit_timestamp;
  nlohmann::json columns;     // [{name, type}, …]
  nlohmann::json record;      // the row for INSERT and UPDATE, {} for DELETE
  nlohmann::json old_record;  // the key for UPDATE and DELETE, {} for INSERT
  std::vector<std::string> errors;  // sent as null when empty, as hosted realtime does
};

// The postgres_changes message delivering `change` to the bindings `ids` of a joined channel.
std::string change_message(std::string_view topic, const std::vector<long>& ids, const Change& change);
// The same with the record given as JSON object text, spliced in unparsed: a family's document runs
// to megabytes, and the database already wrote it as JSON.
std::string change_message(std::string_view topic, const std::vector<long>& ids, const Change& change,
                           std::string_view record_json);

}  // namespace phoenix
