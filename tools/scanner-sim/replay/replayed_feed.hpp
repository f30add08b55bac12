#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "scanner-sim/market/feed_script.hpp"
#include "scanner-sim/replay/replayed_market.hpp"

namespace tapewatch::sim {

// Feeds every connection from a replayed recording: the state when it
// connects, then the recorded texts as they come due, with pings on the
// server's own clock.
class ReplayedFeed final : public FeedSource {
 public:
  ReplayedFeed(std::chrono::milliseconds ping_interval, std::unique_ptr<ReplayedMarket> market)
      : ping_interval_(ping_interval), market_(std::move(market)) {}

  boost::asio::awaitable<void> run(FeedSink& sink) override;

 private:
  const std::chrono::milliseconds ping_interval_;
  const std::unique_ptr<ReplayedMarket> market_;
};

}  // namespace tapewatch::sim
