/*
 * Keeps what look-ups have told of each account's households, and answers from it whether a reader
 * may belong to one. An account's households are unknown until learn() fills them in, and unknown
 * again after forget(). Both go through set_households(), which keeps the index by household and
 * the set of unknown accounts in step with accounts_. A counter orders changes against look-ups: a
 * look-up carries the mark it started with, and its answer is dropped if the account changed
 * since.
 */
#include "memberships.h"

#include <algorithm>
#include <cctype>

Reader::Reader(RequestIdentity who) : identity(std::move(who)) {
  // Object keys are dumped in sorted order, so equal claims give equal texts however the token
  // ordered them.
  claims_text = identity.role + " " +
                identity.claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto sub = identity.claims.find("sub");
  user = identity.role + ":" +
         (sub != identity.claims.end() && sub->is_string() ? sub->get<std::string>() : "");
  if (identity.role == "authenticated" && sub != identity.claims.end() && sub->is_string() &&
      is_uuid(sub->get_ref<const std::string&>())) {
    account = sub->get<std::string>();
    // An id in capitals thus finds the same entry in accounts_, while `user` keeps the subject as
    // written.
    std::ranges::transform(*account, account->begin(),
                           [](unsigned char c) { return std::tolower(c); });
  }
}

bool Memberships::left_to_policy(const Reader& reader) {
  const std::string& role = reader.identity.role;
  return role != "authenticated" && role != "anon";
}

Memberships::Answer Memberships::of(const Reader& reader, const std::string& household) const {
  if (left_to_policy(reader))
    return Answer::member;  // row-level security decides
  if (!reader.account)
    return Answer::stranger;  // the membership check needs auth.uid()
  auto known = accounts_.find(*reader.account);
  // An entry without households belongs to a forgotten account and stays for its changed_at.
  if (known == accounts_.end() || !known->second.households)
    return Answer::unknown;
  return known->second.households->contains(household) ? Answer::member : Answer::stranger;
}

void Memberships::for_each_candidate(const std::string& household,
                                     const std::function<void(const std::string&)>& visit) const {
  if (auto members = members_.find(household); members != members_.end()) {
    for (const auto& account : members->second) {
      // members_ also holds accounts looked up but no longer watched, since unwatch() leaves it
      // alone.
      if (watched_.contains(account))
        visit(account);
    }
  }
  for (const auto& account : unknown_)
    visit(account);
}

bool Memberships::known(const std::string& account) const {
  auto found = accounts_.find(account);
  return found != accounts_.end() && found->second.households;
}

void Memberships::watch(const std::string& account) {
  watched_.insert(account);
  if (!known(account))
    unknown_.insert(account);
}

void Memberships::unwatch(const std::string& account) {
  watched_.erase(account);
  unknown_.erase(account);
}

void Memberships::set_households(const std::string& account, Known& known,
                                 std::optional<std::unordered_set<std::string>> households) {
  // The old set names the entries to remove, so this must run before it is replaced.
  if (known.households) {
    for (const auto& household : *known.households) {
      auto members = members_.find(household);
      if (members != members_.end() && members->second.erase(account) && members->second.empty())
        members_.erase(members);
    }
  }
  known.households = std::move(households);
  if (known.households) {
    for (const auto& household : *known.households)
      members_[household].insert(account);
    unknown_.erase(account);
  } else if (watched_.contains(account)) {
    unknown_.insert(account);
  }
}

bool Memberships::make_room(const std::string& account) {
  if (accounts_.size() < kMaxAccounts || accounts_.contains(account))
    return true;
  // Forgetting everyone also voids every look-up under way.
  accounts_.clear();
  members_.clear();
  unknown_ = watched_;
  // The changed_at stamps went with accounts_, so this one mark stands in for them all.
  forgot_all_at_ = ++epoch_;
  return false;
}

void Memberships::learn(const std::string& account, std::unordered_set<std::string> households,
                        std::uint64_t looked_up_at) {
  if (looked_up_at < forgot_all_at_ || !make_room(account))
    return;
  auto& known = accounts_[account];
  // With the counter at 5, a look-up starts with mark 5 and forget() stamps 6: the answer is
  // dropped. A look-up started afterwards carries 6 and is kept.
  if (known.changed_at > looked_up_at)
    return;
  set_households(account, known, std::move(households));
}

void Memberships::forget(const std::string& account) {
  if (!make_room(account))
    return;
  auto& known = accounts_[account];
  set_households(account, known, std::nullopt);
  known.changed_at = ++epoch_;
}
