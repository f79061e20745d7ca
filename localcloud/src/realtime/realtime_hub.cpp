/*
 * Carries row changes from Postgres notifications to the WebSocket clients subscribed to them. One
 * libpq connection listens; a notification is queued under its row, matched against the registry's
 * channels, narrowed by household membership where the change names one, read back under each
 * reader's claims, and sent as frames. Changes of one row go out one at a time, so a delivery must
 * end in its done callback or the row's queue stands still. The sessions, registry, publication
 * and queues are guarded by mutex_, which is not held while database work runs or frames are
 * handed to sessions.
 */
#include "realtime_hub.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <set>

#include <boost/asio/post.hpp>

#include "database.h"
#include "identity.h"
#include "phoenix.h"
#include "settings.h"
#include "websocket_session.h"

using nlohmann::json;

namespace {

// Every published table with its columns in order and the position of each in the primary key.
constexpr const char* kPublicationQuery = R"sql(
  select p.schemaname::text, p.tablename::text, a.attname::text, t.typname::text,
         -- int2vector counts from 0: positions become 1-based, 0 meaning not in the key
         coalesce(array_position(i.indkey::int2[], a.attnum) - array_lower(i.indkey::int2[], 1) + 1, 0)
  from pg_catalog.pg_publication_tables p
  join pg_catalog.pg_namespace n on n.nspname = p.schemaname
  join pg_catalog.pg_class c on c.relnamespace = n.oid and c.relname = p.tablename
  join pg_catalog.pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
  join pg_catalog.pg_type t on t.oid = a.atttypid
  left join pg_catalog.pg_index i on i.indrelid = c.oid and i.indisprimary
  where p.pubname = 'supabase_realtime'
  order by 1, 2, a.attnum)sql";

// Hosted realtime's default `max_record_bytes`: a record whose JSON is larger reaches subscribers
// with only its values of at most 64 bytes, and the error below.
constexpr int kMaxRecordBytes = 1'048'576;
// Measured on the value's JSON text, so the quotes of a string count: 62 plain letters make 64
// bytes and stay, 63 make 65 and are dropped.
constexpr std::size_t kMaxValueBytesWhenTooLarge = 64;
constexpr const char* kPayloadTooLarge = "Error 413: Payload Too Large";

// The visibility check of every subscriber of a change and the one read of the record they share:
// localcloud.read_as_each (localcloud/sql/realtime.sql) checks the row as each of them in turn,
// under their role and claims, and reads it once for those who may select it.
Statement read_as_each(const std::vector<const Reader*>& readers_in_order, const RowChange& change) {
  // The position in this array is the reader's number: the reader and source columns of the result
  // refer back to it, counted from 0, so the order must match the indexes read_back keeps.
  json readers = json::array();
  for (const auto* reader : readers_in_order) {
    readers.push_back({{"role", reader->identity.role}, {"claims", reader->identity.claims}});
  }
  // read_back takes the columns by position, so their order here must not change without it. The
  // key and the readers travel as JSON text and are cast in the statement.
  return Statement{"select reader, source, record, too_large from localcloud.read_as_each($1::jsonb, $2, $3, $4::jsonb, $5)",
                   {readers.dump(), change.schema, change.table, change.key.dump(), std::to_string(kMaxRecordBytes)}};
}

// Turns a result column into an index that is fit for vectors of `count` elements. Null, text that
// does not start with a digit and numbers out of range give nullopt: with a count of 3, "2" is
// accepted and "3" is not.
std::optional<std::size_t> index_in(const std::optional<std::string>& text, std::size_t count) {
  if (!text) return std::nullopt;
  std::size_t index = 0;
  auto parsed = std::from_chars(text->data(), text->data() + text->size(), index);
  if (parsed.ec != std::errc{} || index >= count) return std::nullopt;
  return index;
}

// What a subscriber gets of a record too large to send whole: the key, as the old record, keeps
// only its short values too.
phoenix::Change as_too_large(phoenix::Change change) {
  json kept = json::object();
  for (const auto& [column, value] : change.old_record.items()) {
    if (value.dump().size() <= kMaxValueBytesWhenTooLarge) kept[column] = value;
  }
  change.old_record = std::move(kept);
  change.errors = {kPayloadTooLarge};
  return change;
}

}  // namespace

// PQfinish closes the socket along with the connection, which is why drop_connection() has to take
// the descriptor away from asio first.
void RealtimeHub::PgConnCloser::operator()(pg_conn* connection) const { PQfinish(connection); }

// Opens no connection; that waits for start(). The subscriber cap follows from the socket cap: 10
// sockets per address would allow 40 subscribers.
RealtimeHub::RealtimeHub(boost::asio::io_context& io, Database& database, const Settings& settings)
    : io_(io),
      database_(database),
      settings_(settings),
      retry_timer_(io),
      // A few channels for each socket an address may open.
      registry_(ChannelRegistry::Limits{.subscribers_per_address = 4 * settings.realtime_sockets_per_address}) {}

// The descriptor has to be released before the members go, or asio and libpq would both close it.
RealtimeHub::~RealtimeHub() { drop_connection(); }

void RealtimeHub::start() { connect(); }

void RealtimeHub::stop() {
  // The sessions are gathered as shared pointers under the lock and closed after it is released. A
  // close that led back into detach() would otherwise wait for the mutex this thread holds.
  std::vector<std::shared_ptr<WebsocketSession>> open;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the gathering, so no socket can attach in between and be missed:
    // attach() refuses once the flag is up.
    stopped_ = true;
    for (auto& [id, attached] : sessions_) {
      if (auto alive = attached.session.lock()) open.push_back(std::move(alive));
    }
  }
  for (auto& session : open) session->close();
  // Cancelling hands the waiting handler an error, so it does not reconnect. A handler already on
  // its way without an error still finds stopped_ set in connect().
  retry_timer_.cancel();
  drop_connection();
}

RealtimeHub::Attachment RealtimeHub::attach(std::weak_ptr<WebsocketSession> session, const std::string& remote_address) {
  std::lock_guard lock(mutex_);
  // An empty Attachment is the refusal, both after stop() and when the address has reached its
  // cap. Nothing is registered in either case.
  if (stopped_) return {};
  auto& from_address = sockets_per_address_[remote_address];
  if (from_address >= settings_.realtime_sockets_per_address) return {};
  ++from_address;
  // Sockets of one address share a queue and with it one byte budget. The map holds it weakly, so
  // the sockets keep it alive, and a new one is made when the old one is gone.
  auto queue = queues_[remote_address].lock();
  if (!queue) {
    queue = std::make_shared<AddressQueue>();
    queue->budget = settings_.realtime_queued_bytes_per_address;
    queues_[remote_address] = queue;
  }
  SocketId id = next_socket_++;
  sessions_.emplace(id, Attached{std::move(session), remote_address});
  registry_.attach(id, remote_address);
  return {id, std::move(queue)};
}

void RealtimeHub::detach(SocketId socket) {
  std::lock_guard lock(mutex_);
  // An id that is no longer known skips the counting, so detaching twice cannot give back two
  // places for one socket.
  if (auto attached = sessions_.find(socket); attached != sessions_.end()) {
    auto count = sockets_per_address_.find(attached->second.remote_address);
    // Both maps lose the address with its last socket; otherwise they would grow with each address
    // that ever connected.
    if (count != sockets_per_address_.end() && --count->second == 0) {
      sockets_per_address_.erase(count);
      queues_.erase(attached->second.remote_address);
    }
    sessions_.erase(attached);
  }
  registry_.drop_socket(socket);
}

std::vector<std::string> RealtimeHub::handle_frame(SocketId socket, std::string_view text, std::string_view apikey) {
  // The clock is read at each call, so a token is judged at the time its frame is handled.
  auto identify = [this](std::optional<std::string_view> token) { return identify_token(token, settings_, unix_now()); };
  // The lock covers publication_ as well as the registry, since load_publication() replaces it
  // while channels are served.
  std::lock_guard lock(mutex_);
  return registry_.handle_frame(socket, text, apikey, publication_, identify);
}

// --- the LISTEN connection -----------------------------------------------------------------

void RealtimeHub::connect() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  // PQconnectdb blocks until the attempt has succeeded or failed. It returns null only when memory
  // runs out, hence the separate message below.
  listen_.reset(PQconnectdb(database_.conninfo().c_str()));
  if (!listen_ || PQstatus(listen_.get()) != CONNECTION_OK) {
    std::cerr << "realtime: cannot reach the database: " << (listen_ ? PQerrorMessage(listen_.get()) : "out of memory");
    return retry_later();
  }
  std::unique_ptr<PGresult, decltype(&PQclear)> listening(
      PQexec(listen_.get(), (std::string("listen ") + channel).c_str()), PQclear);
  // LISTEN returns no rows, so success is PGRES_COMMAND_OK. Without a loaded publication no join
  // or change could be checked, so a failed load also drops the connection and tries again.
  if (PQresultStatus(listening.get()) != PGRES_COMMAND_OK || !load_publication()) {
    std::cerr << "realtime: cannot listen for changes: " << PQerrorMessage(listen_.get());
    return retry_later();
  }
  // asio only watches the descriptor for readability here; libpq still owns it and does the
  // reading.
  listen_socket_.emplace(io_, PQsocket(listen_.get()));
  wait_for_notifications();
}

void RealtimeHub::retry_later() {
  // The broken connection goes first, so that connect() starts without an old descriptor being
  // watched.
  drop_connection();
  retry_timer_.expires_after(std::chrono::seconds(1));
  retry_timer_.async_wait([this](boost::system::error_code ec) {
    // A cancelled timer arrives with an error and ends the retries. Otherwise connect() runs
    // again, and comes back here each second for as long as it fails.
    if (!ec) connect();
  });
}

void RealtimeHub::drop_connection() {
  if (listen_socket_) {
    boost::system::error_code ignored;
    // The order matters: end the pending wait, take the descriptor from asio, then let libpq close
    // it by resetting listen_. Closed by both, the second close could hit a descriptor opened
    // elsewhere in the meantime.
    listen_socket_->cancel(ignored);
    listen_socket_->release();  // libpq owns the descriptor and closes it
    listen_socket_.reset();
  }
  listen_.reset();
}

void RealtimeHub::wait_for_notifications() {
  // The wait fires once, so on_readable() has to arm it again after each round.
  listen_socket_->async_wait(boost::asio::posix::stream_descriptor::wait_read, [this](boost::system::error_code ec) {
    if (ec) return;  // cancelled by stop()
    on_readable();
  });
}

void RealtimeHub::on_readable() {
  // Moves what has arrived into libpq's buffer without blocking; a zero result means the
  // connection is in trouble, so it is rebuilt.
  if (!PQconsumeInput(listen_.get())) {
    std::cerr << "realtime: lost the database connection: " << PQerrorMessage(listen_.get());
    return retry_later();
  }
  // One wakeup can bring several notifications. They must be drained here, because those already
  // in libpq's buffer do not make the socket readable again.
  while (PGnotify* notification = PQnotifies(listen_.get())) {
    // Copied because `extra` points into the notification, which is freed on the next line.
    std::string payload = notification->extra;
    PQfreemem(notification);
    on_notification(payload);
  }
  wait_for_notifications();
}

bool RealtimeHub::load_publication() {
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(listen_.get(), kPublicationQuery), PQclear);
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return false;
  // Built aside and swapped in under the lock at the end, so readers see the old list or the new
  // one, never half of it. A failed query leaves the old one in place.
  Publication publication;
  std::vector<std::vector<std::pair<int, std::string>>> keys;  // per table: (position, column)
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    std::string schema = PQgetvalue(result.get(), row, 0);
    std::string table = PQgetvalue(result.get(), row, 1);
    // The query orders by schema and table, so the columns of one table arrive together and
    // comparing with the last table is enough to notice a new one.
    if (publication.tables.empty() || publication.tables.back().schema != schema || publication.tables.back().name != table) {
      publication.tables.push_back(PublishedTable{.schema = schema, .name = table, .columns = json::array(), .key = {}});
      keys.emplace_back();
    }
    std::string column = PQgetvalue(result.get(), row, 2);
    publication.tables.back().columns.push_back({{"name", column}, {"type", PQgetvalue(result.get(), row, 3)}});
    if (int position = std::atoi(PQgetvalue(result.get(), row, 4)); position > 0) keys.back().emplace_back(position, column);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Rows come in column order, which need not be key order. For columns a and b with primary key
    // (b, a) the pairs are (2, a) and (1, b), and sorting gives b, a.
    std::ranges::sort(keys[i]);
    for (auto& [position, column] : keys[i]) publication.tables[i].key.push_back(column);
  }
  std::lock_guard lock(mutex_);
  publication_ = std::move(publication);
  return true;
}

// --- delivery ------------------------------------------------------------------------------

void RealtimeHub::on_notification(std::string_view payload) {
  // The channel carries two kinds of payload, tried in turn: a changed row, or an account whose
  // memberships changed and must be looked up afresh.
  auto change = read_row_change(payload);
  if (!change) {
    if (auto account = read_membership_change(payload)) {
      // Announced before any later change of a row, and handled here before it too.
      std::lock_guard lock(mutex_);
      registry_.memberships().forget(*account);
      return;
    }
    std::cerr << "realtime: ignoring a malformed change notification\n";
    return;
  }
  std::string row;
  {
    // A unique_lock because it is let go halfway: load_publication() runs a query and then takes
    // the same mutex itself.
    std::unique_lock lock(mutex_);
    if (!publication_.find(change->schema, change->table)) {
      lock.unlock();  // a table that joined the publication since the last look
      load_publication();
      lock.lock();
      const PublishedTable* table = publication_.find(change->schema, change->table);
      if (!table || table->key.empty()) return;
    }
    // Names the row for its queue and for the memory of its readers, as in
    // public.household_state{"household_id":"H1"}. It is built before the change is moved into the
    // queue.
    row = change->schema + "." + change->table + change->key.dump();
    auto& queue = pending_[row];
    // Two updates waiting behind a delivery in flight would each read the row as it is after both:
    // one read serves them, which also bounds the queue when deliveries fall behind.
    if (queue.size() >= 2 && queue.back().kind == phoenix::ChangeKind::update &&
        change->kind == phoenix::ChangeKind::update) {
      // The front is in flight and must not be touched, hence the minimum of two. With U1 in
      // flight and U2 waiting, a new U3 only gives U2 its timestamp, and the queue stays at two.
      queue.back().commit_timestamp = change->commit_timestamp;
      return;
    }
    queue.push_back(std::move(*change));
    // Only the change that finds the queue empty starts a delivery; those behind it are started by
    // the done callback of the one before.
    if (queue.size() > 1) return;  // an earlier change of this row is still being delivered
  }
  deliver_next(row);
}

void RealtimeHub::deliver_next(const std::string& row) {
  RowChange change;
  PublishedTable table;
  {
    std::lock_guard lock(mutex_);
    auto queue = pending_.find(row);
    if (queue == pending_.end()) return;
    // Copied but left at the front: its presence tells on_notification() that a delivery of this
    // row is running. It is popped when that delivery is done.
    change = queue->second.front();
    const PublishedTable* found = publication_.find(change.schema, change.table);
    // When the table has left the publication, `table` stays empty. Its empty key makes deliver()
    // match nobody and merely move the queue on.
    if (found) table = *found;
  }
  deliver(row, change, table);
}

void RealtimeHub::deliver(const std::string& row, const RowChange& change, const PublishedTable& table) {
  std::vector<Delivery> deliveries;
  {
    std::lock_guard lock(mutex_);
    if (!stopped_ && !table.key.empty()) deliveries = registry_.match(change, table, unix_now());
  }

  // Once every subscriber of this change is served, the next change of the same row may go.
  auto done = [this, row] {
    bool more = false;
    {
      std::lock_guard lock(mutex_);
      auto queue = pending_.find(row);
      // Must run once per delivery, as each run removes one change. The lookup needs no check
      // because a row's queue is erased only here, when its last change is popped.
      queue->second.pop_front();
      if (queue->second.empty()) {
        pending_.erase(queue);
      } else {
        more = true;
      }
    }
    // Posted instead of called, so a long queue whose deliveries finish at once does not nest one
    // call in another.
    if (more) boost::asio::post(io_, [this, row] { deliver_next(row); });
  };

  // The record stays an empty object here. For inserts and updates read_back() passes the row's
  // text to change_message() separately; for deletes the empty object is what is sent.
  phoenix::Change message{.schema = change.schema,
                          .table = change.table,
                          .kind = change.kind,
                          .commit_timestamp = change.commit_timestamp,
                          .columns = table.columns,
                          .record = json::object(),
                          .old_record = change.kind == phoenix::ChangeKind::insert ? json::object() : change.key,
                          .errors = {}};

  // Handled before the check for empty deliveries, so that a deleted row is forgotten even when
  // nobody is subscribed.
  if (change.kind == phoenix::ChangeKind::del) {
    // Only those who could read the row before it went; the row is forgotten with it.
    std::vector<std::pair<SocketId, std::string>> frames;
    {
      std::lock_guard lock(mutex_);
      for (const auto& delivery : deliveries) {
        // A deleted row can no longer be checked by the database, so the last recorded read
        // decides. That read is complete by now, because the earlier changes of this row were
        // delivered first.
        if (!row_readers_.could_read(row, delivery.reader->user)) continue;
        frames.emplace_back(delivery.socket, phoenix::change_message(delivery.topic, delivery.ids, message));
      }
      row_readers_.forget(row);
    }
    // Sent after the block above ends, since send() locks mutex_ itself.
    for (auto& [socket, frame] : frames) send(socket, std::move(frame));
    return done();
  }
  if (deliveries.empty()) return done();
  // Membership can rule out subscribers from memory, which spares a database check for each
  // stranger. Changes without a household go straight to the read.
  if (change.household) return keep_members(row, change, std::move(deliveries), std::move(message), std::move(done));
  read_back(row, change, std::move(deliveries), std::move(message), std::move(done));
}

void RealtimeHub::keep_members(const std::string& row, const RowChange& change, std::vector<Delivery> deliveries,
                               phoenix::Change message, std::function<void()> done) {
  const std::string& household = *change.household;
  std::vector<Delivery> kept;
  std::vector<std::pair<Delivery, std::string>> unsure;  // with the account to look up
  std::set<std::string> accounts;
  std::uint64_t looked_up_at = 0;
  {
    std::lock_guard lock(mutex_);
    for (auto& delivery : deliveries) {
      switch (registry_.memberships().of(*delivery.reader, household)) {
        case Memberships::Answer::member:
          kept.push_back(std::move(delivery));
          break;
        case Memberships::Answer::stranger:
          break;
        case Memberships::Answer::unknown: {
          auto account = Memberships::account_of(*delivery.reader).value_or("");
          // A set, so an account with several channels is looked up once. It is filled before the
          // next line moves the string away.
          accounts.insert(account);
          unsure.emplace_back(std::move(delivery), std::move(account));
          break;
        }
      }
    }
    // Handed back to learn() along with the answer: the query runs without the lock, and
    // on_notification() may call forget() for one of these accounts in the meantime.
    looked_up_at = registry_.memberships().look_up();
  }
  if (unsure.empty()) {
    if (kept.empty()) return done();
    return read_back(row, change, std::move(kept), std::move(message), std::move(done));
  }

  std::string list = "{";  // accounts are checked uuids
  // Builds a Postgres array literal. The comma is left out only while the list is still the bare
  // brace, so two accounts a and b give {a,b}.
  for (const auto& account : accounts) list += (list.size() > 1 ? "," : "") + account;
  list += "}";
  std::vector<Statement> look_up;
  look_up.push_back(Statement{"select account, household from localcloud.households_of($1::uuid[])", {list}});
  // `row` and `change` are captured by copy because they refer to the caller's data, which may be
  // gone when the result arrives. The lambda is mutable so it can move its captures onward.
  database_.run(std::move(look_up), [this, row, change, kept = std::move(kept), unsure = std::move(unsure),
                                     accounts = std::move(accounts), looked_up_at, message = std::move(message),
                                     done = std::move(done)](Result<std::vector<QueryResult>> result) mutable {
    if (!result) {
      // Row-level security still decides for them, at the cost of a read.
      std::cerr << "realtime: looking up memberships failed: " << result.error().message << '\n';
      for (auto& [delivery, account] : unsure) kept.push_back(std::move(delivery));
      return read_back(row, change, std::move(kept), std::move(message), std::move(done));
    }
    std::map<std::string, std::unordered_set<std::string>> households;
    // Gives each account an entry, if only an empty one, so that belonging to no household is
    // learned too.
    for (const auto& account : accounts) households[account];
    for (const auto& found : result->front().rows) {
      if (found[0] && found[1]) households[*found[0]].insert(*found[1]);
    }
    {
      std::lock_guard lock(mutex_);
      for (auto& [account, of] : households) registry_.memberships().learn(account, of, looked_up_at);
    }
    for (auto& [delivery, account] : unsure) {
      if (households[account].contains(*change.household)) kept.push_back(std::move(delivery));
    }
    if (kept.empty()) return done();
    read_back(row, change, std::move(kept), std::move(message), std::move(done));
  });
}

void RealtimeHub::read_back(const std::string& row, const RowChange& change,
                            std::vector<Delivery> deliveries, phoenix::Change message,
                            std::function<void()> done) {
  // One read for each distinct reader, however many of its channels want the change.
  std::vector<const Reader*> readers;
  // The keys are views into the claims text of readers that `deliveries` keeps alive, so the map
  // must not outlive this function's use of them.
  std::unordered_map<std::string_view, std::size_t> reader_index;
  std::vector<std::size_t> reader_of;
  reader_of.reserve(deliveries.size());
  for (const auto& delivery : deliveries) {
    // For deliveries with claims A, B, A the readers become A, B and reader_of becomes 0, 1, 0:
    // the database checks two readers and three channels use the answers.
    auto [entry, added] = reader_index.try_emplace(delivery.reader->claims_text, readers.size());
    if (added) readers.push_back(delivery.reader.get());
    reader_of.push_back(entry->second);
  }
  std::vector<Statement> read;
  read.push_back(read_as_each(readers, change));
  database_.run(std::move(read), [this, row, deliveries = std::move(deliveries), reader_of = std::move(reader_of),
                                  message = std::move(message), done](Result<std::vector<QueryResult>> result) {
    // Nobody gets this change, but the callback still runs, or the row's later changes would wait
    // forever.
    if (!result) {
      std::cerr << "realtime: reading a changed row failed: " << result.error().message << '\n';
      return done();
    }
    std::size_t reader_count = 0;
    for (auto index : reader_of) reader_count = std::max(reader_count, index + 1);
    // Per reader, the result row that holds its record (its own or a shared one), if it may see it.
    struct Seen {
      // Points into the query result, which lives until this callback returns. Null means the
      // reader may not see the row.
      const std::optional<std::string>* record = nullptr;
      bool too_large = false;
    };
    // Sources and records are gathered first and joined afterwards, so the result does not depend
    // on whether a shared record comes before or after the rows referring to it.
    std::vector<std::optional<std::size_t>> source_of(reader_count);
    std::vector<Seen> own(reader_count);
    for (const auto& found : result->front().rows) {
      auto reader = index_in(found[0], reader_count);
      auto source = index_in(found[1], reader_count);
      if (!reader || !source) continue;
      source_of[*reader] = source;
      if (found[2]) own[*reader] = Seen{.record = &found[2], .too_large = found[3] && *found[3] == "t"};
    }
    std::vector<Seen> seen(reader_count);
    for (std::size_t reader = 0; reader < reader_count; ++reader) {
      // If reader 0 holds the record and reader 1 has source 0 with no record of its own, both end
      // up with the text of row 0. A reader without a usable row stays unable to see it.
      if (source_of[reader]) seen[reader] = own[*source_of[reader]];
    }
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < deliveries.size(); ++i) {
        // Refusals are recorded as well, so someone who lost access is not told of a later delete
        // on the strength of an older read.
        row_readers_.record(row, deliveries[i].reader->user, seen[reader_of[i]].record != nullptr);
      }
    }
    // Built at the first oversized delivery and reused for the others, as it does not depend on
    // the reader.
    std::optional<phoenix::Change> too_large;
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
      const Seen& got = seen[reader_of[i]];
      if (got.record == nullptr) continue;
      const Delivery& delivery = deliveries[i];
      const std::string& record = **got.record;
      // Only a filter on a column outside the key needs the record parsed.
      auto ids = delivery.ids_if_row_matches.empty() ? delivery.ids
                                                     : delivery.ids_for(json::parse(record, nullptr, false));
      // Happens when the bindings hung on a filter outside the key and the row read back does not
      // match it.
      if (ids.empty()) continue;
      if (got.too_large && !too_large) too_large = as_too_large(message);
      send(delivery.socket, phoenix::change_message(delivery.topic, ids, got.too_large ? *too_large : message, record));
    }
    // Called after the frames are handed over, so the next change of this row cannot overtake
    // them.
    done();
  });
}

void RealtimeHub::send(SocketId socket, std::string frame) {
  std::shared_ptr<WebsocketSession> session;
  {
    std::lock_guard lock(mutex_);
    // The socket may have detached while the database was working; its frame is then dropped
    // silently.
    auto found = sessions_.find(socket);
    if (found == sessions_.end()) return;
    // The shared pointer keeps the session alive through the send, which happens after the lock is
    // released.
    session = found->second.session.lock();
  }
  if (session) session->send(std::make_shared<const std::string>(std::move(frame)));
}
