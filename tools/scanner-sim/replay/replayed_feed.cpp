/*
 * Runs one connection's side of a replay: it sends the current state, then wakes for whichever
 * comes first, the next recorded message or the next ping. The market is shared by the
 * connections, while the watcher holds what this one has yet to send.
 */
#include "scanner-sim/replay/replayed_feed.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "scanner-sim/market/feed_schedule.hpp"
#include "scanner-sim/market/messages.hpp"

namespace tapewatch::sim {

namespace {

using Clock = ReplayedMarket::Clock;

// GCC 12 miscompiles co_await inside conditions, so results go through locals.
boost::asio::awaitable<bool> send_all(FeedSink& sink,
                                      std::vector<ReplayedMarket::Message> messages) {
  // The vector is taken by value so that it outlives each suspension; the first failed send drops
  // the rest.
  for (auto& message : messages) {
    const bool going = co_await sink.send(std::move(message.text), message.rows);
    if (!going) co_return false;
  }
  co_return true;
}

}  // namespace

boost::asio::awaitable<void> ReplayedFeed::run(FeedSink& sink) {
  bool going = co_await sink.begin();
  if (!going) co_return;
  ReplayedMarket::Watcher watcher(*market_);
  const auto start = Clock::now();
  going = co_await send_all(sink, watcher.start(start));
  if (!going) co_return;
  going = co_await sink.transport_ping();
  auto next_ping = start + ping_interval_;
  while (going) {
    // Once a recording played once is over, next_due() is the maximum time, so pings alone keep
    // waking the loop.
    going = co_await sink.sleep_until(std::min(market_->next_due(), next_ping));
    if (!going) break;
    const auto now = Clock::now();
    going = co_await send_all(sink, watcher.take(now));
    if (going && now >= next_ping) {
      next_ping = next_slot(next_ping, ping_interval_, now);
      going = co_await sink.send(ping_text(), 0);
      if (going) going = co_await sink.transport_ping();
    }
  }
}

}  // namespace tapewatch::sim
