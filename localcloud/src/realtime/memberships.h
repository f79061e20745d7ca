#pragma once
// Who reads a change, and which households the accounts realtime serves belong to. Pure (no I/O,
// no locking): the hub guards them with the registry's mutex.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "identity.h"

// Whom a channel reads rows as. Channels under equal claims share what they may see, so a change is
// read once for all of them; `user` (role and subject) is what decides a row's visibility for a
// delete.
struct Reader {
  RequestIdentity identity;
  std::string claims_text;  // role and claims: equal texts read alike
  std::string user;         // "role:sub"
  // A signed-in user's id, lower-cased as the database writes it: whose memberships decide what it
  // reads.
  std::optional<std::string> account;

  explicit Reader(RequestIdentity who);
};

// The households of the accounts realtime serves, as far as it has looked them up. A change of a
// member-scoped row is read back only for readers who may belong to its household; the others cost
// no database read, and no work at all: the accounts that may belong to a household are kept by
// household. A change of an account's memberships forgets what was known of it at once, and a
// look-up that began before such a change is not kept, so nobody new to a household misses a
// change.
class Memberships {
 public:
  enum class Answer { member, stranger, unknown };
  // Accounts known at most; past it everything is forgotten and looked up again.
  static constexpr std::size_t kMaxAccounts = 65'536;

  // Whether `reader` may belong to `household`: readers of other roles than the API's two are left
  // to the read-back, and a reader without an account's id belongs to no household.
  Answer of(const Reader& reader, const std::string& household) const;
  // Readers whose role is neither of the API's two: row-level security alone decides what they
  // read.
  static bool left_to_policy(const Reader& reader);
  // The account whose memberships decide for `reader`, when they must be looked up.
  static const std::optional<std::string>& account_of(const Reader& reader) {
    return reader.account;
  }

  // Each watched account that is, or may be, a member of `household`: its known members and the
  // watched accounts not yet looked up. Costs time in their number, not in the number watched.
  void for_each_candidate(const std::string& household,
                          const std::function<void(const std::string&)>& visit) const;

  // The mark to pass to learn() for a look-up that starts now.
  std::uint64_t look_up() const { return epoch_; }
  void learn(const std::string& account, std::unordered_set<std::string> households,
             std::uint64_t looked_up_at);
  void forget(const std::string& account);
  std::size_t size() const { return accounts_.size(); }

 private:
  // The registry watches the accounts its subscribers read as, so that those not yet looked up are
  // found without going through all of them.
  friend class ChannelRegistry;
  void watch(const std::string& account);
  void unwatch(const std::string& account);

  struct Known {
    std::optional<std::unordered_set<std::string>> households;
    std::uint64_t changed_at = 0;
  };
  bool known(const std::string& account) const;
  void set_households(const std::string& account, Known& known,
                      std::optional<std::unordered_set<std::string>> households);
  // False when everything had to be forgotten to stay within kMaxAccounts.
  bool make_room(const std::string& account);

  std::unordered_map<std::string, Known> accounts_;
  std::unordered_map<std::string, std::unordered_set<std::string>>
      members_;  // household: known members
  std::unordered_set<std::string> watched_;
  std::unordered_set<std::string> unknown_;  // watched, households not known
  std::uint64_t epoch_ = 0;
  std::uint64_t forgot_all_at_ = 0;
};
