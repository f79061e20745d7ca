#pragma once
// HTTP/1.1 connections: each reads requests, hands a WebSocket upgrade of /realtime/v1/websocket to
// realtime, and answers everything else through the router, with CORS headers on every response.
// Runs on one io_context thread.

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <unordered_map>

class Router;
class RealtimeHub;
class HttpSession;

class HttpSessions {
 public:
  // `hub` may be null when realtime is not built in; upgrades are then refused.
  HttpSessions(Router& router, RealtimeHub* hub);
  ~HttpSessions();

  void serve(boost::asio::ip::tcp::socket socket);
  // Closes every connection still open (WebSockets already belong to realtime), for shutdown.
  void close_all();

 private:
  friend class HttpSession;
  Router& router_;
  RealtimeHub* hub_;
  // Shared with the sessions, which may outlive this object inside the io_context's handlers.
  using OpenSessions = std::unordered_map<const HttpSession*, std::weak_ptr<HttpSession>>;
  std::shared_ptr<OpenSessions> open_ = std::make_shared<OpenSessions>();
};
