/*
 * Keeps the channels each socket has joined and works out which of them a row change may concern.
 * handle_frame takes a client frame, updates the channels and returns the frames to send back;
 * match later turns a change into deliveries, some of which still need the row itself to settle a
 * filter. Beside the channels in sockets_ stand the subscriber counts and the lookup by account,
 * which every join, leave, token change and dropped socket must keep in step with them.
 */
#include "channel_registry.h"

#include <algorithm>

using nlohmann::json;
using phoenix::ChangeKind;

bool PublishedTable::has_column(std::string_view column) const {
  return std::ranges::any_of(columns, [&](const json& c) { return c.value("name", "") == column; });
}

// The pointer leads into tables, so it is good only while that list is left unchanged.
const PublishedTable* Publication::find(std::string_view schema, std::string_view table) const {
  auto found = std::ranges::find_if(tables, [&](const PublishedTable& t) { return t.schema == schema && t.name == table; });
  return found == tables.end() ? nullptr : &*found;
}

// Returns the reason for refusing, or nothing if the binding is acceptable. A binding without a
// table covers the whole schema and needs just one published table there. Its filter column is not
// checked here, since tables may differ; match_channel checks it against the table that changed.
std::optional<std::string> Publication::refuse(const phoenix::Binding& binding) const {
  const std::string where = binding.schema + (binding.table.empty() ? "" : "." + binding.table);
  if (binding.table.empty()) {
    bool any = std::ranges::any_of(tables, [&](const PublishedTable& t) { return t.schema == binding.schema; });
    if (any) return std::nullopt;
    return "Unable to subscribe to changes with given parameters: no table of " + where + " is published";
  }
  const PublishedTable* table = find(binding.schema, binding.table);
  if (!table) return "Unable to subscribe to changes with given parameters: " + where + " is not published";
  if (binding.filter && !table->has_column(binding.filter->column)) {
    return "Unable to subscribe to changes with given parameters: " + where + " has no column " +
           binding.filter->column;
  }
  return std::nullopt;
}

std::optional<RowChange> read_row_change(std::string_view payload) {
  // With exceptions turned off, bad JSON gives a discarded value, which the is_object test
  // refuses.
  json body = json::parse(payload, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  // A missing or non-string field reads as empty text. That is tolerated for schema, table and
  // timestamp, while an unknown type or a key that is not an object rejects the whole change.
  auto text = [&](const char* name) { return body.contains(name) && body[name].is_string() ? body[name].get<std::string>() : ""; };
  auto kind = phoenix::kind_from_name(text("type"));
  if (!kind || !body.contains("key") || !body["key"].is_object()) return std::nullopt;
  return RowChange{.schema = text("schema"),
                   .table = text("table"),
                   .kind = *kind,
                   .commit_timestamp = text("commit_timestamp"),
                   .key = body["key"],
                   .household = body.contains("household") && body["household"].is_string()
                                    ? std::optional(body["household"].get<std::string>())
                                    : std::nullopt};
}

std::optional<std::string> read_membership_change(std::string_view payload) {
  json body = json::parse(payload, nullptr, false);
  if (!body.is_object() || !body.contains("member") || !body["member"].is_string()) return std::nullopt;
  return body["member"].get<std::string>();
}

// Strings come back without quotes and other values as their JSON text, so the number 7 and the
// string "7" both equal a filter value of 7.
std::string text_of(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void RowReaders::record(const std::string& row, const std::string& user, bool could_read) {
  if (could_read) {
    rows_[row].insert(user);
  } else if (auto found = rows_.find(row); found != rows_.end()) {
    found->second.erase(user);
    // Rows with no readers left are removed, so the map does not grow with empty sets.
    if (found->second.empty()) rows_.erase(found);
  }
}

// A row that was never recorded, or was forgotten, counts as unreadable.
bool RowReaders::could_read(const std::string& row, const std::string& user) const {
  auto found = rows_.find(row);
  return found != rows_.end() && found->second.contains(user);
}

void RowReaders::forget(const std::string& row) { rows_.erase(row); }

// Completes a delivery once the row has been read: ids matched already, and the rest are added if
// the record satisfies their filter. A column missing from the record does not match.
std::vector<long> Delivery::ids_for(const json& record) const {
  std::vector<long> wanted = ids;
  for (const auto& [id, filter] : ids_if_row_matches) {
    auto value = record.find(filter.column);
    if (value != record.end() && text_of(*value) == filter.value) wanted.push_back(id);
  }
  return wanted;
}

// The frames returned are meant for the socket that sent the text, in that order; an empty list
// means there is nothing to say. Errors are reported only when the message carries a ref, because
// the client needs it to pair the answer with its request.
std::vector<std::string> ChannelRegistry::handle_frame(SocketId socket, std::string_view text, std::string_view apikey,
                                                       const Publication& publication, const Identify& identify) {
  auto parsed = phoenix::parse(text);
  if (auto* malformed = std::get_if<phoenix::Malformed>(&parsed)) {
    if (malformed->ref.is_null()) return {};  // nobody to answer
    return {phoenix::error_reply(malformed->join_ref, malformed->ref, malformed->topic, malformed->reason)};
  }
  const auto& message = std::get<phoenix::Message>(parsed);

  if (message.topic == "phoenix") {
    if (message.event == "heartbeat") return {phoenix::reply(message.join_ref, message.ref, "phoenix", "ok", json::object())};
    if (message.ref.is_null()) return {};
    return {phoenix::error_reply(message.join_ref, message.ref, message.topic, "unsupported event")};
  }
  // Handled before the lookup below, because a topic being joined is not expected to be known yet.
  if (message.event == "phx_join") return join(socket, message, apikey, publication, identify);

  auto& channels = sockets_[socket];
  // leave and update_token fetch the channel with at(), which would throw for a topic not joined,
  // so this test must stay ahead of them.
  if (!channels.contains(message.topic)) {
    if (message.ref.is_null()) return {};
    return {phoenix::error_reply(message.join_ref, message.ref, message.topic, "unmatched topic")};
  }
  if (message.event == "phx_leave") return leave(socket, message);
  if (message.event == "access_token") {
    update_token(socket, message, identify);
    return {};
  }
  if (message.ref.is_null()) return {};
  return {phoenix::error_reply(message.join_ref, message.ref, message.topic, "unsupported event")};
}

ChannelRegistry::ChannelRegistry() : ChannelRegistry(Limits{}) {}

// Call this before the socket joins anything. count looks the address up both when adding and when
// removing, so a change in between would lower the wrong counter, and sockets without an address
// share the empty one.
void ChannelRegistry::attach(SocketId socket, std::string remote_address) {
  addresses_[socket] = std::move(remote_address);
}

const std::string& ChannelRegistry::address_of(SocketId socket) const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string unknown;
  auto found = addresses_.find(socket);
  return found == addresses_.end() ? unknown : found->second;
}

// Adds or removes one channel in the per-address and per-account totals. Channels without bindings
// are not counted, and an empty account counts towards the address only. Each add needs exactly
// one matching removal, made while the socket's address is still known.
void ChannelRegistry::count(SocketId socket, const Channel& channel, bool add) {
  if (!channel.subscriber) return;
  auto step = [add](std::unordered_map<std::string, std::size_t>& counts, const std::string& key) {
    if (add) {
      // A new key starts at zero; below, a counter that falls back to zero is erased, so the maps
      // hold only keys in use.
      ++counts[key];
    } else if (auto found = counts.find(key); found != counts.end() && --found->second == 0) {
      counts.erase(found);
    }
  };
  step(subscribers_per_address_, address_of(socket));
  if (!channel.account.empty()) step(subscribers_per_account_, channel.account);
}

// Everything that can refuse the join is checked before the new channel is counted, stored or
// indexed, so a refusal leaves nothing of it to undo.
std::vector<std::string> ChannelRegistry::join(SocketId socket, const phoenix::Message& message, std::string_view apikey,
                                               const Publication& publication, const Identify& identify) {
  auto& channels = sockets_[socket];
  // A join replaces any earlier join of the same topic, as after a client-side timeout.
  if (auto earlier = channels.find(message.topic); earlier != channels.end()) {
    // The old channel goes first so that it does not use up the limits the new one is tested
    // against. It stays gone even if the new join is refused.
    count(socket, earlier->second, false);
    index(socket, earlier->first, earlier->second, false);
    channels.erase(earlier);
  }

  auto fail = [&](std::string_view reason) {
    return std::vector<std::string>{phoenix::error_reply(message.join_ref, message.ref, message.topic, reason)};
  };
  // Every channel costs work on every change of its tables; one socket must not hold thousands.
  if (channels.size() >= limits_.channels_per_socket) return fail("Too many channels");
  if (!message.topic.starts_with("realtime:")) return fail("unknown topic");

  auto request = phoenix::read_join(message.payload);
  if (auto* reason = std::get_if<std::string>(&request)) return fail(*reason);
  auto& join = std::get<phoenix::JoinRequest>(request);

  // A token in the join message takes precedence over the API key the socket came with.
  auto identity = identify(join.access_token ? std::optional<std::string_view>(*join.access_token)
                                             : std::optional<std::string_view>(apikey));
  if (!identity) return fail("Invalid JWT");

  // One unacceptable binding refuses the whole join, so a client does not end up with part of what
  // it asked for.
  for (const auto& binding : join.bindings) {
    if (auto reason = publication.refuse(binding)) return fail(*reason);
  }

  // Counted against the token's subject as it joins; a later token does not move the channel.
  std::string account;
  if (identity->role != "anon") {
    auto sub = identity->claims.find("sub");
    if (sub != identity->claims.end() && sub->is_string()) account = sub->get<std::string>();
  }
  // A channel without bindings may be joined, but it is neither limited as a subscriber nor
  // indexed, and changes do not reach it.
  const bool subscriber = !join.bindings.empty();
  if (subscriber) {
    auto over = [](const auto& counts, const std::string& key, std::size_t limit) {
      auto found = counts.find(key);
      // This channel is not counted yet, hence >=: with a limit of 10, a tenth subscriber finds 9
      // and passes, an eleventh finds 10 and is refused.
      return found != counts.end() && found->second >= limit;
    };
    if (over(subscribers_per_address_, address_of(socket), limits_.subscribers_per_address) ||
        (!account.empty() && over(subscribers_per_account_, account, limits_.subscribers_per_account))) {
      return fail(kTooManySubscribers);
    }
  }

  Channel channel{.join_ref = message.join_ref,
                  .bindings = std::move(join.bindings),
                  .ids = {},
                  .reader = {},
                  .expires_at = {},
                  .account = std::move(account),
                  .subscriber = subscriber};
  // The identity must be in place before index runs, which skips a channel without a reader.
  set_identity(channel, std::move(*identity));
  count(socket, channel, true);
  // ids[i] belongs to bindings[i], and match_channel relies on that. The counter is shared by all
  // sockets, so two channels do not get the same id.
  for (std::size_t i = 0; i < channel.bindings.size(); ++i) channel.ids.push_back(next_binding_id_++);
  // Built before the channel is moved into the map, which empties the local copy.
  auto response = phoenix::join_response(channel.bindings, channel.ids);
  auto joined = channels.emplace(message.topic, std::move(channel)).first;
  index(socket, joined->first, joined->second, true);
  return {phoenix::reply(message.join_ref, message.ref, message.topic, "ok", std::move(response))};
}

std::vector<std::string> ChannelRegistry::leave(SocketId socket, const phoenix::Message& message) {
  auto& channels = sockets_[socket];
  const auto& channel = channels.at(message.topic);
  // Copied because channel refers into the map and is gone after the erase; for the same reason
  // count and index run first.
  json join_ref = channel.join_ref;
  count(socket, channel, false);
  index(socket, message.topic, channel, false);
  channels.erase(message.topic);
  // The reply answers the leave request, while phx_close carries the ref of the original join.
  return {
      phoenix::reply(message.join_ref, message.ref, message.topic, "ok", json::object()),
      phoenix::encode({.join_ref = join_ref, .ref = join_ref, .topic = message.topic, .event = "phx_close", .payload = json::object()}),
  };
}

// A missing, non-string or rejected token leaves the channel joined but without a reader, so
// match_channel passes it over until a valid token arrives. The client gets no answer in either
// case.
void ChannelRegistry::update_token(SocketId socket, const phoenix::Message& message, const Identify& identify) {
  auto& channel = sockets_[socket].at(message.topic);
  std::optional<RequestIdentity> identity;
  auto token = message.payload.find("access_token");
  if (token != message.payload.end() && token->is_string()) {
    auto identified = identify(token->get_ref<const std::string&>());
    if (identified) identity = std::move(*identified);
  }
  // The lookup entry depends on the reader, so it is removed under the old identity and added
  // again under the new one. Changing the identity first would leave the old entry behind.
  index(socket, message.topic, channel, false);
  set_identity(channel, std::move(identity));
  index(socket, message.topic, channel, true);
}

// Replaces both expiry and reader, so nothing of the previous token remains. A token without a
// numeric exp leaves the channel without an expiry.
void ChannelRegistry::set_identity(Channel& channel, std::optional<RequestIdentity> identity) {
  channel.expires_at.reset();
  channel.reader.reset();
  if (identity) {
    auto exp = identity->claims.find("exp");
    if (exp != identity->claims.end() && exp->is_number()) channel.expires_at = exp->get<double>();
    // A fresh Reader is made instead of changing the old one, so a delivery that already shares
    // the old one keeps the identity it was matched under. The expiry is read above because this
    // moves the claims away.
    channel.reader = std::make_shared<const Reader>(std::move(*identity));
  }
}

// Does the work of leaving every topic, but without any frames, as nobody is left to read them. A
// socket that joined nothing is fine here.
void ChannelRegistry::drop_socket(SocketId socket) {
  if (auto found = sockets_.find(socket); found != sockets_.end()) {
    for (const auto& [topic, channel] : found->second) {
      count(socket, channel, false);
      index(socket, topic, channel, false);
    }
    sockets_.erase(found);
  }
  // Comes last because count needs the address to find the right counter.
  addresses_.erase(socket);
}

std::size_t ChannelRegistry::channel_count() const {
  std::size_t count = 0;
  for (const auto& [socket, channels] : sockets_) count += channels.size();
  return count;
}

// Files a channel under its reader's account or among those left to policy, never both; a reader
// that fits neither is not filed, and match finds it only when it scans everything. The reader's
// account follows the latest token, unlike channel.account, which is fixed at the join.
void ChannelRegistry::index(SocketId socket, const std::string& topic, const Channel& channel, bool add) {
  if (!channel.subscriber || !channel.reader) return;
  const Reader& reader = *channel.reader;
  ChannelKey key{.socket = socket, .topic = topic};
  if (reader.account) {
    const std::string& account = *reader.account;
    if (add) {
      auto& keys = by_account_[account];
      // An account is watched from its first channel until its last one goes, however many
      // channels it has in between.
      if (keys.empty()) memberships_.watch(account);
      keys.insert(std::move(key));
    } else if (auto found = by_account_.find(account); found != by_account_.end()) {
      found->second.erase(key);
      if (found->second.empty()) {
        by_account_.erase(found);
        memberships_.unwatch(account);
      }
    }
  } else if (Memberships::left_to_policy(reader)) {
    if (add) {
      left_to_policy_.insert(std::move(key));
    } else {
      left_to_policy_.erase(key);
    }
  }
}

// Returns a delivery only if at least one binding matches or might match. The result may still
// hold filters that are undecided until the row is read, so it does not yet prove that the client
// wants the change or may see it.
std::optional<Delivery> ChannelRegistry::match_channel(const Matching& matching, SocketId socket,
                                                      const std::string& topic, const Channel& channel) {
  const RowChange& change = matching.change;
  const bool is_delete = change.kind == ChangeKind::del;
  // Expiry is tested on each change, so a channel falls silent when its token runs out without
  // being removed.
  if (!channel.reader || (channel.expires_at && *channel.expires_at <= static_cast<double>(matching.now))) return {};
  // A deleted row cannot be read back to check who may see it: only signed-in users hear of it,
  // and the hub keeps to those who could read it before (RowReaders).
  if (is_delete && channel.reader->identity.role == "anon") return {};

  Delivery delivery{.socket = socket, .topic = topic, .reader = {}, .ids = {}, .ids_if_row_matches = {}};
  for (std::size_t i = 0; i < channel.bindings.size(); ++i) {
    const auto& binding = channel.bindings[i];
    if (binding.schema != change.schema || !binding.accepts(change.kind)) continue;
    // An empty table name in the binding accepts every table of the schema.
    if (!binding.table.empty() && binding.table != change.table) continue;
    if (!binding.filter) {
      delivery.ids.push_back(channel.ids[i]);
      continue;
    }
    // The change carries only the row's key, so a filter on a key column is settled at once. With
    // key id 7, the filter id = 7 puts the id in ids and id = 8 drops it, while a filter on
    // another column waits in ids_if_row_matches.
    const auto& keys = matching.key_texts;
    auto key_value = std::ranges::find(keys, binding.filter->column, &std::pair<std::string, std::string>::first);
    if (key_value != keys.end()) {
      if (key_value->second == binding.filter->value) delivery.ids.push_back(channel.ids[i]);
    } else if (!is_delete && matching.table.has_column(binding.filter->column)) {
      delivery.ids_if_row_matches.emplace_back(channel.ids[i], *binding.filter);
    }
  }
  if (delivery.ids.empty() && delivery.ids_if_row_matches.empty()) return {};
  // Shares the reader with the channel, so a later token change does not alter this delivery.
  delivery.reader = channel.reader;
  return delivery;
}

// Finds the channels a change may concern. An insert or update that names a household looks only
// at indexed channels; deletes and changes without a household go through every channel of every
// socket.
std::vector<Delivery> ChannelRegistry::match(const RowChange& change, const PublishedTable& table,
                                             std::int64_t now) const {
  Matching matching{.change = change, .table = table, .now = now, .key_texts = {}};
  // The key values are turned into text once here, not again for each channel and filter.
  for (const auto& [column, value] : change.key.items()) matching.key_texts.emplace_back(column, text_of(value));
  std::vector<Delivery> deliveries;
  auto visit = [&](SocketId socket, const std::string& topic, const Channel& channel) {
    if (auto delivery = match_channel(matching, socket, topic, channel)) deliveries.push_back(std::move(*delivery));
  };
  // at() throws if an indexed key has no channel, so an entry must leave the index before its
  // channel is erased.
  auto visit_key = [&](const ChannelKey& key) { visit(key.socket, key.topic, sockets_.at(key.socket).at(key.topic)); };

  // A delete goes to those who could read the row before, whatever their memberships are now.
  if (change.household && change.kind != ChangeKind::del) {
    // index puts a channel in just one of the two lookups, so this loop and the next do not visit
    // the same channel.
    for (const auto& key : left_to_policy_) visit_key(key);
    memberships_.for_each_candidate(*change.household, [&](const std::string& account) {
      // A candidate account may have no channel here, so a miss is normal.
      if (auto keys = by_account_.find(account); keys != by_account_.end()) {
        for (const auto& key : keys->second) visit_key(key);
      }
    });
    return deliveries;
  }
  for (const auto& [socket, channels] : sockets_) {
    for (const auto& [topic, channel] : channels) visit(socket, topic, channel);
  }
  return deliveries;
}
