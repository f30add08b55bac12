/*
 * Plays the synthetic feed to one sink: begin, snapshot, transport ping, then either a flood or a
 * paced stream until the sink reports false or a flood reaches its count. The script owns its
 * market and changes it as it goes, so each text reflects the trades before it. The second
 * argument of send() is the number of market rows in the text, 0 for other messages.
 */
#include "scanner-sim/feed_script.hpp"

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "scanner-sim/market_messages.hpp"

namespace tapewatch::sim {

namespace {

namespace asio = boost::asio;
using Clock = FeedSchedule::Clock;

// GCC 12 miscompiles co_await inside conditions, so results go through locals.
class FeedScript {
 public:
  FeedScript(FeedSink& sink, const SimOptions& options, Market market)
      : sink_(sink), options_(options), market_(std::move(market)) {}

  asio::awaitable<void> run() {
    bool going = co_await sink_.begin();
    if (!going) co_return;
    going = co_await sink_.send(snapshot_text(market_), market_.rows().size());
    if (!going) co_return;
    going = co_await sink_.transport_ping();
    if (!going) co_return;
    if (options_.rows_per_second <= 0.0) {
      co_await flood();
    } else {
      going = co_await sink_.send(afterhours_text(market_), 0);
      if (going) co_await paced();
    }
  }

 private:
  // Updates at the configured rate, batched per interval, with after-hours
  // lists, pings and markers on their own clocks.
  asio::awaitable<void> paced() {
    // Created here so that its clocks start after the snapshot and the first after-hours list have
    // been sent.
    FeedSchedule schedule(options_, Clock::now());
    bool going = true;
    while (going) {
      going = co_await sink_.sleep_until(schedule.next_due());
      if (!going) break;
      // The time is read again after the sleep, so a late wake-up is judged by the real time.
      const auto due = schedule.take_due(Clock::now());
      if (due.update_rows > 0) {
        going = co_await sink_.send(traded_update(due.update_rows), due.update_rows);
      }
      if (going && due.afterhours) {
        // Advance first, or the list would repeat the previous state.
        market_.advance_after_hours();
        going = co_await sink_.send(afterhours_text(market_), 0);
      }
      if (going && due.ping) going = co_await sink_.send(ping_text(), 0);
      if (going && due.ping) going = co_await sink_.transport_ping();
      if (going && due.marker) {
        // Wall-clock time, unlike the steady clock that paces the loop, since a client compares it
        // with its own.
        going = co_await sink_.send(marker_text(std::chrono::system_clock::now()), 0);
      }
    }
  }

  // Updates back to back, each waiting only for the transport to take it.
  asio::awaitable<void> flood() {
    const std::size_t rows = options_.flood_rows_per_update;
    // With a count of 3, sent runs through 0, 1 and 2, then finish() follows; a failed send skips
    // finish().
    for (std::uint64_t sent = 0; options_.flood_count == 0 || sent < options_.flood_count; ++sent) {
      const bool going = co_await sink_.send(traded_update(rows), rows);
      if (!going) co_return;
    }
    co_await sink_.finish("flood complete");
  }

  std::string traded_update(std::size_t rows) {
    // Emptied first, so an update does not carry over rows from the previous batch.
    touched_.clear();
    market_.trade(rows, touched_);
    return update_text(market_, touched_);
  }

  FeedSink& sink_;
  const SimOptions& options_;
  Market market_;
  std::vector<std::size_t> touched_;
};

}  // namespace

// The sink and options are held by reference and must outlive the awaitable; the market is moved
// in.
asio::awaitable<void> run_feed_script(FeedSink& sink, const SimOptions& options, Market market) {
  FeedScript script(sink, options, std::move(market));
  co_await script.run();
}

}  // namespace tapewatch::sim
