/*
 * Drives one QUIC client's connection from the answered auth line to its end. run() picks the
 * path, and each payload goes through send(), which numbers it in messages_ and then lets
 * after_message() apply a fault set for that number. A false result means the feed is over and
 * travels back up, so the callers stop without sending more. The market is this connection's own
 * copy, so trades made for one client do not show in another's rows.
 */
#include "scanner-sim/quic_feed.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "scanner-sim/feed_schedule.hpp"
#include "scanner-sim/market_messages.hpp"
#include "wire/quic_framing.hpp"

namespace tapewatch::sim {

namespace {

namespace asio = boost::asio;

constexpr std::uint64_t kAuthRefused = 1;
constexpr std::uint64_t kNoError = 0;

// GCC 12 miscompiles co_await inside conditions, so results go through locals.
class QuicFeed {
 public:
  // connection_ is declared first, so the other members can read through it; the parameter has
  // been moved from by then.
  explicit QuicFeed(std::shared_ptr<QuicConnection> connection)
      : connection_(std::move(connection)),
        options_(connection_->context().options),
        quic_(options_.quic),
        market_(connection_->context().initial_market) {}

  asio::awaitable<void> run(bool accepted) {
    if (!accepted) {
      // Closing ends retransmission in QUIC, so a refusal lost on the way would never arrive if
      // the close went first.
      const bool delivered = co_await connection_->wait_until_delivered();
      if (delivered) connection_->close(kAuthRefused, "invalid api key");
      co_return;
    }
    bool going = co_await after_message();  // a fault set to 0 messages
    for (const std::string& payload : quic_.scripted_streams) {
      if (!going) co_return;
      going = co_await send(payload);
    }
    if (!going) co_return;
    // Keep the connection open, quiet, until it ends.
    while (quic_.script_only && going) {
      // The hour is just the length of one sleep: the loop sleeps again until sleep_until()
      // reports false, so a script_only run never reaches the snapshot.
      going = co_await connection_->sleep_until(FeedSchedule::Clock::now() + std::chrono::hours(1));
    }
    if (!going) co_return;
    going = co_await send(frame_message(snapshot_text(market_)));
    if (!going) co_return;
    connection_->log().rows_sent += market_.rows().size();
    // A rate of 0 means no pacing at all: the flood carries updates alone, with no after-hours
    // lists, pings or markers.
    if (options_.rows_per_second <= 0.0) {
      co_await flood();
    } else {
      going = co_await send(frame_message(afterhours_text(market_)));
      if (going) co_await paced();
    }
  }

 private:
  asio::awaitable<void> paced() {
    FeedSchedule schedule(options_, FeedSchedule::Clock::now());
    bool going = true;
    while (going) {
      going = co_await connection_->sleep_until(schedule.next_due());
      if (!going) break;
      // One wake-up can find several things due, or no rows at all; they go out in a fixed order,
      // and a failed send skips the rest of the round.
      const auto due = schedule.take_due(FeedSchedule::Clock::now());
      if (due.update_rows > 0) {
        going = co_await send(frame_message(traded_update(due.update_rows)));
        if (going) connection_->log().rows_sent += due.update_rows;
      }
      if (going && due.afterhours) {
        market_.advance_after_hours();
        going = co_await send(frame_message(afterhours_text(market_)));
      }
      if (going && due.ping) going = co_await send(frame_message(ping_text()));
      if (going && due.marker)
        going = co_await send(frame_message(marker_text(std::chrono::system_clock::now())));
    }
  }

  // Updates back to back, each waiting only for room among the unsent streams.
  asio::awaitable<void> flood() {
    // A flood_count of 3 sends three updates and then closes; 0 never ends the loop, so only a
    // failed send or a fault stops it.
    for (std::uint64_t sent = 0; options_.flood_count == 0 || sent < options_.flood_count; ++sent) {
      const bool going =
          co_await send(frame_message(traded_update(options_.flood_rows_per_update)));
      if (!going) co_return;
      connection_->log().rows_sent += options_.flood_rows_per_update;
    }
    const bool delivered = co_await connection_->wait_until_delivered();
    if (delivered) connection_->close(kNoError, "flood complete");
  }

  std::string traded_update(std::size_t rows) {
    touched_.clear();
    market_.trade(rows, touched_);
    return update_text(market_, touched_);
  }

  // One stream with its FIN. Returns whether the feed goes on.
  asio::awaitable<bool> send(std::string payload) {
    // Counted before sending, so numbers start at 1: after two scripted streams the snapshot is
    // message 3, and a reset_message of 3 hits it.
    ++messages_;
    const bool reset = quic_.reset_message == messages_;
    const bool sent = co_await connection_->send_stream(std::move(payload), reset);
    if (!sent) co_return false;
    const bool going = co_await after_message();
    co_return going;
  }

  // Applies the count-based faults once `messages_` streams are acknowledged.
  asio::awaitable<bool> after_message() {
    const bool closing = quic_.close_after == messages_;
    const bool vanishing = quic_.vanish_after == messages_;
    const bool resetting = quic_.stateless_reset_after == messages_;
    if (!closing && !vanishing && !resetting) co_return true;
    // Waiting first makes the count hold on the client's side too: it has received those streams
    // before the connection goes.
    const bool delivered = co_await connection_->wait_until_delivered();
    if (!delivered) co_return false;
    // When several faults name the same count, a close wins over a stateless reset, and that over
    // vanishing.
    if (closing) {
      connection_->close(quic_.close_error_code, quic_.close_reason);
    } else if (resetting) {
      connection_->reset_statelessly();
    } else {
      connection_->vanish();
    }
    co_return false;
  }

  std::shared_ptr<QuicConnection> connection_;
  const SimOptions& options_;
  const QuicOptions& quic_;
  Market market_;
  std::vector<std::size_t> touched_;
  std::uint64_t messages_ = 0;  // streams opened, scripted ones included
};

}  // namespace

asio::awaitable<void> serve_quic_client(std::shared_ptr<QuicConnection> connection, bool accepted) {
  // The feed lives in this coroutine's frame, so awaiting run() here keeps it alive as long as
  // run() uses it.
  QuicFeed feed(std::move(connection));
  co_await feed.run(accepted);
}

}  // namespace tapewatch::sim
