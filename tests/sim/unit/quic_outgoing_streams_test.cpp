// The bookkeeping of what a simulator connection has still to send: oldest
// stream first, streams blocked by flow control passed over, a stream stopped
// halfway reported once its half is out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scanner-sim/quic/outgoing_streams.hpp"

namespace tapewatch::sim {
namespace {

OutgoingStreams::Stream stream_of(std::string data) {
  OutgoingStreams::Stream stream;
  stream.data = std::move(data);
  return stream;
}

// What send_packets records once ngtcp2 has taken the whole stream and its FIN.
void send_all(OutgoingStreams::Stream& stream) {
  stream.offset = stream.data.size();
  stream.fin_sent = stream.fin;
}

std::int64_t next_id(OutgoingStreams& streams) {
  std::int64_t id = -1;
  return streams.next_to_send(id) != nullptr ? id : -1;
}

TEST(SimQuicOutgoingStreams, OldestFirstBlockedPassedOverUntilUnblocked) {
  OutgoingStreams streams;
  streams.add(7, stream_of("b"));
  streams.add(3, stream_of("a"));
  streams.add(11, stream_of("c"));
  EXPECT_EQ(streams.unsent(), 3u);
  EXPECT_EQ(next_id(streams), 3);

  std::int64_t id = -1;
  streams.next_to_send(id)->blocked = true;
  EXPECT_EQ(next_id(streams), 7);
  send_all(*streams.next_to_send(id));
  EXPECT_EQ(streams.unsent(), 2u);  // the blocked one still counts
  EXPECT_EQ(next_id(streams), 11);

  streams.unblock_all();
  EXPECT_EQ(next_id(streams), 3);
  send_all(*streams.next_to_send(id));
  send_all(*streams.next_to_send(id));
  EXPECT_EQ(next_id(streams), -1);
  EXPECT_EQ(streams.unsent(), 0u);
}

TEST(SimQuicOutgoingStreams, DeliveredOnceAcknowledgedOrClosed) {
  OutgoingStreams streams;
  streams.add(3, stream_of("abcd"));
  streams.add(7, stream_of("ef"));
  std::int64_t id = -1;
  send_all(*streams.next_to_send(id));
  send_all(*streams.next_to_send(id));
  streams.acked(3, 2);
  streams.acked(7, 2);
  EXPECT_FALSE(streams.all_delivered());
  streams.acked(3, 2);
  EXPECT_TRUE(streams.all_delivered());

  streams.add(11, stream_of("gh"));
  EXPECT_FALSE(streams.all_delivered());
  streams.closed(11);  // e.g. reset by the client before it was sent
  streams.erase_closed();
  EXPECT_FALSE(streams.contains(11));
  EXPECT_TRUE(streams.all_delivered());
  EXPECT_EQ(next_id(streams), -1);
}

TEST(SimQuicOutgoingStreams, HalfSentStreamIsReportedOnceItsHalfIsOut) {
  OutgoingStreams streams;
  OutgoingStreams::Stream half = stream_of("half");
  half.fin = false;
  half.reset_when_sent = true;
  streams.add(3, std::move(half));
  streams.add(7, stream_of("whole"));

  EXPECT_TRUE(streams.take_half_sent().empty());
  std::int64_t id = -1;
  send_all(*streams.next_to_send(id));
  EXPECT_EQ(streams.take_half_sent(), std::vector<std::int64_t>{3});
  EXPECT_TRUE(streams.take_half_sent().empty());
  EXPECT_EQ(next_id(streams), 7);
  send_all(*streams.next_to_send(id));
  streams.acked(7, 5);
  EXPECT_TRUE(streams.all_delivered());  // the reset one needs no acknowledgement
}

}  // namespace
}  // namespace tapewatch::sim
