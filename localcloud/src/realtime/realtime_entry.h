#pragma once
// The one door from the HTTP side into realtime: http_session hands over a socket whose request
// asked to upgrade GET /realtime/v1/websocket, and realtime takes it from there.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

#include "http_listener.h"

class RealtimeHub;

// Completes the WebSocket handshake on `socket` answering `request` and serves Phoenix channels on it.
// The apikey query parameter of the request's target is the token of joins that carry none. The
// connection keeps its slot; sockets beyond the cap for `remote_address` are refused with 429.
void accept_realtime(boost::asio::ip::tcp::socket socket,
                     boost::beast::http::request<boost::beast::http::string_body> request, RealtimeHub& hub,
                     ConnectionSlot slot, std::string remote_address);
