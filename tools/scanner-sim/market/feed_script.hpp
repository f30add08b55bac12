#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "scanner-sim/market/feed_options.hpp"
#include "scanner-sim/market/feed_schedule.hpp"
#include "scanner-sim/market/shared_market.hpp"

namespace tapewatch::sim {

// Where the feed script's messages go: one connection of one transport, which
// applies the faults that belong to that transport alone. Every awaitable that
// returns a bool says whether the feed goes on: false once the connection is
// over or one of its faults has ended it.
class FeedSink {
 public:
  virtual ~FeedSink() = default;

  // Before the snapshot: the faults set to 0 messages, and whatever the
  // transport sends ahead of the feed.
  virtual boost::asio::awaitable<bool> begin() = 0;
  // One feed message, carrying `rows` snapshot or update rows for the
  // transport's count of rows sent.
  virtual boost::asio::awaitable<bool> send(std::string text, std::size_t rows) = 0;
  // A ping of the transport's own, if it has one: after the snapshot and with
  // every ping message.
  virtual boost::asio::awaitable<bool> transport_ping() = 0;
  virtual boost::asio::awaitable<bool> sleep_until(FeedSchedule::Clock::time_point deadline) = 0;
  // After the last update of a flood: a normal close that gives `reason`.
  virtual boost::asio::awaitable<void> finish(std::string_view reason) = 0;
};

// The feed of one connection, watching the server's one market: the snapshot,
// then either updates back to back (a rate of 0: flood) or the after-hours list
// and the paced feed of FeedSchedule, until the sink stops it.
boost::asio::awaitable<void> run_feed_script(FeedSink& sink, const FeedOptions& options,
                                             SharedMarket& market);

// What the sessions of a server feed their connections from, whatever the
// transport: the synthetic market, or a recording played back.
class FeedSource {
 public:
  virtual ~FeedSource() = default;
  // The feed of one connection, until the sink stops it.
  virtual boost::asio::awaitable<void> run(FeedSink& sink) = 0;
};

// The synthetic market's feed: run_feed_script.
class SyntheticFeed final : public FeedSource {
 public:
  SyntheticFeed(const FeedOptions& options, SharedMarket& market)
      : options_(options), market_(market) {}

  boost::asio::awaitable<void> run(FeedSink& sink) override {
    return run_feed_script(sink, options_, market_);
  }

 private:
  const FeedOptions& options_;
  SharedMarket& market_;
};

}  // namespace tapewatch::sim
