#include "scanner-sim/market/feed_script.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

#include "scanner-sim/market/messages.hpp"

namespace tapewatch::sim {

namespace {

namespace asio = boost::asio;
using Clock = FeedSchedule::Clock;

// GCC 12 miscompiles co_await inside conditions, so results go through locals.
class FeedScript {
 public:
  FeedScript(FeedSink& sink, const FeedOptions& options, SharedMarket& market)
      : sink_(sink), options_(options), watcher_(market) {}

  asio::awaitable<void> run() {
    bool going = co_await sink_.begin();
    if (!going) co_return;
    auto snapshot = watcher_.snapshot();
    going = co_await sink_.send(std::move(snapshot.text), snapshot.rows);
    if (!going) co_return;
    going = co_await sink_.transport_ping();
    if (!going) co_return;
    if (options_.rows_per_second <= 0.0) {
      co_await flood();
    } else {
      going = co_await sink_.send(watcher_.after_hours(Clock::now()), 0);
      if (going) co_await paced();
    }
  }

 private:
  // Updates at the configured rate, batched per interval, with after-hours
  // lists, pings and markers on their own clocks. An update carries what
  // changed in the market since the last one, whoever traded it.
  asio::awaitable<void> paced() {
    FeedSchedule schedule(options_, Clock::now());
    bool going = true;
    while (going) {
      going = co_await sink_.sleep_until(schedule.next_due());
      if (!going) break;
      const auto now = Clock::now();
      const auto due = schedule.take_due(now);
      if (due.update) {
        auto update = watcher_.paced_update(now);
        if (update.rows > 0) going = co_await sink_.send(std::move(update.text), update.rows);
      }
      if (going && due.afterhours) going = co_await sink_.send(watcher_.after_hours(now), 0);
      if (going && due.ping) going = co_await sink_.send(ping_text(), 0);
      if (going && due.ping) going = co_await sink_.transport_ping();
      if (going && due.marker) {
        going = co_await sink_.send(marker_text(std::chrono::system_clock::now()), 0);
      }
    }
  }

  // Updates back to back, each waiting only for the transport to take it.
  asio::awaitable<void> flood() {
    const std::size_t rows = options_.flood_rows_per_update;
    for (std::uint64_t sent = 0; options_.flood_count == 0 || sent < options_.flood_count; ++sent) {
      auto update = watcher_.flood_update(rows);
      const bool going = co_await sink_.send(std::move(update.text), update.rows);
      if (!going) co_return;
    }
    co_await sink_.finish("flood complete");
  }

  FeedSink& sink_;
  const FeedOptions& options_;
  SharedMarket::Watcher watcher_;
};

}  // namespace

asio::awaitable<void> run_feed_script(FeedSink& sink, const FeedOptions& options,
                                      SharedMarket& market) {
  FeedScript script(sink, options, market);
  co_await script.run();
}

}  // namespace tapewatch::sim
