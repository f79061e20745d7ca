#pragma once
// The realtime state of every socket: which channels it joined, with which postgres_changes
// bindings and under whose token, and the handling of its Phoenix frames. Pure (no I/O, no
// locking): the hub guards one registry with its mutex, and tests and the fuzzer drive it directly.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "identity.h"
#include "memberships.h"
#include "phoenix.h"
#include "result.h"

using SocketId = std::uint64_t;

// A table in publication supabase_realtime, as the catalogue describes it.
struct PublishedTable {
  std::string schema;
  std::string name;
  nlohmann::json columns = nlohmann::json::array();  // [{name, type}] in column order
  std::vector<std::string> key;                     // primary key columns

  bool has_column(std::string_view column) const;
};

struct Publication {
  std::vector<PublishedTable> tables;

  const PublishedTable* find(std::string_view schema, std::string_view table) const;
  // Why `binding` cannot be served, or nothing when it can.
  std::optional<std::string> refuse(const phoenix::Binding& binding) const;
};

// A row change as the trigger announces it: which row, by primary key.
struct RowChange {
  std::string schema;
  std::string table;
  phoenix::ChangeKind kind = phoenix::ChangeKind::insert;
  std::string commit_timestamp;
  nlohmann::json key;  // {column: value} of the primary key
  // Set for a table whose rows only the members of their household may read.
  std::optional<std::string> household;
};

// The payload the trigger sends: {schema, table, type, commit_timestamp, key, household?}.
std::optional<RowChange> read_row_change(std::string_view payload);
// The account whose memberships changed, from the payload {member}.
std::optional<std::string> read_membership_change(std::string_view payload);

// One joined channel that wants a change. `ids` match already; `ids_if_row_matches` wait for the
// row read back, because their filter is on a column the key does not hold.
struct Delivery {
  SocketId socket = 0;
  std::string topic;
  std::shared_ptr<const Reader> reader;
  std::vector<long> ids;
  std::vector<std::pair<long, phoenix::EqFilter>> ids_if_row_matches;

  // The ids whose bindings want `record`.
  std::vector<long> ids_for(const nlohmann::json& record) const;
};

// A filter value compares with a column's value in its text form, as the filter was written.
std::string text_of(const nlohmann::json& value);

// Who could read each row when it was last read back. A deleted row can no longer be read to ask,
// so its delete goes only to those who could read it before. A row never read back while someone
// listened has no readers here: its delete reaches nobody, which errs on the side of not telling.
class RowReaders {
 public:
  void record(const std::string& row, const std::string& user, bool could_read);
  bool could_read(const std::string& row, const std::string& user) const;
  void forget(const std::string& row);
  std::size_t size() const { return rows_.size(); }

 private:
  std::unordered_map<std::string, std::unordered_set<std::string>> rows_;
};

class ChannelRegistry {
 public:
  // Every subscriber (a channel with postgres_changes bindings) costs work on every change of its
  // tables, so one client cannot hold more than these.
  struct Limits {
    // Hosted realtime's default; a client needs one channel per table it follows.
    std::size_t channels_per_socket = 100;
    // The app follows two tables per device: this leaves room for a household's devices behind one
    // address, and for an account's devices with sockets that have not yet timed out.
    std::size_t subscribers_per_address = 1024;
    std::size_t subscribers_per_account = 32;
  };
  // The reason hosted realtime gives when a join would pass a limit on subscribers.
  static constexpr const char* kTooManySubscribers = "Too many connected users";

  ChannelRegistry();
  explicit ChannelRegistry(Limits limits) : limits_(limits) {}

  // Where a socket comes from, for the limit per address; a socket never attached counts under "".
  void attach(SocketId socket, std::string remote_address);

  using Identify = std::function<Result<RequestIdentity>(std::optional<std::string_view> token)>;

  // The frames to send back for one received text frame. `apikey` is the socket's query
  // parameter, the token of joins that carry none.
  std::vector<std::string> handle_frame(SocketId socket, std::string_view text, std::string_view apikey,
                                        const Publication& publication, const Identify& identify);

  void drop_socket(SocketId socket);

  // The channels that should hear of `change` at `now`, with the identity to read the row as. For
  // a change of a member-scoped row (other than a delete), only the channels whose readers may
  // belong to its household: the others cost nothing, however many they are.
  std::vector<Delivery> match(const RowChange& change, const PublishedTable& table, std::int64_t now) const;

  Memberships& memberships() { return memberships_; }
  const Memberships& memberships() const { return memberships_; }

  std::size_t channel_count() const;

 private:
  struct Channel {
    nlohmann::json join_ref;
    std::vector<phoenix::Binding> bindings;
    std::vector<long> ids;
    std::shared_ptr<const Reader> reader;     // none after a rejected token: nothing is delivered
    std::optional<double> expires_at;         // the token's exp, read once rather than per change
    std::string account;                      // whom it counts against as a subscriber; "" for none
    bool subscriber = false;
  };

  struct ChannelKey {
    SocketId socket = 0;
    std::string topic;
    auto operator<=>(const ChannelKey&) const = default;
  };

  static void set_identity(Channel& channel, std::optional<RequestIdentity> identity);
  // Files a subscriber under the account its reader reads as, or among those left to row-level
  // security; anonymous readers and those without an account's id hear of no member-scoped row.
  void index(SocketId socket, const std::string& topic, const Channel& channel, bool add);
  // A change as each channel is matched against it, with the key's values as filters compare them.
  struct Matching {
    const RowChange& change;
    const PublishedTable& table;
    std::int64_t now;
    std::vector<std::pair<std::string, std::string>> key_texts;
  };
  static std::optional<Delivery> match_channel(const Matching& matching, SocketId socket, const std::string& topic,
                                               const Channel& channel);

  std::vector<std::string> join(SocketId socket, const phoenix::Message& message, std::string_view apikey,
                                const Publication& publication, const Identify& identify);
  std::vector<std::string> leave(SocketId socket, const phoenix::Message& message);
  void update_token(SocketId socket, const phoenix::Message& message, const Identify& identify);
  void count(SocketId socket, const Channel& channel, bool add);
  const std::string& address_of(SocketId socket) const;

  Limits limits_;
  std::unordered_map<SocketId, std::map<std::string, Channel>> sockets_;
  std::unordered_map<SocketId, std::string> addresses_;
  std::unordered_map<std::string, std::size_t> subscribers_per_address_;
  std::unordered_map<std::string, std::size_t> subscribers_per_account_;
  long next_binding_id_ = 1;
  Memberships memberships_;
  std::unordered_map<std::string, std::set<ChannelKey>> by_account_;
  std::set<ChannelKey> left_to_policy_;
};
