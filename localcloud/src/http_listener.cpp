/*
 * Runs an endless accept loop on one acceptor: each completed accept hands its socket to the
 * callback and then starts the next. The handlers hold a plain this pointer, so the listener must
 * outlive the pending accept.
 */
#include "http_listener.h"

#include <iostream>

HttpListener::HttpListener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint)
    : acceptor_(io, endpoint, /*reuse_address=*/true) {}

unsigned short HttpListener::port() const { return acceptor_.local_endpoint().port(); }

void HttpListener::start(OnAccept on_accept) {
  // Stored before the first accept, since accept_next calls it without checking that it is set.
  on_accept_ = std::move(on_accept);
  accept_next();
}

void HttpListener::stop() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

void HttpListener::accept_next() {
  acceptor_.async_accept([this](boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
    // Closing cancels the pending accept, but one that had already completed arrives without that
    // error; the is_open test ends the loop then too.
    if (error == boost::asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!error) {
      on_accept_(std::move(socket));
    } else {
      std::cerr << "localcloud: accept failed: " << error.message() << "\n";
    }
    accept_next();
  });
}
