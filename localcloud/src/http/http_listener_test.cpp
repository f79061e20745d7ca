#include "http_listener.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using boost::asio::ip::tcp;

struct Accepted {
  tcp::socket socket;
  ConnectionSlot slot;
};

class ListenerTest : public ::testing::Test {
 protected:
  ListenerTest() : listener(io, {boost::asio::ip::make_address("127.0.0.1"), 0}, 2) {
    listener.start([this](tcp::socket socket, ConnectionSlot slot) {
      accepted.push_back(Accepted{std::move(socket), std::move(slot)});
    });
  }

  tcp::socket connect() {
    tcp::socket client(io);
    client.connect({boost::asio::ip::make_address("127.0.0.1"), listener.port()});
    return client;
  }

  void run_for(std::chrono::milliseconds time) {
    io.restart();
    io.run_for(time);
  }

  boost::asio::io_context io;
  HttpListener listener;
  std::vector<Accepted> accepted;
};

TEST_F(ListenerTest, ClosesConnectionsBeyondTheCapAndTakesMoreOnceOneEnds) {
  auto first = connect();
  auto second = connect();
  auto third = connect();
  run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(accepted.size(), 2u);
  EXPECT_EQ(listener.open_connections(), 2u);
  char byte = 0;
  boost::system::error_code error;
  boost::asio::read(third, boost::asio::buffer(&byte, 1), error);
  EXPECT_EQ(error, boost::asio::error::eof);  // closed at once, holding nothing

  accepted.erase(accepted.begin());  // a connection ends and gives its slot back
  EXPECT_EQ(listener.open_connections(), 1u);
  auto fourth = connect();
  run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(accepted.size(), 2u);
}

TEST_F(ListenerTest, WaitsAfterAcceptFailsInsteadOfSpinning) {
  auto client = connect();
  // No descriptor can be opened: the lowest free one is at the limit.
  int lowest_free = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit starved = before;
  starved.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &starved), 0);
  run_for(std::chrono::milliseconds(300));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);

  // Retried after 5, 10, 20… ms: a handful of failures, where spinning makes tens of thousands.
  EXPECT_GE(listener.accept_failures(), 1u);
  EXPECT_LE(listener.accept_failures(), 12u);
  EXPECT_TRUE(accepted.empty());
  run_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(accepted.size(), 1u);  // the waiting connection is taken once descriptors are free again
}

}  // namespace
