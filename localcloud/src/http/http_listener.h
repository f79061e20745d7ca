#pragma once
// Accepts TCP connections on the bound address and hands each to a callback, with a slot that
// counts it among the open connections until the slot is dropped. Past the cap a connection is
// closed at once, unless the owner makes room for it; when accepting fails (out of file descriptors, say) the listener waits before
// trying again, longer each time, rather than spinning on the error.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

// One open connection's place under the cap; freed when the last owner lets go of it.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  explicit ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> open);
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ~ConnectionSlot();

 private:
  std::shared_ptr<std::atomic<std::size_t>> open_;
};

class HttpListener {
 public:
  using OnAccept = std::function<void(boost::asio::ip::tcp::socket, ConnectionSlot)>;

  // Binds at once so that the caller learns the port (0 picks a free one); throws on failure, at start.
  HttpListener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
               std::size_t max_connections);
  unsigned short port() const;
  // At the cap, `make_room` may close a connection to let the new one in (true); else it is closed.
  void start(OnAccept on_accept, std::function<bool()> make_room = {});
  void stop();

  std::size_t open_connections() const { return *open_; }
  std::size_t accept_failures() const { return accept_failures_; }

 private:
  void accept_next();

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer backoff_timer_;
  std::chrono::milliseconds backoff_{0};
  std::size_t max_connections_;
  std::shared_ptr<std::atomic<std::size_t>> open_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::size_t accept_failures_ = 0;
  OnAccept on_accept_;
  std::function<bool()> make_room_;
};

// The connection cap that the open-file limit leaves room for: `wanted`, or fewer when the process
// may not open that many descriptors besides the database's and the listener's own.
std::size_t connection_cap(std::size_t wanted);
