// How many message streams a QUIC connection holds: a stream the client is done
// with stays in ngtcp2 until the server finishes or resets it, so new stream
// credit waits for that. Against the simulator on loopback, with the client's
// connection driven step by step as the feed loop drives it.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "scanner-sim/simulator.hpp"
#include "support/test_pki.hpp"
#include "transport/quic_client.hpp"
#include "transport/quic_connection.hpp"
#include "transport/quic_resolve.hpp"
#include "wire/quic_framing.hpp"
#include "wire/quic_url.hpp"

namespace tapewatch {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEnough = 3 * QuicConnection::kOpenStreamLimit;

// What one connection saw, from the auth reply on.
struct Seen {
  std::size_t messages = 0;
  std::size_t most_open = 0;  // server streams ngtcp2 held at once
  std::optional<std::string> failure;
  Clock::duration failed_after{};
};

// Whole messages, one per stream, as the feed loop reads them, until the
// connection fails or `enough` have arrived.
asio::awaitable<void> consume(QuicConnection& connection, Seen& seen) {
  const auto begin = Clock::now();
  while (seen.messages < kEnough) {
    auto next = co_await connection.accept_uni_stream();
    seen.most_open = std::max(seen.most_open, connection.open_server_streams());
    if (auto* failure = std::get_if<QuicFailure>(&next)) {
      seen.failure = failure->text;
      seen.failed_after = Clock::now() - begin;
      co_return;
    }
    const std::int64_t stream = std::get<std::int64_t>(next);
    MessageFrame frame;
    while (frame.state() == MessageFrame::State::reading_length ||
           frame.state() == MessageFrame::State::reading_text) {
      const StreamChunk chunk = co_await connection.read(stream);
      if (chunk.ended || chunk.failure) break;
      connection.consume(stream, frame.push(chunk.bytes));
    }
    if (frame.state() == MessageFrame::State::complete) ++seen.messages;
    connection.release_uni_stream(stream);
    seen.most_open = std::max(seen.most_open, connection.open_server_streams());
  }
}

asio::awaitable<void> attempt(std::string url, std::string roots, bool stop_sending, Seen& seen) {
  const QuicTargetOrFailure target = co_await resolve_quic_url(url);
  auto opened = QuicConnection::open(co_await asio::this_coro::executor,
                                     std::get<QuicTarget>(target), roots, 1s);
  auto& connection = *std::get<std::unique_ptr<QuicConnection>>(opened);
  if (!stop_sending) connection.skip_stop_sending_for_tests();
  if (co_await connection.handshake()) co_return;
  auto bidi = co_await connection.open_bidi_stream();
  const std::int64_t auth = std::get<std::int64_t>(bidi);
  if (co_await connection.write_all(auth, auth_line(""))) co_return;
  auto reply = co_await quic_read_line(connection, auth);
  if (std::holds_alternative<QuicFailure>(reply)) co_return;
  co_await consume(connection, seen);
}

struct LimitCase {
  const char* name;
  bool server_finishes;  // each message stream ends with FIN
  bool stop_sending;     // the client asks the server to stop an unfinished stream
  bool stalls;           // the server runs out of streams it may open
};

class QuicStreamLimit : public testing::TestWithParam<LimitCase> {
 protected:
  test::TestPki pki_;
  test::CertFiles cert_ = pki_.issue("good");
};

// A server that ignores STOP_SENDING is stood in for by a client that never
// sends it: such a server never closes a stream it did not finish, so it gets
// no new credit, the client holds no more than the window, and the wait for
// the next stream ends after the idle timeout like any stall.
TEST_P(QuicStreamLimit, OpenStreamsStayWithinTheWindow) {
  sim::SimOptions options;
  options.symbols = 20;
  options.rows_per_second = 0;  // a flood that does not end
  options.tls = sim::TlsFiles{cert_.chain, cert_.key};
  options.quic.port = 0;
  options.quic.messages_without_fin = !GetParam().server_finishes;
  sim::Simulator simulator(options);

  asio::io_context io;
  Seen seen;
  asio::co_spawn(io, attempt(simulator.quic_url(), pki_.ca_pem(), GetParam().stop_sending, seen),
                 asio::detached);
  io.run_for(20s);

  EXPECT_LE(seen.most_open, QuicConnection::kOpenStreamLimit);
  if (GetParam().stalls) {
    EXPECT_EQ(seen.messages, QuicConnection::kOpenStreamLimit);
    EXPECT_EQ(seen.failure, "timed out waiting for the server to finish its streams");
    EXPECT_GE(seen.failed_after, 1s);
    EXPECT_LT(seen.failed_after, 5s);
  } else {
    EXPECT_EQ(seen.messages, kEnough) << seen.failure.value_or("");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuicStreamLimit,
    testing::Values(LimitCase{"finished_streams", true, true, false},
                    LimitCase{"unfinished_streams_stopped", false, true, false},
                    LimitCase{"unfinished_streams_never_closed", false, false, true}),
    [](const testing::TestParamInfo<LimitCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tapewatch
