/*
 * Checks the Phoenix frame functions and the channel registry in memory, with no network or
 * database. The parser tests feed frame text and join payloads in and compare the resulting
 * variant. The registry tests send raw frames as numbered sockets, compare the reply arrays, and
 * then ask match() which sockets a row change would reach. Many cases share one registry within a
 * test, so the order of the sends and of the table rows matters. The last tests cover the memory
 * of who could read a row and the shape of the outgoing change message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_registry.h"
#include "phoenix.h"
#include "registry_test_support.h"

using nlohmann::json;
using namespace registry_test;

namespace {

// The adjacent raw strings join into one frame. Its topic, its "6" refs, the H1 filter and the
// user-a token are relied on by the registry tests below: the expected phx_close, for instance,
// carries "6" because this join did.
const char* kJoin =
    R"(["6","6","realtime:household_state:H1","phx_join",{"config":{"broadcast":{"ack":false,"self":false},)"
    R"("presence":{"key":"","enabled":false},"postgres_changes":[{"event":"*","schema":"public",)"
    R"("table":"household_state","filter":"household_id=eq.H1"}],"private":false},"access_token":"user-a"}])";

}  // namespace

TEST(PhoenixParse, ReadsTheFramesRealtimeJsSends) {
  struct Case {
    const char* frame;
    json join_ref;
    json ref;
    const char* topic;
    const char* event;
  };
  // The heartbeat has a null join_ref, written as nullptr here, because it belongs to the
  // connection and not to a joined channel. The kJoin row shows that a full join with its nested
  // config passes the size and nesting limits.
  const std::vector<Case> cases = {
      {kJoin, "6", "6", "realtime:household_state:H1", "phx_join"},
      {R"([null,"7","phoenix","heartbeat",{}])", nullptr, "7", "phoenix", "heartbeat"},
      {R"(["6","8","realtime:x","phx_leave",{}])", "6", "8", "realtime:x", "phx_leave"},
      {R"(["6","9","realtime:x","access_token",{"access_token":"t"}])", "6", "9", "realtime:x", "access_token"},
  };
  for (const auto& c : cases) {
    auto parsed = phoenix::parse(c.frame);
    // The assertion has to stop the test here: std::get on the wrong alternative would throw and
    // hide which frame failed.
    ASSERT_TRUE(std::holds_alternative<phoenix::Message>(parsed)) << c.frame;
    const auto& message = std::get<phoenix::Message>(parsed);
    EXPECT_EQ(message.join_ref, c.join_ref) << c.frame;
    EXPECT_EQ(message.ref, c.ref) << c.frame;
    EXPECT_EQ(message.topic, c.topic) << c.frame;
    EXPECT_EQ(message.event, c.event) << c.frame;
  }
}

TEST(PhoenixParse, MalformedFramesAreErrorValuesKeepingWhatCanBeAnswered) {
  // The run of letters alone is as long as max_frame_bytes, so the text around it pushes the frame
  // over the limit. It is well-formed JSON otherwise, which leaves the size as the only ground for
  // refusal.
  std::string huge = R"([null,"1","phoenix","heartbeat",{"x":")" + std::string(phoenix::max_frame_bytes, 'a') + R"("}])";
  // The thousand brackets are balanced and take about 2,000 bytes, far below the size limit, so
  // only the nesting limit of 32 can refuse this frame.
  std::string nested = R"([null,"1","phoenix","heartbeat",{"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}]";
  struct Case {
    std::string frame;
    json ref;  // what an error reply can still be sent to
    std::string topic;
  };
  // What survives depends on how far the frame could be read. Text that is no JSON, or an array of
  // four or six elements, yields neither ref nor topic, even when they stand in it. With five
  // elements the good parts are kept: a numeric topic still leaves ref "2", and an object as ref
  // becomes null while topic "t" stays. The \xff byte is not valid UTF-8, so that whole frame
  // counts as unreadable.
  const std::vector<Case> cases = {
      {"not json", nullptr, ""},
      {"", nullptr, ""},
      {R"({"topic":"phoenix"})", nullptr, ""},
      {R"(["1","2","t","e"])", nullptr, ""},
      {R"(["1","2","t","e",{},6])", nullptr, ""},
      {R"(["1","2",42,"heartbeat",{}])", "2", ""},
      {R"(["1","2","","heartbeat",{}])", "2", ""},
      {R"(["1","2","t",null,{}])", "2", "t"},
      {R"(["1","2","t","e",[]])", "2", "t"},
      {R"(["1",{"a":1},"t","e",{}])", nullptr, "t"},
      {"[\"1\",\"2\",\"t\xff\",\"e\",{}]", nullptr, ""},
      {huge, nullptr, ""},
      {nested, nullptr, ""},
  };
  for (const auto& c : cases) {
    auto parsed = phoenix::parse(c.frame);
    // Failure output shows 60 characters at most, since the huge frame would otherwise print more
    // than 64 KB.
    ASSERT_TRUE(std::holds_alternative<phoenix::Malformed>(parsed)) << c.frame.substr(0, 60);
    const auto& malformed = std::get<phoenix::Malformed>(parsed);
    EXPECT_FALSE(malformed.reason.empty());
    EXPECT_EQ(malformed.ref, c.ref) << c.frame.substr(0, 60);
    EXPECT_EQ(malformed.topic, c.topic) << c.frame.substr(0, 60);
  }
}

TEST(PhoenixJoin, ReadsBindingsAndRefusesOtherFilterForms) {
  // Wraps a value as config.postgres_changes, the place read_join looks for bindings. It takes any
  // JSON, so the case passing a plain string can check that something other than a list is
  // refused.
  auto bindings = [](json changes) { return json{{"config", {{"postgres_changes", changes}}}}; };
  struct Case {
    json payload;
    const char* error;  // nullptr: accepted
  };
  // An empty payload is a valid join without bindings, and event names are accepted in lower case.
  // A case with an error has one thing wrong, so the exact text compared below shows which check
  // refused it.
  const std::vector<Case> cases = {
      {json::object(), nullptr},
      {bindings(json::array({{{"event", "INSERT"}, {"schema", "public"}, {"table", "t"}}})), nullptr},
      {bindings(json::array({{{"event", "delete"}, {"schema", "public"}, {"table", "t"}, {"filter", "id=eq.a=b.c"}}})), nullptr},
      {bindings(json::array({{{"event", "TRUNCATE"}, {"schema", "public"}, {"table", "t"}}})), "unknown postgres_changes event: TRUNCATE"},
      {bindings(json::array({{{"event", "*"}, {"table", "t"}}})), "postgres_changes binding needs a schema"},
      {bindings(json::array({{{"event", "*"}, {"schema", "public"}, {"table", "t"}, {"filter", "id=gt.5"}}})),
       "only eq filters are supported: id=gt.5"},
      {bindings(json::array({{{"event", "*"}, {"schema", "public"}, {"table", "t"}, {"filter", "id"}}})),
       "filter must be column=eq.value: id"},
      {bindings(json::array({{{"event", "*"}, {"schema", "public"}, {"filter", "id=eq.1"}}})), "a filter needs a table"},
      {bindings("everything"), "postgres_changes must be a list"},
      {{{"access_token", 5}}, "Invalid JWT"},
  };
  for (const auto& c : cases) {
    auto join = phoenix::read_join(c.payload);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(join)) << c.payload;
      EXPECT_EQ(std::get<std::string>(join), c.error);
    } else {
      EXPECT_TRUE(std::holds_alternative<phoenix::JoinRequest>(join)) << c.payload;
    }
  }
  // Only the first "=eq." separates column from value, so later equals signs and dots belong to
  // the value: "id=eq.a=b.c" gives column "id" and value "a=b.c".
  auto filter = std::get<phoenix::EqFilter>(phoenix::read_filter("id=eq.a=b.c"));
  EXPECT_EQ(filter.column, "id");
  EXPECT_EQ(filter.value, "a=b.c");
}

// Ids start at 1 because 0 is falsy in JavaScript, where a client testing an id for truth would
// take it for missing. The reply echoes each requested binding with its id added.
TEST(ChannelRegistry, JoinRepliesWithTruthyIdsInTheClientsOrder) {
  ChannelRegistry registry;
  Socket socket{registry, 1};
  auto frames = socket.send(kJoin);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], json::parse(R"(["6","6","realtime:household_state:H1","phx_reply",{"status":"ok","response":
    {"postgres_changes":[{"id":1,"event":"*","schema":"public","table":"household_state","filter":"household_id=eq.H1"}]}}])"));

  auto two = socket.send(R"(["9","9","realtime:both","phx_join",{"config":{"postgres_changes":[
    {"event":"UPDATE","schema":"public","table":"household_state"},{"event":"INSERT","schema":"public"}]}}])");
  auto ids = two.at(0)[4]["response"]["postgres_changes"];
  // Ids run on across the channels of the registry: the first join took 1, so the two bindings of
  // this one get 2 and 3, in the order the client listed them.
  EXPECT_EQ(ids[0]["id"], 2);
  EXPECT_EQ(ids[0]["event"], "UPDATE");
  EXPECT_EQ(ids[1]["id"], 3);
  // A binding that named no table is echoed without the key, not with an empty string, so the
  // client gets back exactly what it asked for.
  EXPECT_FALSE(ids[1].contains("table"));
}

TEST(ChannelRegistry, AnswersHeartbeatsLeavesAndErrors) {
  ChannelRegistry registry;
  Socket socket{registry, 1};
  socket.send(kJoin);
  struct Case {
    const char* frame;
    std::vector<json> replies;
  };
  // The rows run in order on one socket, and the leave must stay last because the rows before it
  // need the channel joined. Frames without a usable ref get no reply at all. The leave gets two
  // frames, first the ok reply with its own ref "9" and then a phx_close with the join's ref "6".
  const std::vector<Case> cases = {
      {R"([null,"7","phoenix","heartbeat",{}])", {json::parse(R"([null,"7","phoenix","phx_reply",{"status":"ok","response":{}}])")}},
      {"garbage", {}},
      {R"([null,null,"realtime:household_state:H1","broadcast",{}])", {}},
      {R"(["6","8","realtime:other","phx_leave",{}])",
       {json::parse(R"(["6","8","realtime:other","phx_reply",{"status":"error","response":{"reason":"unmatched topic"}}])")}},
      {R"(["6","8","realtime:household_state:H1",{},{}])",
       {json::parse(R"(["6","8","realtime:household_state:H1","phx_reply",{"status":"error","response":{"reason":"event must be a non-empty string"}}])")}},
      {R"(["6","9","realtime:household_state:H1","phx_leave",{}])",
       {json::parse(R"(["6","9","realtime:household_state:H1","phx_reply",{"status":"ok","response":{}}])"),
        json::parse(R"(["6","6","realtime:household_state:H1","phx_close",{}])")}},
  };
  for (const auto& c : cases) EXPECT_EQ(socket.send(c.frame), c.replies) << c.frame;
  EXPECT_EQ(registry.channel_count(), 0u);
}

TEST(ChannelRegistry, RefusesBadTokensAndUnpublishedTables) {
  ChannelRegistry registry;
  Socket socket{registry, 1};
  // Element 4 of a frame is the payload, so this digs the refusal text out of the first reply.
  // at(0) throws when nothing was answered, which fails the test instead of reading past the end.
  auto reason = [&](std::string frame) { return socket.send(frame).at(0)[4]["response"]["reason"]; };
  EXPECT_EQ(reason(R"(["1","1","realtime:a","phx_join",{"access_token":"bad"}])"), "Invalid JWT");
  // The next join carries no access_token, so the socket's apikey is judged in its place. It is
  // set back to a good one afterwards, so that the later refusals come from the table and column
  // checks.
  socket.apikey = "bad";
  EXPECT_EQ(reason(R"(["1","1","realtime:a","phx_join",{}])"), "Invalid JWT");
  socket.apikey = "anon-key";
  EXPECT_EQ(reason(R"(["1","1","realtime:a","phx_join",{"config":{"postgres_changes":[{"event":"*","schema":"public","table":"secrets"}]}}])"),
            "Unable to subscribe to changes with given parameters: public.secrets is not published");
  EXPECT_EQ(reason(R"(["1","1","realtime:a","phx_join",{"config":{"postgres_changes":[{"event":"*","schema":"public","table":"household_state","filter":"nope=eq.1"}]}}])"),
            "Unable to subscribe to changes with given parameters: public.household_state has no column nope");
  // A refused join must leave no channel behind, or it would use up a place under the caps.
  EXPECT_EQ(registry.channel_count(), 0u);
}

TEST(ChannelRegistry, MatchesChangesByBindingFilterAndSession) {
  ChannelRegistry registry;
  Publication publication = household_publication();
  // A reference into the local publication, which therefore has to outlive the match() calls that
  // use it.
  const PublishedTable& table = publication.tables[0];
  Socket member{registry, 1};
  member.send(kJoin);
  Socket other_household{registry, 2};
  other_household.send(R"(["1","1","realtime:household_state:H2","phx_join",{"access_token":"user-b","config":{"postgres_changes":[
    {"event":"*","schema":"public","table":"household_state","filter":"household_id=eq.H2"}]}}])");
  Socket inserts_only{registry, 3};
  inserts_only.send(R"(["1","1","realtime:x","phx_join",{"access_token":"user-c","config":{"postgres_changes":[
    {"event":"INSERT","schema":"public","table":"household_state"}]}}])");
  Socket by_writer{registry, 4};  // filter on a column the key lacks: decided by the row read back
  by_writer.send(R"(["1","1","realtime:w","phx_join",{"access_token":"user-d","config":{"postgres_changes":[
    {"event":"*","schema":"public","table":"household_state","filter":"updated_by=eq.user-a"}]}}])");
  // The binding has no filter and asks for every event, yet socket 5 is in none of the lists
  // below. Its session keeps it out, not its binding.
  Socket expired{registry, 5};
  expired.send(R"(["1","1","realtime:household_state:H1","phx_join",{"access_token":"expired-e","config":{"postgres_changes":[
    {"event":"*","schema":"public","table":"household_state"}]}}])");
  // No access_token is sent, so this channel listens under the socket's apikey. It shows up for
  // inserts and updates but not for deletes.
  Socket anonymous{registry, 6};
  anonymous.send(R"(["1","1","realtime:household_state:H1","phx_join",{"config":{"postgres_changes":[
    {"event":"*","schema":"public","table":"household_state"}]}}])");

  // Sorted before comparing, because the order in which match() returns its deliveries is no part
  // of what is tested.
  auto sockets_for = [&](phoenix::ChangeKind kind, std::string household) {
    std::vector<SocketId> sockets;
    for (const auto& d : registry.match(state_change(kind, household), table, member.now)) sockets.push_back(d.socket);
    std::ranges::sort(sockets);
    return sockets;
  };
  // For an update of H1, socket 2 falls out by its H2 filter and socket 3 because it wants inserts
  // only. Socket 4 stays as a candidate, since the key cannot settle its filter on updated_by.
  EXPECT_EQ(sockets_for(phoenix::ChangeKind::update, "H1"), (std::vector<SocketId>{1, 4, 6}));
  EXPECT_EQ(sockets_for(phoenix::ChangeKind::insert, "H2"), (std::vector<SocketId>{2, 3, 4, 6}));
  // Deletes cannot be read back: no filter guess on other columns and no anonymous listeners.
  EXPECT_EQ(sockets_for(phoenix::ChangeKind::del, "H1"), (std::vector<SocketId>{1}));

  auto deliveries = registry.match(state_change(phoenix::ChangeKind::update, "H1"), table, member.now);
  // Socket 4 was matched provisionally, so ids_for() has to decide once the row is known: a row
  // written by user-b leaves no ids, one written by user-a leaves its single binding.
  auto writer = std::ranges::find_if(deliveries, [](const Delivery& d) { return d.socket == 4; });
  EXPECT_TRUE(writer->ids_for({{"updated_by", "user-b"}}).empty());
  EXPECT_EQ(writer->ids_for({{"updated_by", "user-a"}}).size(), 1u);

  // A rejected token push stops deliveries; a good one brings them back.
  member.send(R"(["6","7","realtime:household_state:H1","access_token",{"access_token":"bad"}])");
  EXPECT_EQ(sockets_for(phoenix::ChangeKind::del, "H1"), (std::vector<SocketId>{}));
  member.send(R"(["6","7","realtime:household_state:H1","access_token",{"access_token":"user-a"}])");
  EXPECT_EQ(sockets_for(phoenix::ChangeKind::del, "H1"), (std::vector<SocketId>{1}));

  registry.drop_socket(1);
  EXPECT_EQ(sockets_for(phoenix::ChangeKind::del, "H1"), (std::vector<SocketId>{}));
}

TEST(ChannelRegistry, CapsTheChannelsOfOneSocket) {
  // With a cap of three, topics t0 to t2 fill the socket and t3 is refused. Joining t1 again must
  // still work at the cap, and the count must stay at three.
  ChannelRegistry registry(ChannelRegistry::Limits{.channels_per_socket = 3});
  Socket hostile{registry, 1};
  auto join = [&](Socket& socket, int n) {
    auto topic = "realtime:t" + std::to_string(n);
    return socket.send(R"(["1","1",")" + topic + R"(","phx_join",{"config":{"postgres_changes":[
      {"event":"*","schema":"public","table":"household_state"}]}}])").at(0)[4];
  };
  for (int n = 0; n < 3; ++n) EXPECT_EQ(join(hostile, n)["status"], "ok");
  EXPECT_EQ(join(hostile, 3)["response"]["reason"], "Too many channels");
  EXPECT_EQ(join(hostile, 1)["status"], "ok");  // joining a joined topic again replaces it
  EXPECT_EQ(registry.channel_count(), 3u);
  Socket other{registry, 2};  // the cap is per socket
  EXPECT_EQ(join(other, 0)["status"], "ok");

  // Channels under the same claims share one reader, so a change is read once for all of them.
  auto deliveries = registry.match(state_change(phoenix::ChangeKind::update, "H1"),
                                   household_publication().tables[0], hostile.now);
  // Three deliveries belong to the first socket and one to the second. Their claims text must be
  // equal because RealtimeHub::read_back groups readers by exactly that text.
  ASSERT_EQ(deliveries.size(), 4u);
  for (const auto& d : deliveries) EXPECT_EQ(d.reader->claims_text, deliveries[0].reader->claims_text);
}

TEST(ChannelRegistry, CapsSubscribersPerAddressAndPerAccount) {
  ChannelRegistry registry(ChannelRegistry::Limits{.subscribers_per_address = 4, .subscribers_per_account = 2});
  // Sockets 1 to 3 share one address and socket 4 has another, so the cases can reach either cap
  // without touching the other.
  for (SocketId id : {1, 2, 3}) registry.attach(id, "198.51.100.7");
  registry.attach(4, "203.0.113.9");
  // Builds a new Socket helper for each call, yet calls with the same id count as the same socket,
  // because the channels are kept by the registry under that id.
  auto join = [&](SocketId id, const std::string& token, const std::string& topic, bool subscribing = true) {
    Socket socket{registry, id};
    std::string bindings = subscribing ? R"([{"event":"*","schema":"public","table":"household_state"}])" : "[]";
    return socket
        .send(R"(["1","1","realtime:)" + topic + R"(","phx_join",{"config":{"postgres_changes":)" + bindings +
              R"(},"access_token":")" + token + R"("}])")
        .at(0)[4];
  };
  const std::string refused = ChannelRegistry::kTooManySubscribers;
  struct Case {
    SocketId socket;
    const char* token;
    const char* topic;
    bool subscribing;
    bool ok;
  };
  // Each row builds on the ones before. After a1 and a2 user-a holds its two places; b1 and n1
  // then bring the first address from two to four, so c1 is refused there and accepted from socket
  // 4.
  const std::vector<Case> cases = {
      {1, "user-a", "a1", true, true},
      {2, "user-a", "a2", true, true},
      {3, "user-a", "a3", true, false},     // the account's third, from another socket
      {4, "user-a", "a4", true, false},     // and from another address
      {1, "user-a", "a1", true, true},      // joining a joined topic again replaces it
      {1, "user-a", "plain", false, true},  // a channel without postgres_changes is no subscriber
      {3, "user-b", "b1", true, true},
      {3, "anon-key", "n1", true, true},  // anonymous joins count only against the address
      {3, "user-c", "c1", true, false},   // the address holds four
      {4, "user-c", "c1", true, true},    // another address is unaffected
  };
  for (const auto& c : cases) {
    auto reply = join(c.socket, c.token, c.topic, c.subscribing);
    if (c.ok) {
      EXPECT_EQ(reply["status"], "ok") << c.topic;
    } else {
      EXPECT_EQ(reply["response"]["reason"], refused) << c.topic;
    }
  }

  // Leaving, and a socket going away, give the places back.
  Socket first{registry, 1};
  // Leaving a1 takes user-a down to one place and the address to three, so a3 fits and fills both
  // again. The refusal of c2 after it comes from the address, as user-c holds one place only.
  first.send(R"(["1","2","realtime:a1","phx_leave",{}])");
  EXPECT_EQ(join(3, "user-a", "a3")["status"], "ok");
  EXPECT_EQ(join(3, "user-c", "c2")["response"]["reason"], refused);
  // Socket 3 held b1, n1 and a3. Dropping it leaves only a2 at the address, which makes room for
  // both joins of socket 5.
  registry.drop_socket(3);
  registry.attach(5, "198.51.100.7");
  EXPECT_EQ(join(5, "user-c", "c2")["status"], "ok");
  EXPECT_EQ(join(5, "user-a", "a5")["status"], "ok");
}

TEST(RowReaders, RemembersWhoCouldReadEachRowUntilItIsDeleted) {
  RowReaders readers;
  readers.record("H1", "authenticated:ann", true);
  readers.record("H1", "authenticated:ben", true);
  readers.record("H1", "authenticated:eve", false);
  readers.record("H1", "authenticated:ben", false);  // ben left the household: the next read says so
  EXPECT_TRUE(readers.could_read("H1", "authenticated:ann"));
  EXPECT_FALSE(readers.could_read("H1", "authenticated:ben"));
  EXPECT_FALSE(readers.could_read("H1", "authenticated:eve"));
  // A row nothing was recorded for answers false, so missing knowledge never counts as permission.
  EXPECT_FALSE(readers.could_read("H2", "authenticated:ann"));
  readers.forget("H1");
  EXPECT_FALSE(readers.could_read("H1", "authenticated:ann"));
  // Forgetting removes the entry itself and not just its readers, so deleted rows do not pile up
  // in memory.
  EXPECT_EQ(readers.size(), 0u);
}

TEST(PhoenixChange, MessageHasTheShapeTheClientNeeds) {
  phoenix::Change change{.schema = "public",
                         .table = "household_state",
                         .kind = phoenix::ChangeKind::update,
                         .commit_timestamp = "2026-12-15T01:48:25.533Z",
                         .columns = json::array({{{"name", "household_id"}, {"type", "uuid"}}}),
                         .record = {{"household_id", "H1"}, {"state", {{"a", 1}}}},
                         .old_record = {{"household_id", "H1"}},
                         .errors = {}};
  // Both sides are parsed before comparing, so key order and spacing do not matter. The empty
  // error list has to arrive as null.
  EXPECT_EQ(json::parse(phoenix::change_message("realtime:household_state:H1", {7}, change)), json::parse(R"(
    [null,null,"realtime:household_state:H1","postgres_changes",{"ids":[7],"data":{"schema":"public",
     "table":"household_state","commit_timestamp":"2026-12-15T01:48:25.533Z","type":"UPDATE",
     "columns":[{"name":"household_id","type":"uuid"}],"record":{"household_id":"H1","state":{"a":1}},
     "old_record":{"household_id":"H1"},"errors":null}}])"));

  // The record spliced in as the database wrote it gives the same message.
  phoenix::Change without_record = change;
  // The record is cleared in the copy, so the messages can only agree if the text passed
  // separately is what ends up in the frame.
  without_record.record = nullptr;
  EXPECT_EQ(json::parse(phoenix::change_message("realtime:household_state:H1", {7}, without_record, change.record.dump())),
            json::parse(phoenix::change_message("realtime:household_state:H1", {7}, change)));

  // Errors travel as a list, as hosted realtime sends them with a record cut down for its size.
  change.errors = {"Error 413: Payload Too Large"};
  EXPECT_EQ(json::parse(phoenix::change_message("realtime:household_state:H1", {7}, change))[4]["data"]["errors"],
            json::parse(R"(["Error 413: Payload Too Large"])"));
}
