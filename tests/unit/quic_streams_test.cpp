// The stream bookkeeping of a QUIC connection, fed events as the connection
// sees them: what a read gives, when the server is asked to stop sending, how
// many server streams are open and when their credit goes back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transport/quic_streams.hpp"

namespace tapewatch {
namespace {

enum class Event {
  server_opens,  // the server opens `stream`
  we_open,       // we open `stream`
  data,          // `text` arrives on `stream`
  fin,           // `text` arrives on `stream` and ends it
  reset,         // the server resets `stream` with code 7
  closed,        // the connection lets go of `stream`
  accept,        // outcome: "stream N" or "none"
  read,          // outcome: "bytes TEXT", "end", "failure: TEXT" or "wait"
  consume,       // `count` bytes of `stream` are used; outcome "unknown" when it is not known
  release,       // outcome: "stop" when the server is to be asked to stop sending, else "keep"
  batch_credit,  // outcome: "credit N"
  credit_when_blocked,  // outcome: "credit N"
  // `count` whole messages, one per server stream from the `stream`-th on
  // (IDs 3, 7, 11...): each opened, finished, closed, accepted, read, released.
  messages,
};

struct Step {
  Event event;
  std::int64_t stream = 0;
  std::string text = {};
  std::size_t count = 0;
  std::string outcome = {};
};

struct StreamsCase {
  const char* name;
  std::uint64_t window;  // streams the server may open at first
  std::vector<Step> steps;
  std::size_t open_after;
  bool out_of_streams_after;
};

std::string read_outcome(const QuicStreams& streams, std::int64_t stream) {
  const std::optional<StreamChunk> chunk = streams.chunk(stream);
  if (!chunk) return "wait";
  if (chunk->failure) return "failure: " + *chunk->failure;
  if (chunk->ended) return "end";
  return "bytes " + std::string(chunk->bytes);
}

void run_messages(QuicStreams& streams, std::int64_t first, std::size_t count) {
  for (std::int64_t n = first; n < first + static_cast<std::int64_t>(count); ++n) {
    const std::int64_t stream = 4 * n + 3;
    streams.opened_by_server(stream);
    streams.received(stream, "m", true);
    streams.closed(stream);
    ASSERT_EQ(streams.accept(), stream);
    ASSERT_TRUE(streams.consume(stream, 1));
    ASSERT_EQ(read_outcome(streams, stream), "end");
    ASSERT_FALSE(streams.release(stream).stop_sending);
  }
}

// What a step gives, in the words of the table; empty for a plain event.
std::string apply(QuicStreams& streams, const Step& step) {
  const std::int64_t stream = step.stream;
  switch (step.event) {
    case Event::server_opens:
      streams.opened_by_server(stream);
      return "";
    case Event::we_open:
      streams.opened_by_us(stream);
      return "";
    case Event::data:
    case Event::fin:
      streams.received(stream, step.text, step.event == Event::fin);
      return "";
    case Event::reset:
      streams.reset_by_server(stream, 7);
      return "";
    case Event::closed:
      streams.closed(stream);
      return "";
    case Event::accept: {
      const std::optional<std::int64_t> accepted = streams.accept();
      return accepted ? "stream " + std::to_string(*accepted) : "none";
    }
    case Event::read:
      return read_outcome(streams, stream);
    case Event::consume:
      return streams.consume(stream, step.count) ? "" : "unknown";
    case Event::release:
      return streams.release(stream).stop_sending ? "stop" : "keep";
    case Event::batch_credit:
      return "credit " + std::to_string(streams.take_batch_credit());
    case Event::credit_when_blocked:
      return "credit " + std::to_string(streams.take_credit_when_server_blocked());
    case Event::messages:
      run_messages(streams, stream, step.count);
      return "";
  }
  return "";
}

class QuicStreamsEvents : public testing::TestWithParam<StreamsCase> {};

TEST_P(QuicStreamsEvents, GiveWhatTheTableSays) {
  QuicStreams streams(GetParam().window);
  const std::vector<Step>& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(apply(streams, steps[i]), steps[i].outcome) << "step " << i;
  }
  EXPECT_EQ(streams.open_server_streams(), GetParam().open_after);
  EXPECT_EQ(streams.server_out_of_streams(), GetParam().out_of_streams_after);
}

using E = Event;

INSTANTIATE_TEST_SUITE_P(
    Table, QuicStreamsEvents,
    testing::Values(StreamsCase{"accepted_in_the_order_opened",
                                100,
                                {{E::server_opens, 11},
                                 {E::server_opens, 3},
                                 {E::server_opens, 7},
                                 {E::accept, 0, "", 0, "stream 11"},
                                 {E::accept, 0, "", 0, "stream 3"},
                                 {E::accept, 0, "", 0, "stream 7"},
                                 {E::accept, 0, "", 0, "none"}},
                                3,
                                false},
                    StreamsCase{"read_in_parts_to_the_end",
                                100,
                                {{E::server_opens, 3},
                                 {E::read, 3, "", 0, "wait"},
                                 {E::data, 3, "hello"},
                                 {E::read, 3, "", 0, "bytes hello"},
                                 {E::consume, 3, "", 2},
                                 {E::read, 3, "", 0, "bytes llo"},
                                 {E::fin, 3, " world"},
                                 {E::read, 3, "", 0, "bytes llo world"},
                                 {E::consume, 3, "", 9},
                                 {E::read, 3, "", 0, "end"},
                                 {E::release, 3, "", 0, "keep"},
                                 {E::batch_credit, 0, "", 0, "credit 0"}},
                                1,
                                false},
                    // Retired either way: closed after the release, or before it; a stream
                    // the server has closed is never asked to stop, read to its end or not.
                    StreamsCase{"closed_after_or_before_release",
                                100,
                                {{E::server_opens, 3},
                                 {E::fin, 3, "a"},
                                 {E::consume, 3, "", 1},
                                 {E::release, 3, "", 0, "keep"},
                                 {E::closed, 3},
                                 {E::server_opens, 7},
                                 {E::fin, 7, "b"},
                                 {E::closed, 7},
                                 {E::read, 7, "", 0, "bytes b"},
                                 {E::release, 7, "", 0, "keep"},
                                 {E::read, 7, "", 0, "failure: stream not open"},
                                 {E::batch_credit, 0, "", 0, "credit 0"}},
                                0,
                                false},
                    StreamsCase{"unfinished_stream_is_stopped_and_drops_later_bytes",
                                100,
                                {{E::server_opens, 3},
                                 {E::data, 3, "ab"},
                                 {E::consume, 3, "", 1},
                                 {E::release, 3, "", 0, "stop"},
                                 {E::fin, 3, "cd"},
                                 {E::read, 3, "", 0, "wait"},
                                 {E::reset, 3},
                                 {E::closed, 3},
                                 {E::read, 3, "", 0, "failure: stream not open"}},
                                0,
                                false},
                    StreamsCase{
                        "reset_after_bytes",
                        100,
                        {{E::server_opens, 3},
                         {E::data, 3, "ab"},
                         {E::reset, 3},
                         {E::read, 3, "", 0, "bytes ab"},
                         {E::consume, 3, "", 2},
                         {E::read, 3, "", 0, "failure: stream reset by the server with code 7"},
                         {E::release, 3, "", 0, "keep"}},
                        1,
                        false},
                    StreamsCase{"closed_without_an_end",
                                100,
                                {{E::server_opens, 3},
                                 {E::closed, 3},
                                 {E::read, 3, "", 0, "failure: stream closed"},
                                 {E::release, 3, "", 0, "keep"},
                                 {E::consume, 3, "", 1, "unknown"}},
                                0,
                                false},
                    // Our own stream is read like the others but is no server stream.
                    StreamsCase{"our_stream",
                                100,
                                {{E::we_open, 0},
                                 {E::data, 0, "ok\n"},
                                 {E::read, 0, "", 0, "bytes ok\n"},
                                 {E::accept, 0, "", 0, "none"},
                                 {E::closed, 0}},
                                0,
                                false},
                    // In a long run of messages credit goes back once 25 streams are retired.
                    StreamsCase{"credit_in_batches",
                                100,
                                {{E::messages, 0, "", 24},
                                 {E::batch_credit, 0, "", 0, "credit 0"},
                                 {E::credit_when_blocked, 0, "", 0, "credit 0"},
                                 {E::messages, 24, "", 1},
                                 {E::batch_credit, 0, "", 0, "credit 25"},
                                 {E::batch_credit, 0, "", 0, "credit 0"},
                                 {E::messages, 25, "", 30},
                                 {E::batch_credit, 0, "", 0, "credit 30"}},
                                0,
                                false},
                    // Less than a batch goes back once nothing waits to be accepted and the
                    // server has opened every stream it may.
                    StreamsCase{"credit_held_until_the_server_is_blocked",
                                2,
                                {{E::server_opens, 3},
                                 {E::server_opens, 7},
                                 {E::accept, 0, "", 0, "stream 3"},
                                 {E::fin, 3, "a"},
                                 {E::closed, 3},
                                 {E::consume, 3, "", 1},
                                 {E::release, 3, "", 0, "keep"},
                                 {E::batch_credit, 0, "", 0, "credit 0"},
                                 {E::credit_when_blocked, 0, "", 0, "credit 0"},
                                 {E::accept, 0, "", 0, "stream 7"},
                                 {E::release, 7, "", 0, "stop"},
                                 {E::credit_when_blocked, 0, "", 0, "credit 1"},
                                 {E::credit_when_blocked, 0, "", 0, "credit 0"},
                                 {E::server_opens, 11}},
                                2,
                                false},
                    // Released streams the server never closes hold the whole window: no
                    // credit, until one of them is closed.
                    StreamsCase{"window_full_of_released_streams",
                                2,
                                {{E::server_opens, 3},
                                 {E::server_opens, 7},
                                 {E::accept, 0, "", 0, "stream 3"},
                                 {E::release, 3, "", 0, "stop"},
                                 {E::accept, 0, "", 0, "stream 7"},
                                 {E::release, 7, "", 0, "stop"},
                                 {E::credit_when_blocked, 0, "", 0, "credit 0"},
                                 {E::reset, 3},
                                 {E::closed, 3},
                                 {E::credit_when_blocked, 0, "", 0, "credit 1"}},
                                1,
                                false}),
    [](const testing::TestParamInfo<StreamsCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tapewatch
