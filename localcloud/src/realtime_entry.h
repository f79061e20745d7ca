#pragma once
// The one door from the HTTP side into realtime: http_session hands over a socket whose request
// asked to upgrade GET /realtime/v1/websocket, and realtime takes it from there.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

class RealtimeHub;

// Completes the WebSocket handshake on `socket` answering `request` and serves Phoenix channels on it.
// The apikey query parameter of the request's target is the token of joins that carry none.
void accept_realtime(boost::asio::ip::tcp::socket socket,
                     boost::beast::http::request<boost::beast::http::string_body> request,
                     RealtimeHub& hub);
