#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "scanner-sim/market/feed_options.hpp"
#include "scanner-sim/market/market.hpp"

namespace tapewatch::sim {

// The one market of a server, which every connection of either transport
// watches: a client that reconnects, and two clients side by side, see the
// same numbers, and volumes only grow. It trades by the clock, as much as has
// come due whenever a paced connection asks for its update, or at once for a
// flood. Not thread-safe: the server touches it on its one thread only.
class SharedMarket {
 public:
  using Clock = std::chrono::steady_clock;

  // One feed message and the rows it carries.
  struct Message {
    std::string text;
    std::size_t rows = 0;
  };

  // One connection's view of the market: from its snapshot on, the rows that
  // changed since it last sent an update, one per trade as a connection that
  // keeps up gets them. One that falls several intervals behind gets each
  // changed row once instead, so that a stalled client costs a bounded amount.
  class Watcher {
   public:
    explicit Watcher(SharedMarket& market);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The whole market as it stands now.
    Message snapshot();
    // Trades what the clock owes at `now`, then the rows changed since this
    // watcher's last update: no rows, and no text, when none did.
    Message paced_update(Clock::time_point now);
    // Makes `trades` trades now: the update lists their rows in order, then
    // the rows that other connections traded since this one's last update.
    Message flood_update(std::size_t trades);
    // The after-hours gainers, moved on first when their clock is due.
    std::string after_hours(Clock::time_point now);

   private:
    friend class SharedMarket;
    void mark(std::size_t index);
    void conflate();
    void forget_pending();
    Message take_pending(std::vector<std::size_t> indexes);

    SharedMarket& market_;
    std::vector<std::size_t> pending_;  // the rows traded, in trading order
    bool conflated_ = false;            // pending_ then holds each row once
    std::vector<bool> marked_;          // while conflated: by row, whether pending_ holds it
  };

  SharedMarket(const FeedOptions& options, Clock::time_point start);
  SharedMarket(const SharedMarket&) = delete;
  SharedMarket& operator=(const SharedMarket&) = delete;

  const Market& market() const { return market_; }

 private:
  // Trades and tells every watcher but `except` (null: all) which rows changed.
  void trade(std::size_t count, const Watcher* except);
  void trade_due(Clock::time_point now);
  void move_after_hours(Clock::time_point now);

  const FeedOptions& options_;
  Market market_;
  const std::size_t backlog_limit_;  // pending trades a watcher holds before it conflates
  std::unordered_set<Watcher*> watchers_;
  std::vector<std::size_t> touched_;
  Clock::time_point traded_until_;
  double trades_owed_ = 0.0;  // fractions carry over, so that low rates average out right
  Clock::time_point next_after_hours_;
};

}  // namespace tapewatch::sim
