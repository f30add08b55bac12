// A batch of datagrams goes out with one system call, each to its own
// destination, whole and in order, over real loopback sockets.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstring>
#include <string>
#include <string_view>

#include "scanner-sim/quic/datagram_batch.hpp"

namespace tapewatch::sim {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

// The result points into `endpoint` instead of copying it, so it holds only while that endpoint
// lives and stays unchanged.
ngtcp2_addr address_of(udp::endpoint& endpoint) {
  return {reinterpret_cast<ngtcp2_sockaddr*>(endpoint.data()),
          static_cast<ngtcp2_socklen>(endpoint.size())};
}

// `to` is a copy that ends with this call, while the batch is sent later, so the tests count on
// commit not keeping the pointer it is given.
void add(DatagramBatch& batch, std::string_view text, udp::endpoint to) {
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_FALSE(batch.full());
  const auto slot = batch.slot();
  ASSERT_GE(slot.size(), text.size());
  std::memcpy(slot.data(), text.data(), text.size());
  batch.commit(text.size(), address_of(to));
}

std::string receive(udp::socket& socket) {
  // Larger than the 32 and 16 byte slots used here, so a datagram is not cut short; resize then
  // drops the unused zeros.
  std::string buffer(64, '\0');
  const std::size_t size = socket.receive(asio::buffer(buffer));
  buffer.resize(size);
  return buffer;
}

TEST(SimQuicDatagramBatch, SendsEachDatagramWholeToItsDestinationInOrder) {
  asio::io_context io;
  const auto loopback = asio::ip::make_address("127.0.0.1");
  udp::socket sender(io, {loopback, 0});
  udp::socket first(io, {loopback, 0});
  udp::socket second(io, {loopback, 0});

  DatagramBatch batch(3, 32);
  EXPECT_TRUE(batch.empty());
  add(batch, "one", first.local_endpoint());
  add(batch, "two, longer", second.local_endpoint());
  // Back to the first socket after another destination, so that reading "one" and then "three"
  // there shows the order.
  add(batch, "three", first.local_endpoint());
  EXPECT_TRUE(batch.full());
  EXPECT_EQ(batch.size(), 3u);

  EXPECT_EQ(batch.send(sender.native_handle()), 3u);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(receive(first), "one");
  EXPECT_EQ(receive(first), "three");
  EXPECT_EQ(receive(second), "two, longer");

  // Emptied, the batch is filled from its first slot again.
  add(batch, "again", second.local_endpoint());
  EXPECT_EQ(batch.send(sender.native_handle()), 1u);
  EXPECT_EQ(receive(second), "again");
}

TEST(SimQuicDatagramBatch, ReachesIpv6Destinations) {
  asio::io_context io;
  const auto loopback = asio::ip::make_address("::1");
  boost::system::error_code failed;
  udp::socket sender(io);
  sender.open(udp::v6(), failed);
  // `failed` keeps the first error: bind runs only after a successful open, and a failure of
  // either skips the test.
  if (!failed) sender.bind({loopback, 0}, failed);
  if (failed) GTEST_SKIP() << "no IPv6 loopback here: " << failed.message();
  udp::socket receiver(io, {loopback, 0});

  DatagramBatch batch(2, 16);
  add(batch, "v6", receiver.local_endpoint());
  EXPECT_EQ(batch.send(sender.native_handle()), 1u);
  EXPECT_EQ(receive(receiver), "v6");
}

}  // namespace
}  // namespace tapewatch::sim
