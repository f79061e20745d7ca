#pragma once
// HTTP/1.1 connections: each reads requests, hands a WebSocket upgrade of /realtime/v1/websocket to
// realtime, and answers everything else through the router, with CORS headers on every response
// but the development routes'. A request naming another Host is refused before its body is read, and
// each route has its own body limit. A header must arrive within kHeaderTimeout, and one address holds
// at most kPerAddress connections. Runs on one io_context thread.

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http_listener.h"

class Router;
class RealtimeHub;
class HttpSession;

class HttpSessions {
 public:
  // `hub` may be null when realtime is not built in; upgrades are then refused.
  // `allowed_hosts` as allowed_hosts() gives them.
  // `signed_in` tells from an Authorization header whether it carries a user's valid access token.
  HttpSessions(Router& router, RealtimeHub* hub, std::vector<std::string> allowed_hosts,
               std::function<bool(std::string_view authorization)> signed_in);
  ~HttpSessions();

  // Serves a connection; when its address already has kPerAddress open, that address's oldest
  // connection still reading a request is closed first, or, with none, the new one is.
  void serve(boost::asio::ip::tcp::socket socket, ConnectionSlot slot);
  // Closes the oldest connection still reading a request (from `address`, if given): slow or idle
  // senders give way to new callers rather than lock them out. False when there is none.
  bool drop_oldest_unfinished(const std::optional<std::string>& address);
  static constexpr std::size_t kPerAddress = 512;
  // Closes every connection still open (WebSockets already belong to realtime), for shutdown.
  void close_all();

 private:
  friend class HttpSession;
  Router& router_;
  RealtimeHub* hub_;
  std::vector<std::string> allowed_hosts_;
  std::function<bool(std::string_view)> signed_in_;
  // Shared with the sessions, which may outlive this object inside the io_context's handlers.
  using OpenSessions = std::unordered_map<const HttpSession*, std::weak_ptr<HttpSession>>;
  std::shared_ptr<OpenSessions> open_ = std::make_shared<OpenSessions>();
};
