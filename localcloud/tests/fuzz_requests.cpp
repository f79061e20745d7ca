// A seeded, bounded fuzz run over what localcloud reads from the network: HTTP requests (Beast's
// parser with the host check and each route's body limit, then the query, identity, redirect, JSON
// bodies and table-request translation) and Phoenix frames (the channel
// registry with real token checks), plus the change notifications realtime reads. Built with
// AddressSanitizer and UBSan; any crash, sanitizer report or escaping exception fails the run and
// prints the input that caused it.
//
//   localcloud_fuzz [--iterations N] [--seconds S] [--seed X]

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "channel_registry.h"
#include "http_types.h"
#include "identity.h"
#include "json_limits.h"
#include "jwt.h"
#include "phoenix.h"
#include "rest_request.h"
#include "settings.h"

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

// A fixed clock for token checks and change matching, so expiry does not depend on the day of the
// run: a seed token made with kNow + 3600 is still valid, one made with kNow - 5 has expired.
constexpr std::int64_t kNow = 1'800'000'000;

// How far inputs got, printed at the end so a run that only ever hits the first check shows.
struct Reach {
  // Counted once header and body are both complete.
  std::uint64_t requests_parsed = 0;
  // Counted before the body is parsed, so malformed JSON is included.
  std::uint64_t json_bodies = 0;
  // Counts function calls as well as table requests, and counts them before translation, so
  // refused ones are included.
  std::uint64_t table_requests = 0;
  // Counts replies, not frames: one frame may add none or several.
  std::uint64_t frame_replies = 0;
  std::uint64_t changes_read = 0;
} reach;

// The one secret both signs the seed tokens and checks them, so an unmutated token gets past the
// signature check. The other fields keep their defaults.
Settings fuzz_settings() {
  Settings settings;
  settings.jwt_secret = "fuzzing-secret-that-is-long-enough-for-hs256";
  return settings;
}

// Signs a token with a fixed user and session; the seeds vary only the role and the expiry.
std::string token(const Settings& settings, const char* role, std::int64_t exp) {
  return sign_jwt({{"role", role},
                   {"sub", "11111111-1111-1111-1111-111111111111"},
                   {"session_id", "22222222-2222-2222-2222-222222222222"},
                   {"exp", exp}},
                  settings.jwt_secret);
}

// Starting points spread over the table, function call, auth, realtime, edge function and mail
// routes, which the mutator then damages or splices together. They are built at run time because
// some carry freshly signed tokens.
std::vector<std::string> http_seeds(const Settings& settings) {
  std::string user = token(settings, "authenticated", kNow + 3600);
  return {
      "GET /rest/v1/household_state?select=*&household_id=eq.2b7e&limit=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "apikey: " + token(settings, "anon", kNow + 99999) + "\r\nAuthorization: Bearer " + user +
          "\r\nAccept: application/vnd.pgrst.object+json\r\n\r\n",
      "POST /rest/v1/household_state?on_conflict=household_id HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Prefer: resolution=merge-duplicates,return=representation\r\nAuthorization: Bearer " + user +
          "\r\nContent-Length: 62\r\n\r\n{\"household_id\":\"2b7e\",\"state\":{\"a\":[1,2]},\"updated_by\":null}",
      "DELETE /rest/v1/household_members?household_id=eq.a&user_id=eq.b HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /auth/v1/otp HTTP/1.1\r\nHost: x\r\nContent-Type: application/json;charset=UTF-8\r\n"
      "Transfer-Encoding: chunked\r\n\r\n1a\r\n{\"email\":\"a@b.c\",\"data\":{}}\r\n0\r\n\r\n",
      "GET /realtime/v1/websocket?apikey=abc%2E&vsn=2.0.0 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
      "OPTIONS /functions/v1/send-member-invite HTTP/1.1\r\nHost: x\r\nAccess-Control-Request-Method: POST\r\n\r\n",
      "POST /rest/v1/rpc/create_calendar_address HTTP/1.1\r\nHost: x\r\nContent-Length: 44\r\n\r\n"
      "{\"household\":\"h\",\"time_zone\":\"Europe/Paris\"}",
      "POST /rest/v1/rpc/push_household_changes HTTP/1.1\r\nHost: x\r\nContent-Length: 92\r\n\r\n"
      "{\"household\":\"h\",\"device\":\"d\",\"batch\":\"b\",\"changes\":[{\"path\":[\"a\",\"\\u0000\"],\"value\":\"\\\"x\"}]}",
      "GET /functions/v1/family-calendar/0123abc.ics HTTP/1.1\r\nHost: x\r\nIf-None-Match: \"e\"\r\n\r\n",
      "POST /auth/v1/otp?redirect_to=http%3A%2F%2F127.0.0.1%3A5173%2F%0D%0ALocation%3A+x HTTP/1.1\r\n"
      "Host: 127.0.0.1:54321\r\nContent-Length: 40\r\n\r\n{\"email\":\"a@b.c\",\"data\":[[[[[[[[[[[[[]]]]]]]]]]]]]}",
      "POST /_dev/mail/send HTTP/1.1\r\nHost: localhost:54321\r\nContent-Length: 46\r\n\r\n"
      "{\"to\":\"a@b.c\",\"subject\":\"s\",\"text\":\"[{\\\"]\"}",
      "PATCH /rest/v1/household_state?household_id=eq.H HTTP/1.1\r\nHost: [::1]:54321\r\nContent-Length: 28\r\n\r\n"
      "{\"state\":[[[[[[[[[[\"]]\"]]]]]]]]]}",
  };
}

// Several frames share the topic realtime:household_state:H, so that a join, a token change and a
// leave can meet on one channel of the lasting registry. The last seed is no frame but a change
// notification, whose key H fits the filter household_id=eq.H of the first join.
std::vector<std::string> frame_seeds(const Settings& settings) {
  std::string user = token(settings, "authenticated", kNow + 3600);
  return {
      R"(["6","6","realtime:household_state:H","phx_join",{"config":{"broadcast":{"ack":false,"self":false},)"
      R"("presence":{"key":"","enabled":false},"postgres_changes":[{"event":"*","schema":"public",)"
      R"("table":"household_state","filter":"household_id=eq.H"}],"private":false},"access_token":")" + user + R"("}])",
      R"(["7","7","realtime:t","phx_join",{"config":{"postgres_changes":[{"event":"DELETE","schema":"public"}]}}])",
      R"([null,"8","phoenix","heartbeat",{}])",
      R"(["6","9","realtime:household_state:H","access_token",{"access_token":")" + token(settings, "anon", kNow - 5) + R"("}])",
      R"(["6","10","realtime:household_state:H","phx_leave",{}])",
      R"({"schema":"public","table":"household_state","type":"UPDATE","commit_timestamp":"2026-12-15T01:48:25.533Z","key":{"household_id":"H"}})",
  };
}

// Pieces that mean something to one of the parsers. The NUL byte needs the counted constructor,
// because a plain "\0" literal would become an empty string. The header fragments end in CR LF, so
// that one inserted at the start of a line forms a complete header.
const std::vector<std::string> kFragments = {
    "\"", "[", "]", "{", "}", ",", ":", "\\", "\\u0000", "\\ud800", "%", "%00", "%zz", "\r\n", "\r\n\r\n",
    std::string(1, '\0'), "\xff", "\xc3\x28", "99999999999999999999999", "-1", "1e999", "null", "true", "'",
    ";", "=eq.", "&", "?", "*", "eq.", ".", "..", "/", "phx_join", "access_token", "postgres_changes",
    "Content-Length: 99999999999999999999\r\n", "Transfer-Encoding: chunked\r\n", "ffffffffffffffff\r\n",
    "\"; drop table x; --", "\" or 1=1 --", "household_id", "select=*,x(*)", "on_conflict=", "limit=-5",
    "Host: 127.0.0.1:54321\r\n", "[[[[[[[[[[[[[[[[", "]]]]]]]]", "%0D%0A", "redirect_to=", "select=*,a(b,c(d))"};

// Holds the generator behind all random choices, including those main makes through below(). An
// added or removed draw therefore shifts every later input, and a seed noted earlier no longer
// leads to the same failure.
class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : random_(seed) {}

  // Applies one to six edits, each on the result of the one before. The result may be empty, or
  // equal to the input.
  std::string mutate(std::string input, const std::vector<std::string>& seeds) {
    int rounds = 1 + below(6);
    for (int i = 0; i < rounds; ++i) {
      // The position may equal the size, so that insertions can also append. Edits that need an
      // existing byte take it modulo the size, which turns the end position into 0.
      std::size_t at = input.empty() ? 0 : below(input.size() + 1);
      // Draws 0 to 6; the 6 lands in the default case.
      switch (below(7)) {
        case 0:  // flip a byte
          if (!input.empty()) input[at % input.size()] = static_cast<char>(below(256));
          break;
        case 1:  // insert a fragment with meaning to one of the parsers
          input.insert(at, kFragments[below(kFragments.size())]);
          break;
        case 2:  // delete a range
          // erase stops at the end of the string, so a count that is too large does no harm.
          if (!input.empty()) input.erase(at % input.size(), 1 + below(16));
          break;
        case 3:  // duplicate a range, growing nesting and repetition
          if (!input.empty()) {
            std::size_t from = at % input.size();
            // substr makes a copy first, so the string can be inserted into itself: "abcd" with
            // position 1 and length 2 becomes "abcbcd". At the end position the copy comes from
            // the start of the string.
            input.insert(at, input.substr(from, 1 + below(64)));
          }
          break;
        case 4:  // splice with another seed
        {
          const std::string& other = seeds[below(seeds.size())];
          // Keeps the head of this input and appends a tail of the other seed. Either part may be
          // empty, as substr accepts a start equal to the size.
          input = input.substr(0, at) + other.substr(below(other.size() + 1));
          break;
        }
        case 5:  // truncate
          // The position is at most the size, so this only ever shortens.
          input.resize(at);
          break;
        default:  // a long run of one character
          // Up to 4096 characters a round; six such rounds add 24,576, more than the 16,384 bytes
          // exercise_http allows for a header.
          input.insert(at, std::string(1 + below(4096), kFragments[below(kFragments.size())][0]));
          break;
      }
    }
    return input;
  }

  // Returns 0 to bound - 1, as the distribution includes both ends. A bound of 0 is answered
  // without a draw, since bound - 1 would wrap around to the largest size_t.
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }

 private:
  std::mt19937_64 random_;
};

// Knows the two tables the seed requests name, so an unmutated seed asks for a table that exists.
Catalogue fuzz_catalogue() {
  Catalogue catalogue;
  catalogue["household_state"].columns = {{"household_id", "uuid", true}, {"state", "jsonb", false}, {"updated_by", "uuid", false}};
  catalogue["household_members"].columns = {{"household_id", "uuid", true}, {"user_id", "uuid", true}, {"role", "text", false}};
  return catalogue;
}

// Must hold at least one table: exercise_realtime reads tables[0] without checking. The table and
// its key are the ones the frame seeds use.
Publication fuzz_publication() {
  return Publication{{PublishedTable{.schema = "public",
                                     .name = "household_state",
                                     .columns = json::array({{{"name", "household_id"}, {"type", "uuid"}},
                                                             {{"name", "state"}, {"type", "jsonb"}}}),
                                     .key = {"household_id"}}}};
}

// The view points into the request and is valid only as long as the request is. A missing header
// gives nullopt, while one with no value gives an empty view.
std::optional<std::string_view> header(const http::request<http::string_body>& request, std::string_view name) {
  auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return found->value();
}

// What the HTTP side does with a request before any database work: the header first, whose route
// sets the body's limit, then the body.
void exercise_http(std::string_view bytes, const Settings& settings, const Catalogue& catalogue) {
  // Built on the first call and then shared, as it does not depend on the input.
  static const auto hosts = allowed_hosts(54321, "");
  http::request_parser<http::string_body> parser;
  parser.header_limit(16 * 1024);
  boost::beast::error_code ec;
  // A parser that is not eager stops after the header, even when body bytes follow in the same
  // buffer. That leaves room to set the route's body limit before any of the body is read.
  std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  if (ec || !parser.is_header_done()) return;
  (void)is_allowed_host(parser.get()[http::field::host], hosts);
  // The limits as served, scaled down so that a run stays quick: the table routes' stays the largest.
  parser.body_limit(body_limit_for(parser.get().method_string(), parser.get().target(), true) / 64);
  // From here on a single put may run through several parts of the body, such as consecutive
  // chunks.
  parser.eager(true);
  while (!ec && !parser.is_done() && used < bytes.size()) {
    std::size_t more = parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    // No progress means the parser needs bytes that the input does not have, for example the rest
    // of a chunk header. Without this break the loop would offer the same bytes forever.
    if (more == 0) break;
    used += more;
  }
  // Tells the parser that nothing more will come, so a body shorter than its Content-Length
  // becomes an error instead of waiting for more.
  if (!ec && !parser.is_done()) parser.put_eof(ec);
  if (ec || !parser.is_done()) return;
  ++reach.requests_parsed;

  const auto& request = parser.get();
  std::string_view target = request.target();
  auto question = target.find('?');
  // Without a question mark the position is npos and the whole target is the path.
  // "/rest/v1/t?limit=1" splits into "/rest/v1/t" and "limit=1".
  std::string_view path = target.substr(0, question);
  std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  // With false a plus sign stays a plus sign; only percent escapes are decoded.
  std::string decoded_path = percent_decode(path, false);
  auto pairs = parse_query(query);
  (void)form_encode(decoded_path);

  // The outcome does not matter, since a refused identity is as good as an accepted one. Only a
  // crash, a sanitizer report or an exception counts.
  auto who = identify(header(request, "authorization"), header(request, "apikey"), settings, kNow);
  (void)who;
  for (const auto& [name, value] : pairs) {
    // The value is already decoded, so the %0D%0A of a seed arrives here as a real line break.
    if (name == "redirect_to") (void)is_allowed_redirect(value, settings);
  }
  // Bodies under /rest/v1/ are left out because the translation functions below receive them.
  if (!decoded_path.starts_with("/rest/v1/") && !request.body().empty()) {
    ++reach.json_bodies;
    (void)parse_client_json(request.body());  // sign-in, the outbox and the functions read these
  }

  constexpr std::string_view rpc = "/rest/v1/rpc/";
  if (path.starts_with(rpc)) {
    ++reach.table_requests;
    // Both readings of a body: untyped, and through the argument types of a function the catalogue knows.
    static const FunctionCatalogue functions{
        {"push_household_changes", {{"household", "uuid"}, {"device", "text"}, {"batch", "uuid"}, {"changes", "jsonb"}}}};
    (void)translate_rpc_call(path.substr(rpc.size()), request.body());
    (void)translate_rpc_call("push_household_changes", request.body(), functions);
    // Function calls share the /rest/v1/ prefix, so without this return they would also be
    // translated as requests for a table whose name starts with "rpc/".
    return;
  }
  constexpr std::string_view rest = "/rest/v1/";
  if (decoded_path.starts_with(rest)) {
    // Moves the pairs away, so the redirect check above has to come first.
    RestInput input{.method = std::string(request.method_string()),
                    .table = decoded_path.substr(rest.size()),
                    .query = std::move(pairs),
                    .prefer = std::nullopt,
                    .accept = std::nullopt,
                    .body = request.body()};
    // A header that was not sent stays nullopt, which keeps it distinct from an empty one.
    if (auto prefer = header(request, "prefer")) input.prefer = std::string(*prefer);
    if (auto accept = header(request, "accept")) input.accept = std::string(*accept);
    ++reach.table_requests;
    (void)translate_rest_request(input, catalogue);
  }
}

// What realtime does with a frame, and with a change notification, on a registry kept across inputs.
void exercise_realtime(std::string_view bytes, const Settings& settings, const Publication& publication,
                       ChannelRegistry& registry, SocketId socket) {
  // The registry receives its token check as a callback. This one verifies against the fuzz secret
  // and the fixed clock, so joins and token changes pass through the real check.
  auto identify = [&](std::optional<std::string_view> token) { return identify_token(token, settings, kNow); };
  for (const auto& reply : registry.handle_frame(socket, bytes, "", publication, identify)) {
    ++reach.frame_replies;
    // With exceptions switched off, parse marks bad JSON as discarded. Whatever the input was,
    // each reply has to be valid JSON.
    if (json::parse(reply, nullptr, false).is_discarded()) {
      std::cerr << "reply is not JSON: " << reply << '\n';
      // Ends the process at once, without passing through the catch block in main.
      std::abort();
    }
  }
  // The same bytes are also tried as a change notification, whether or not the registry made sense
  // of them as a frame.
  if (auto change = read_row_change(bytes)) {
    ++reach.changes_read;
    // Matches depend on channels joined by earlier inputs, since the registry outlives this call.
    for (const auto& delivery : registry.match(*change, publication.tables[0], kNow)) {
      // The key serves as both the new and the old record, whatever the kind of change.
      phoenix::Change message{.schema = change->schema, .table = change->table, .kind = change->kind,
                              .commit_timestamp = change->commit_timestamp, .columns = publication.tables[0].columns,
                              .record = change->key, .old_record = change->key, .errors = {}};
      (void)phoenix::change_message(delivery.topic, delivery.ids_for(change->key), message);
    }
  }
}

// Renders the first 2000 bytes on one line of plain ASCII, with CR LF as \x0d\x0a. The backslash
// is escaped too, so that a \x in the output always stands for an escaped byte.
std::string printable(std::string_view bytes) {
  std::string out;
  // Must be unsigned: as a negative char, 0xff would index before the start of the hex table
  // below.
  for (unsigned char c : bytes.substr(0, 2000)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Stops at the iteration count or the time limit, whichever comes first. A slower machine may
// therefore do fewer inputs, but those it does come in the same order for the same seed.
int main(int argc, char** argv) {
  std::uint64_t iterations = 100'000;
  double seconds = 25;
  std::uint64_t seed = 20261215;
  // Takes flags in pairs with their values. A last flag without a value is ignored, and an unknown
  // one is skipped together with the argument after it.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--iterations") iterations = std::strtoull(argv[i + 1], nullptr, 10);
    if (flag == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);
    if (flag == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
  }

  const Settings settings = fuzz_settings();
  const Catalogue catalogue = fuzz_catalogue();
  const Publication publication = fuzz_publication();
  const auto requests = http_seeds(settings);
  const auto frames = frame_seeds(settings);
  // Lives across all inputs, so a failing frame may depend on joins made long before. To repeat a
  // failure, run the same seed up to that iteration rather than the printed input alone.
  ChannelRegistry registry;
  Mutator mutator(seed);

  // A duration in double keeps fractions, so --seconds 0.5 works.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t done = 0;
  for (; done < iterations && std::chrono::steady_clock::now() < deadline; ++done) {
    // Even iterations send HTTP, odd ones realtime input.
    bool as_http = done % 2 == 0;
    const auto& seeds = as_http ? requests : frames;
    std::string input = mutator.mutate(seeds[mutator.below(seeds.size())], seeds);
    try {
      if (as_http) {
        exercise_http(input, settings, catalogue);
      } else {
        // Spreads the frames over sockets 1 to 7; iteration 9, for instance, uses socket 3. As
        // only odd iterations get here and 7 is odd too, all seven sockets get their turn.
        exercise_realtime(input, settings, publication, registry, 1 + done % 7);
        // Holds at 1, 1001, 2001 and so on, all odd and so within this branch. Dropping a socket
        // exercises the cleanup of its channels, and later frames use its number again.
        if (done % 1000 == 1) registry.drop_socket(1 + mutator.below(7));
      }
    } catch (const std::exception& error) {
      // Seed and iteration together are what a repeat run needs.
      std::cerr << "iteration " << done << " (seed " << seed << ") threw " << error.what() << " on input:\n"
                << printable(input) << '\n';
      return 1;
    }
  }
  std::cout << "fuzzed " << done << " inputs (seed " << seed << "), " << registry.channel_count()
            << " channels joined at the end; " << reach.requests_parsed << " requests parsed, " << reach.json_bodies
            << " JSON bodies read, "
            << reach.table_requests << " table requests translated, " << reach.frame_replies << " frame replies, "
            << reach.changes_read << " change notifications read\n";
  return 0;
}
