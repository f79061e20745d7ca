#pragma once
// One realtime client's WebSocket: reads Phoenix text frames and hands them to the hub, and writes
// whatever the hub or its own replies queue, one frame at a time (Beast's chat-multi pattern).
// Every member runs on the session's strand; send() and close() may be called from any thread.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "channel_registry.h"
#include "http_listener.h"
#include "realtime_hub.h"


class WebsocketSession : public std::enable_shared_from_this<WebsocketSession> {
 public:
  // A client that reads slower than its changes arrive is dropped once this much waits for it.
  static constexpr std::size_t max_queued_bytes = 64 * 1024 * 1024;
  // Frames from a client are not read while this much waits to go to it, so that a client that sends
  // without reading the replies is held back by its own socket instead of growing the queue.
  static constexpr std::size_t max_queued_bytes_while_reading = 64 * 1024;

  WebsocketSession(boost::asio::ip::tcp::socket socket, RealtimeHub& hub, std::string apikey, ConnectionSlot slot,
                   std::string remote_address);

  ~WebsocketSession();
  WebsocketSession(const WebsocketSession&) = delete;
  WebsocketSession& operator=(const WebsocketSession&) = delete;

  void run(boost::beast::http::request<boost::beast::http::string_body> request);
  void send(std::shared_ptr<const std::string> frame);
  // Closes with 1001 (going away) once the queued frames are written.
  void close();

 private:
  void refuse();
  void on_accept(boost::beast::error_code ec);
  void read();
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void enqueue(std::shared_ptr<const std::string> frame);
  void dequeue(std::size_t bytes);
  void write_next();
  void on_write(boost::beast::error_code ec, std::size_t bytes);
  void close_now();
  void finish();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  RealtimeHub& hub_;
  std::string apikey_;
  ConnectionSlot slot_;
  std::string remote_address_;
  SocketId id_ = 0;
  std::shared_ptr<RealtimeHub::AddressQueue> address_queue_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queued_bytes_ = 0;
  bool closing_ = false;
  bool finished_ = false;
  bool read_paused_ = false;
};
