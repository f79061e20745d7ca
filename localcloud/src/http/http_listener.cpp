/*
 * Keeps one asynchronous accept pending and turns its outcome into a callback, a closed socket or
 * a timed retry. start() stores the callbacks and begins the chain; each completion then issues
 * the next accept itself or leaves that to the backoff timer, until stop() ends it. The open count
 * is a shared atomic that slots raise and lower, so a slot may outlive the listener. The handlers
 * capture the bare listener, which must therefore outlive them.
 */
#include "http_listener.h"

#include <sys/resource.h>

#include <algorithm>
#include <iostream>

ConnectionSlot::ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> open) : open_(std::move(open)) {
  if (open_) ++*open_;
}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
  if (this != &other) {
    // Gives back the place held so far; the move then leaves `other` null, so its destructor does
    // not lower the count again.
    if (open_) --*open_;
    open_ = std::move(other.open_);
  }
  return *this;
}

ConnectionSlot::~ConnectionSlot() {
  if (open_) --*open_;
}

std::size_t connection_cap(std::size_t wanted) {
  // The database pool, the LISTEN connection, the functions proxy and the process's own files.
  constexpr std::size_t kReserved = 64;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  auto available = static_cast<std::size_t>(limit.rlim_cur);
  // With a limit of 256 and 1000 wanted this gives 192; a limit of 50 still gives 1. `wanted` must
  // be at least 1, since clamp needs its bounds in order.
  return std::clamp<std::size_t>(available > kReserved ? available - kReserved : 1, 1, wanted);
}

HttpListener::HttpListener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
                           std::size_t max_connections)
    : acceptor_(io, endpoint, /*reuse_address=*/true), backoff_timer_(io), max_connections_(max_connections) {}

unsigned short HttpListener::port() const { return acceptor_.local_endpoint().port(); }

void HttpListener::start(OnAccept on_accept, std::function<bool()> make_room) {
  on_accept_ = std::move(on_accept);
  make_room_ = std::move(make_room);
  accept_next();
}

void HttpListener::stop() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  backoff_timer_.cancel();
}

void HttpListener::accept_next() {
  acceptor_.async_accept([this](boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
    // An accept may have completed just before stop() ran, without the aborted error; the
    // is_open() check catches that case.
    if (error == boost::asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (error) {
      // Out of descriptors or memory: the pending connection stays queued, so trying again at once
      // would fail again at once. Wait, from a few milliseconds up to a second.
      if (accept_failures_++ % 1000 == 0) std::cerr << "localcloud: accept failed: " << error.message() << "\n";
      // Starting from 0 the waits are 5, 10, 20 and so on to 640, then 1000 ms; a successful
      // accept resets them.
      backoff_ = std::clamp(backoff_ * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
      backoff_timer_.expires_after(backoff_);
      backoff_timer_.async_wait([this](boost::system::error_code cancelled) {
        if (!cancelled) accept_next();
      });
      return;
    }
    backoff_ = std::chrono::milliseconds(0);
    // A connection closed to make room may keep its slot until its handlers finish, so the count
    // can briefly pass the cap.
    if (*open_ >= max_connections_ && !(make_room_ && make_room_())) {
      boost::system::error_code ignored;
      socket.close(ignored);
    } else {
      on_accept_(std::move(socket), ConnectionSlot(open_));
    }
    accept_next();
  });
}
