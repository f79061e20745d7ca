#pragma once
// The realtime state of every socket: which channels it joined, with which postgres_changes
// bindings and under whose token, and the handling of its Phoenix frames. Pure (no I/O, no
// locking): the hub guards one registry with its mutex, and tests and the fuzzer drive it directly.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "identity.h"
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

// Whom a channel reads rows as. Channels under equal claims share what they may see, so a change is
// read once for all of them; `user` (role and subject) is what decides a row's visibility for a delete.
struct Reader {
  RequestIdentity identity;
  std::string claims_text;  // role and claims: equal texts read alike
  std::string user;         // "role:sub"
  // A signed-in user's id, lower-cased as the database writes it: whose memberships decide what it reads.
  std::optional<std::string> account;

  explicit Reader(RequestIdentity who);
};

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

// The households of the accounts realtime serves, as far as it has looked them up. A change of a
// member-scoped row is read back only for readers who may belong to its household; the others cost
// no database read. A change of an account's memberships forgets what was known of it at once, and
// a look-up that began before such a change is not kept, so nobody new to a household misses a
// change.
class Memberships {
 public:
  enum class Answer { member, stranger, unknown };
  // Accounts known at most; past it everything is forgotten and looked up again.
  static constexpr std::size_t kMaxAccounts = 65'536;

  // Whether `reader` may belong to `household`: readers of other roles than the API's two are left
  // to the read-back, and a reader without an account's id belongs to no household.
  Answer of(const Reader& reader, const std::string& household) const;
  // The account whose memberships decide for `reader`, when they must be looked up.
  static std::optional<std::string> account_of(const Reader& reader);

  // The mark to pass to learn() for a look-up that starts now.
  std::uint64_t look_up() const { return epoch_; }
  void learn(const std::string& account, std::unordered_set<std::string> households, std::uint64_t looked_up_at);
  void forget(const std::string& account);
  std::size_t size() const { return accounts_.size(); }

 private:
  struct Known {
    std::optional<std::unordered_set<std::string>> households;
    std::uint64_t changed_at = 0;
  };
  // False when everything had to be forgotten to stay within kMaxAccounts.
  bool make_room(const std::string& account);

  std::unordered_map<std::string, Known> accounts_;
  std::uint64_t epoch_ = 0;
  std::uint64_t forgot_all_at_ = 0;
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

  // The channels that should hear of `change` at `now`, with the identity to read the row as.
  // Channels whose reader `skip` names are left out before any work is done for them.
  std::vector<Delivery> match(const RowChange& change, const PublishedTable& table, std::int64_t now,
                              const std::function<bool(const Reader&)>& skip = {}) const;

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

  static void set_identity(Channel& channel, std::optional<RequestIdentity> identity);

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
};
