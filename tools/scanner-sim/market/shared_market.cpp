/*
 * Runs one market for all its watchers and remembers for each which rows changed since its last
 * message. A trade marks its rows in the registered watchers; a watcher's next update writes its
 * marked rows and clears them. Paced updates first make the trades that elapsed time has brought
 * due, while flood updates trade at once.
 */
#include "scanner-sim/market/shared_market.hpp"

#include <algorithm>
#include <utility>

#include "scanner-sim/market/feed_schedule.hpp"
#include "scanner-sim/market/messages.hpp"

namespace tapewatch::sim {

namespace {

// Four intervals' trades (or flood updates) on top of one row each.
std::size_t backlog_limit(const FeedOptions& options) {
  // At 3,000 rows a second and 100 ms, with 1,000 symbols and 50 flood rows, the limit is 1000 + 4
  // * (300 + 50) = 2400.
  const double per_interval =
      options.rows_per_second * std::chrono::duration<double>(options.update_interval).count();
  return options.symbols +
         4 * (static_cast<std::size_t>(per_interval) + options.flood_rows_per_update);
}

}  // namespace

SharedMarket::SharedMarket(const FeedOptions& options, Clock::time_point start)
    : options_(options),
      market_(options.symbols, options.seed),
      backlog_limit_(backlog_limit(options)),
      traded_until_(start),
      next_after_hours_(start + options.afterhours_interval) {}

void SharedMarket::trade(std::size_t count, const Watcher* except) {
  touched_.clear();
  market_.trade(count, touched_);
  for (Watcher* watcher : watchers_) {
    if (watcher == except) continue;
    for (const std::size_t index : touched_) watcher->mark(index);
  }
}

// Nobody asks while no connection is paced: the clock then stands still
// instead of owing a burst, as a schedule skips the slots it missed.
void SharedMarket::trade_due(Clock::time_point now) {
  if (now <= traded_until_) return;
  const auto longest = 2 * options_.update_interval;
  // With a 100 ms interval, a gap of 5 seconds counts as 200 ms; the rest is dropped, as
  // traded_until_ still moves to now.
  const auto elapsed = std::min<Clock::duration>(now - traded_until_, longest);
  traded_until_ = now;
  trades_owed_ += options_.rows_per_second * std::chrono::duration<double>(elapsed).count();
  // At 25 rows a second and 100 ms, 2.5 trades are owed: 2 are made and 0.5 stays, so the next
  // interval makes 3.
  const auto count = static_cast<std::size_t>(trades_owed_);
  trades_owed_ -= static_cast<double>(count);
  if (count > 0) trade(count, nullptr);
}

void SharedMarket::move_after_hours(Clock::time_point now) {
  if (now < next_after_hours_) return;
  market_.advance_after_hours();
  next_after_hours_ = next_slot(next_after_hours_, options_.afterhours_interval, now);
}

SharedMarket::Watcher::Watcher(SharedMarket& market)
    : market_(market), marked_(market.market_.rows().size(), false) {
  // The market holds this address until the destructor removes it, so the market must outlive its
  // watchers.
  market_.watchers_.insert(this);
}

SharedMarket::Watcher::~Watcher() { market_.watchers_.erase(this); }

void SharedMarket::Watcher::mark(std::size_t index) {
  // Once conflated, pending_ holds at most one entry per symbol, which the limit always has room
  // for.
  if (!conflated_ && pending_.size() >= market_.backlog_limit_) conflate();
  if (!conflated_) {
    pending_.push_back(index);
  } else if (!marked_[index]) {
    marked_[index] = true;
    pending_.push_back(index);
  }
}

void SharedMarket::Watcher::conflate() {
  conflated_ = true;
  // Keeps the first mention of each row: 3, 5, 3, 7 becomes 3, 5, 7.
  std::erase_if(pending_, [this](std::size_t index) {
    if (marked_[index]) return true;
    marked_[index] = true;
    return false;
  });
}

SharedMarket::Message SharedMarket::Watcher::take_pending(std::vector<std::size_t> indexes) {
  indexes.insert(indexes.end(), pending_.begin(), pending_.end());
  forget_pending();
  if (indexes.empty()) return {};
  return {update_text(market_.market_, indexes), indexes.size()};
}

void SharedMarket::Watcher::forget_pending() {
  if (conflated_) {
    // Only rows in pending_ can be marked, so this must run before the clear.
    for (const std::size_t index : pending_) marked_[index] = false;
    conflated_ = false;
  }
  pending_.clear();
}

SharedMarket::Message SharedMarket::Watcher::snapshot() {
  // The snapshot already shows these changes, so the next update need not repeat them.
  forget_pending();
  return {snapshot_text(market_.market_), market_.market_.rows().size()};
}

SharedMarket::Message SharedMarket::Watcher::paced_update(Clock::time_point now) {
  market_.trade_due(now);
  return take_pending({});
}

SharedMarket::Message SharedMarket::Watcher::flood_update(std::size_t trades) {
  // Leaving this watcher out keeps its own trades from being listed twice, as touched_ is passed
  // on below.
  market_.trade(trades, this);
  return take_pending(market_.touched_);
}

std::string SharedMarket::Watcher::after_hours(Clock::time_point now) {
  market_.move_after_hours(now);
  return afterhours_text(market_.market_);
}

}  // namespace tapewatch::sim
