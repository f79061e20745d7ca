#pragma once
// Accepts TCP connections on the bound address and hands each to a callback.

#include <boost/asio/ip/tcp.hpp>
#include <functional>

class HttpListener {
 public:
  using OnAccept = std::function<void(boost::asio::ip::tcp::socket)>;

  // Binds at once so that the caller learns the port (0 picks a free one); throws on failure, at start.
  HttpListener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint);
  unsigned short port() const;
  void start(OnAccept on_accept);
  void stop();

 private:
  void accept_next();

  boost::asio::ip::tcp::acceptor acceptor_;
  OnAccept on_accept_;
};
