#pragma once
// Realtime's shared state: the registry of joined channels, the connected sockets, and the LISTEN
// connection on which the change triggers announce rows. For each announced change the hub checks
// the row under every interested subscriber's own claims (row-level security decides who sees
// it), reads it once, and sends it to those who may, cut down as hosted realtime cuts a record
// over 1 MiB. Changes of one row are delivered in the order they happened.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "channel_registry.h"

class Database;
struct Settings;
class WebsocketSession;
struct pg_conn;

class RealtimeHub {
 public:
  static constexpr const char* channel = "localcloud_changes";

  RealtimeHub(boost::asio::io_context& io, Database& database, const Settings& settings);
  ~RealtimeHub();
  RealtimeHub(const RealtimeHub&) = delete;
  RealtimeHub& operator=(const RealtimeHub&) = delete;

  // Opens the LISTEN connection (retrying every second while the database is unreachable).
  void start();
  // Closes every socket with 1001 and the LISTEN connection; later sockets are refused. Call
  // start() and stop() from a handler of the io_context, where the LISTEN connection is served.
  void stop();

  // The bytes waiting to be sent to one remote address's sockets together, kept by the sockets.
  struct AddressQueue {
    std::atomic<std::size_t> bytes{0};
    std::size_t budget = 0;
  };
  struct Attachment {
    SocketId id = 0;
    std::shared_ptr<AddressQueue> queue;
  };
  // For WebsocketSession. attach() returns id 0 once the hub has stopped, or when `remote_address`
  // already holds as many sockets as settings allow.
  Attachment attach(std::weak_ptr<WebsocketSession> session, const std::string& remote_address);
  std::vector<std::string> handle_frame(SocketId socket, std::string_view text, std::string_view apikey);
  void detach(SocketId socket);

 private:
  struct PgConnCloser {
    void operator()(pg_conn* connection) const;
  };

  void connect();
  void retry_later();
  void wait_for_notifications();
  void on_readable();
  void drop_connection();
  bool load_publication();
  void on_notification(std::string_view payload);
  void deliver_next(const std::string& row);
  void deliver(const std::string& row, const RowChange& change, const PublishedTable& table);
  // Leaves out the readers outside the change's household, looking up the memberships not yet
  // known.
  void keep_members(const std::string& row, const RowChange& change, std::vector<Delivery> deliveries,
                    phoenix::Change message, std::function<void()> done);
  void read_back(const std::string& row, const RowChange& change, std::vector<Delivery> deliveries,
                 phoenix::Change message, std::function<void()> done);
  void send(SocketId socket, std::string frame);

  boost::asio::io_context& io_;
  Database& database_;
  const Settings& settings_;

  // Touched only by the io_context's handlers of the LISTEN connection (one at a time).
  std::unique_ptr<pg_conn, PgConnCloser> listen_;
  std::optional<boost::asio::posix::stream_descriptor> listen_socket_;
  boost::asio::steady_timer retry_timer_;

  std::mutex mutex_;  // guards everything below
  bool stopped_ = false;
  Publication publication_;
  ChannelRegistry registry_;
  struct Attached {
    std::weak_ptr<WebsocketSession> session;
    std::string remote_address;
  };
  std::unordered_map<SocketId, Attached> sessions_;
  std::unordered_map<std::string, std::size_t> sockets_per_address_;
  std::unordered_map<std::string, std::weak_ptr<AddressQueue>> queues_;
  RowReaders row_readers_;
  SocketId next_socket_ = 1;
  // Changes waiting per row ("schema.table" + key), the first of each being delivered.
  std::map<std::string, std::deque<RowChange>> pending_;
};
