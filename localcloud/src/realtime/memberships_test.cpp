/*
 * Tests what Memberships answers, how it drops stale look-ups and stays within its bound, and
 * which channels a registry then picks for a change. The first two tests drive Memberships alone.
 * The last joins channels through real frames and runs a list of steps, comparing the match by
 * household with asking each reader in turn.
 */
#include "memberships.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "channel_registry.h"
#include "registry_test_support.h"

using nlohmann::json;
using namespace registry_test;

namespace {

// Twelve hex digits follow a prefix of 24 characters, so the text has 36 and the array one more
// for the terminator. account(0xa) ends in 00000000000a, in lower case as Reader::account holds
// it.
std::string account(std::size_t n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zx", n);
  return text;
}

// Without a filter the binding leaves the key out and takes every row of the table. The token
// travels in the payload, so each channel can read as somebody else.
std::string join_frame(const std::string& topic, const std::string& token,
                       const std::string& filter = "") {
  std::string binding = R"({"event":"*","schema":"public","table":"household_state")" +
                        (filter.empty() ? "" : R"(,"filter":")" + filter + "\"") + "}";
  return R"(["1","1","realtime:)" + topic + R"(","phx_join",{"config":{"postgres_changes":[)" +
         binding + R"(]},"access_token":")" + token + R"("}])";
}

}  // namespace

TEST(Memberships, AsksOnlyAboutReadersWhoMayBelongToTheHousehold) {
  const std::string ann = "0a0a0a0a-0000-4000-8000-00000000000a";
  auto reader = [](std::string role, json claims) {
    return Reader(
        RequestIdentity{std::move(role), std::move(claims), json::object(), std::nullopt});
  };
  Memberships memberships;
  using enum Memberships::Answer;
  struct Case {
    const char* what;
    Reader reader;
    Memberships::Answer answer;
  };
  // Nothing has been learned yet, so these answers come from the role and the subject alone. Only
  // a reader with an account's id can be unknown.
  std::vector<Case> cases{
      {"an account not yet looked up", reader("authenticated", {{"sub", ann}}), unknown},
      {"an account written in capitals is the same account",
       reader("authenticated", {{"sub", "0A0A0A0A-0000-4000-8000-00000000000A"}}), unknown},
      {"anon has no account", reader("anon", {{"role", "anon"}}), stranger},
      {"a sub that is no account's id", reader("authenticated", {{"sub", "ann' or true --"}}),
       stranger},
      {"no sub", reader("authenticated", json::object()), stranger},
      {"service_role passes row-level security", reader("service_role", json::object()), member},
  };
  for (const auto& c : cases)
    EXPECT_EQ(memberships.of(c.reader, "H1"), c.answer) << c.what;

  Reader as_ann = reader("authenticated", {{"sub", ann}});
  memberships.learn(ann, {"H1"}, memberships.look_up());
  EXPECT_EQ(memberships.of(as_ann, "H1"), member);
  EXPECT_EQ(memberships.of(as_ann, "H2"), stranger);

  // Ann joins H2 while a look-up made before it is under way: that answer is stale and not kept.
  auto before_joining = memberships.look_up();
  // The mark taken above is 0 and this stamps ann with 1, so the answer carrying 0 is dropped. The
  // last look-up starts at 1 and is kept.
  memberships.forget(ann);
  EXPECT_EQ(memberships.of(as_ann, "H2"), unknown);
  memberships.learn(ann, {"H1"}, before_joining);
  EXPECT_EQ(memberships.of(as_ann, "H2"), unknown);
  memberships.learn(ann, {"H1", "H2"}, memberships.look_up());
  EXPECT_EQ(memberships.of(as_ann, "H2"), member);
}

TEST(Memberships, ForgetsEveryoneRatherThanGrowPastItsBound) {
  Memberships memberships;
  auto started = memberships.look_up();
  // Forgetting an account nobody looked up still makes an entry for it, which fills the table to
  // exactly its bound without any households.
  for (std::size_t n = 0; n < Memberships::kMaxAccounts; ++n)
    memberships.forget(account(n));
  EXPECT_EQ(memberships.size(), Memberships::kMaxAccounts);
  // One account past the bound clears the table and is not entered itself, hence a size of 0
  // rather than 1.
  memberships.forget(account(Memberships::kMaxAccounts));
  EXPECT_EQ(memberships.size(), 0u);
  // A look-up from before is void, since what it would overwrite is gone.
  memberships.learn(account(0), {}, started);
  EXPECT_EQ(memberships.size(), 0u);
}

// Sockets 1 to 6 read as ann with a filter on H1, eve, the service role, anon, ben, and eve with
// an expired token. Socket 6 is in no expected list, because its token has run out at the time
// matched.
TEST(Memberships, AChangeReachesOnlyChannelsThatMayBelongToItsHousehold) {
  const std::string ann = account(0xa), ben = account(0xb), eve = account(0xe);
  ChannelRegistry registry;
  Memberships& memberships = registry.memberships();
  const PublishedTable table = household_publication().tables[0];
  std::vector<Socket> sockets;
  for (SocketId id = 1; id <= 6; ++id)
    sockets.push_back(Socket{registry, id});
  auto socket = [&](SocketId id) -> Socket& { return sockets.at(id - 1); };
  socket(1).send(join_frame("h1", ann, "household_id=eq.H1"));
  socket(2).send(join_frame("all", eve));
  socket(3).send(join_frame("all", "service-role"));
  socket(4).send(join_frame("all", "anon-key"));
  socket(5).send(join_frame("all", ben));
  socket(6).send(join_frame("all", "expired-" + eve));

  // Setting the household is what makes match() go by membership. sockets_asking_each() leaves it
  // unset, so that the two ways can be compared.
  auto scoped = [&](std::string household) {
    auto change = state_change(phoenix::ChangeKind::update, household);
    change.household = household;
    return change;
  };
  auto sockets_for = [&](const RowChange& change) {
    std::vector<SocketId> found;
    for (const auto& d : registry.match(change, table, socket(1).now))
      found.push_back(d.socket);
    // Sorted because the order in which match() finds channels is not part of what is tested.
    std::ranges::sort(found);
    return found;
  };
  // What going through every channel and asking each reader gives.
  auto sockets_asking_each = [&](const std::string& household) {
    std::vector<SocketId> found;
    for (const auto& d : registry.match(state_change(phoenix::ChangeKind::update, household), table,
                                        socket(1).now)) {
      // An unknown account counts as a possible member, just as for_each_candidate() visits it.
      if (memberships.of(*d.reader, household) != Memberships::Answer::stranger)
        found.push_back(d.socket);
    }
    std::ranges::sort(found);
    return found;
  };

  // Lives outside the steps because one step takes the mark and the next one uses it.
  std::uint64_t before_ben_joined = 0;
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<SocketId> hear_h1;
  };
  // Each step starts from the state the one before it left, so their order matters and a new step
  // changes what the later ones should hear.
  const std::vector<Step> steps{
      {"nobody looked up yet: every account may belong; service_role is left to row-level security",
       [] {},
       {1, 2, 3, 5}},
      {"looked up: only the member and service_role",
       [&] {
         // One mark serves all three accounts, since none of them changes between the look-ups.
         auto at = memberships.look_up();
         memberships.learn(ann, {"H1"}, at);
         memberships.learn(eve, {}, at);
         memberships.learn(ben, {"H2"}, at);
       },
       {1, 3}},
      {"ben joins H1: forgotten at once, so heard until looked up again",
       [&] {
         before_ben_joined = memberships.look_up();
         memberships.forget(ben);
       },
       {1, 3, 5}},
      {"a look-up that began before ben joined is thrown away",
       [&] { memberships.learn(ben, {"H2"}, before_ben_joined); },
       {1, 3, 5}},
      {"looked up again",
       [&] {
         memberships.learn(ben, {"H1", "H2"}, memberships.look_up());
       },
       {1, 3, 5}},
      {"ann is removed from H1",
       [&] {
         // The mark must be taken after forget(): an earlier one would be older than ann's stamp
         // and the empty set would be dropped.
         memberships.forget(ann);
         memberships.learn(ann, {}, memberships.look_up());
       },
       {3, 5}},
      {"eve's channel takes ben's token: it now reads as ben",
       [&] {
         // Ben's households are known by now, so socket 2 is heard for H1 without another look-up.
         socket(2).send(R"(["1","2","realtime:all","access_token",{"access_token":")" + ben +
                        R"("}])");
       },
       {2, 3, 5}},
      {"ben's own channel leaves; the other still hears",
       [&] { socket(5).send(R"(["1","3","realtime:all","phx_leave",{}])"); },
       {2, 3}},
      {"a rejected token stops a channel",
       [&] { socket(2).send(R"(["1","4","realtime:all","access_token",{"access_token":"bad"}])"); },
       {3}},
      {"ben rejoins: still known, not looked up again",
       [&] { socket(5).send(join_frame("all", ben)); },
       {3, 5}},
      {"the service's socket goes", [&] { registry.drop_socket(3); }, {5}},
      {"remembering too many accounts forgets all: every channel's account may belong again",
       [&] {
         // Numbers from 0x100 up keep clear of ann, ben and eve. The loop ends when the table
         // passes its bound and is emptied, which puts ann and ben back among the unknown.
         for (std::size_t n = 0x100; memberships.size() > 0; ++n)
           memberships.forget(account(n));
       },
       {1, 5}},
  };
  for (const auto& step : steps) {
    step.act();
    // The exact list is checked for H1 only. The comparisons below also cover H2, and would catch
    // an index by household that drifted from what of() answers.
    EXPECT_EQ(sockets_for(scoped("H1")), step.hear_h1) << step.what;
    EXPECT_EQ(sockets_for(scoped("H1")), sockets_asking_each("H1")) << step.what;
    EXPECT_EQ(sockets_for(scoped("H2")), sockets_asking_each("H2")) << step.what;
  }

  // A delete goes through every channel: the hub keeps to those who could read the row before.
  auto removed = scoped("H1");
  removed.kind = phoenix::ChangeKind::del;
  // Socket 4 is absent because an anonymous reader hears of no member-scoped row, deletes
  // included. Sockets 2 and 3 lost their token and their connection in the steps above.
  EXPECT_EQ(sockets_for(removed), (std::vector<SocketId>{1, 5}));
  // As does a change of a row that is not member-scoped, anonymous listeners included.
  EXPECT_EQ(sockets_for(state_change(phoenix::ChangeKind::update, "H1")),
            (std::vector<SocketId>{1, 4, 5}));
}
