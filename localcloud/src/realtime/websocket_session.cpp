#include "websocket_session.h"

#include <chrono>
#include <iostream>
#include <iterator>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include "http_types.h"
#include "phoenix.h"
#include "realtime_entry.h"
#include "realtime_hub.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// The socket moved onto a strand of its own, so that the hub may send from any thread.
tcp::socket on_own_strand(tcp::socket socket) {
  beast::error_code ec;
  auto protocol = socket.local_endpoint(ec).protocol();
  if (ec) return socket;  // already dead: the handshake will fail and end the session
  auto handle = socket.release(ec);
  if (ec) return socket;
  return tcp::socket(net::make_strand(socket.get_executor()), protocol, handle);
}

std::string apikey_of(std::string_view target) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  for (auto& [name, value] : parse_query(target.substr(question + 1))) {
    if (name == "apikey") return std::move(value);
  }
  return {};
}

}  // namespace

void accept_realtime(tcp::socket socket, http::request<http::string_body> request, RealtimeHub& hub,
                     ConnectionSlot slot, std::string remote_address) {
  auto apikey = apikey_of(request.target());
  std::make_shared<WebsocketSession>(on_own_strand(std::move(socket)), hub, std::move(apikey), std::move(slot),
                                     std::move(remote_address))
      ->run(std::move(request));
}

WebsocketSession::WebsocketSession(tcp::socket socket, RealtimeHub& hub, std::string apikey, ConnectionSlot slot,
                                   std::string remote_address)
    : ws_(std::move(socket)),
      hub_(hub),
      apikey_(std::move(apikey)),
      slot_(std::move(slot)),
      remote_address_(std::move(remote_address)) {}

void WebsocketSession::run(http::request<http::string_body> request) {
  // Counted from before the handshake, so that sockets over the cap never get as far as joining.
  auto attachment = hub_.attach(weak_from_this(), remote_address_);
  id_ = attachment.id;
  address_queue_ = std::move(attachment.queue);
  if (id_ == 0) return refuse();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(phoenix::max_frame_bytes);
  ws_.text(true);
  ws_.async_accept(request, beast::bind_front_handler(&WebsocketSession::on_accept, shared_from_this()));
}

// Too many sockets from this address, or the hub is stopping: an HTTP answer instead of the upgrade.
void WebsocketSession::refuse() {
  auto response = std::make_shared<http::response<http::string_body>>(http::status::too_many_requests, 11);
  response->set(http::field::content_type, "application/json");
  response->body() = R"({"message":"Too many realtime connections"})";
  response->keep_alive(false);
  response->prepare_payload();
  auto& stream = ws_.next_layer();
  stream.expires_after(std::chrono::seconds(5));
  http::async_write(stream, *response, [self = shared_from_this(), response](beast::error_code, std::size_t) {
    beast::error_code ignored;
    self->ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
    self->ws_.next_layer().close();
  });
}

void WebsocketSession::on_accept(beast::error_code ec) {
  if (ec) return finish();  // the client went away during the handshake
  read();
}

void WebsocketSession::read() {
  ws_.async_read(buffer_, beast::bind_front_handler(&WebsocketSession::on_read, shared_from_this()));
}

void WebsocketSession::on_read(beast::error_code ec, std::size_t) {
  if (ec) return finish();
  // realtime-js sends binary only for broadcasts, which this server does not carry.
  if (ws_.got_text()) {
    auto replies = hub_.handle_frame(id_, beast::buffers_to_string(buffer_.data()), apikey_);
    for (auto& reply : replies) enqueue(std::make_shared<const std::string>(std::move(reply)));
  }
  buffer_.consume(buffer_.size());
  if (queued_bytes_ > max_queued_bytes_while_reading) {
    read_paused_ = true;  // on_write reads again once the queue has drained
    return;
  }
  read();
}

void WebsocketSession::send(std::shared_ptr<const std::string> frame) {
  net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
    self->enqueue(std::move(frame));
  });
}

void WebsocketSession::enqueue(std::shared_ptr<const std::string> frame) {
  if (closing_ || finished_) return;
  // One address's sockets share a budget too, so that many sockets that never read cannot each
  // fill a queue of their own; the socket whose frame would pass it goes, the others stay.
  const bool over_address_budget =
      address_queue_ && address_queue_->bytes.load() + frame->size() > address_queue_->budget;
  if (queued_bytes_ + frame->size() > max_queued_bytes || over_address_budget) {
    std::cerr << "realtime: dropping a client that does not keep up\n";
    closing_ = true;
    if (queue_.empty()) return close_now();
    // Keep the frame being written: its write still reads the buffer. on_write closes after it.
    std::size_t kept = queue_.front()->size();
    queue_.erase(std::next(queue_.begin()), queue_.end());
    dequeue(queued_bytes_ - kept);
    return;
  }
  queued_bytes_ += frame->size();
  if (address_queue_) address_queue_->bytes += frame->size();
  queue_.push_back(std::move(frame));
  if (queue_.size() == 1) write_next();
}

void WebsocketSession::write_next() {
  ws_.async_write(net::buffer(*queue_.front()),
                  beast::bind_front_handler(&WebsocketSession::on_write, shared_from_this()));
}

void WebsocketSession::on_write(beast::error_code ec, std::size_t) {
  if (ec || finished_) return finish();
  dequeue(queue_.front()->size());
  queue_.pop_front();
  if (read_paused_ && !closing_ && queued_bytes_ <= max_queued_bytes_while_reading) {
    read_paused_ = false;
    read();
  }
  if (!queue_.empty()) return write_next();
  if (closing_) close_now();
}

void WebsocketSession::dequeue(std::size_t bytes) {
  queued_bytes_ -= bytes;
  if (address_queue_) address_queue_->bytes -= bytes;
}

void WebsocketSession::close() {
  net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
    if (self->closing_ || self->finished_) return;
    self->closing_ = true;
    if (self->queue_.empty()) self->close_now();
  });
}

void WebsocketSession::close_now() {
  if (!ws_.is_open()) return finish();
  ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) { self->finish(); });
}

WebsocketSession::~WebsocketSession() { finish(); }

void WebsocketSession::finish() {
  if (finished_) return;
  finished_ = true;
  dequeue(queued_bytes_);  // what is still queued is never sent
  if (id_ != 0) hub_.detach(id_);
}
