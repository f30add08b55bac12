// The one market that every connection of a server watches: what each watcher
// is sent, read back by the client's decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "feed/message.hpp"
#include "scanner-sim/market/shared_market.hpp"
#include "support/decoded.hpp"

namespace tapewatch::sim {
namespace {

using namespace std::chrono_literals;
using test::decoded;
using Clock = SharedMarket::Clock;
using Rows = std::map<std::string, SymbolRow>;

constexpr std::size_t kSymbols = 40;

FeedOptions options() {
  FeedOptions options;
  options.symbols = kSymbols;
  options.seed = 3;
  options.rows_per_second = 1000;  // 100 trades an interval
  options.update_interval = 100ms;
  options.afterhours_interval = 1s;
  return options;
}

// What a client holds once it has applied `text`, a snapshot or an update.
void take_in(Rows& rows, const std::string& text) {
  const auto message = decoded(text);
  ASSERT_TRUE(message) << text.substr(0, 200);
  if (const auto* snapshot = std::get_if<Snapshot>(&*message)) {
    rows.clear();
    for (const SymbolRow& row : snapshot->symbols) rows[row.sym] = row;
  } else {
    for (const SymbolRow& row : std::get<Update>(*message).symbols) rows[row.sym] = row;
  }
}

Rows rows_of(const Market& market) {
  Rows rows;
  for (const SymbolRow& row : market.rows()) rows[row.sym] = row;
  return rows;
}

class SharedMarketTest : public testing::Test {
 protected:
  const FeedOptions options_ = options();
  const Clock::time_point start_ = Clock::now();
  SharedMarket market_{options_, start_};
};

TEST_F(SharedMarketTest, WatchersGetTheSameRowsWhoeverAskedForTheTrades) {
  SharedMarket::Watcher one(market_);
  SharedMarket::Watcher two(market_);
  EXPECT_EQ(one.snapshot().text, two.snapshot().text);

  const auto first = one.paced_update(start_ + 100ms);
  EXPECT_EQ(first.rows, 100U);  // the interval's trades, one row each
  // The same moment owes no more trades: the second gets the first's.
  const auto second = two.paced_update(start_ + 100ms);
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(second.rows, first.rows);
  EXPECT_EQ(one.paced_update(start_ + 100ms).rows, 0U);
  EXPECT_EQ(one.after_hours(start_ + 1s), two.after_hours(start_ + 1s));
}

// A connection that comes later, as after a reconnect, starts where the market
// stands: no volume or HOD count goes back.
TEST_F(SharedMarketTest, ALaterWatcherStartsFromTheTradedMarket) {
  Rows before;
  {
    SharedMarket::Watcher first(market_);
    take_in(before, first.snapshot().text);
    take_in(before, first.paced_update(start_ + 100ms).text);
    take_in(before, first.paced_update(start_ + 200ms).text);
  }
  EXPECT_EQ(before, rows_of(market_.market()));
  SharedMarket::Watcher later(market_);
  Rows after;
  take_in(after, later.snapshot().text);
  EXPECT_EQ(after, before);
  take_in(after, later.paced_update(start_ + 300ms).text);
  for (const auto& [sym, row] : before) {
    EXPECT_GE(after.at(sym).vol, row.vol) << sym;
    EXPECT_GE(after.at(sym).hodc, row.hodc) << sym;
  }
}

// A flood trades at once: its own trades first, then what others traded.
TEST_F(SharedMarketTest, FloodUpdatesCarryTheirOwnTradesThenTheOthers) {
  SharedMarket::Watcher one(market_);
  SharedMarket::Watcher two(market_);
  Rows seen_by_one;
  Rows seen_by_two;
  take_in(seen_by_one, one.snapshot().text);
  take_in(seen_by_two, two.snapshot().text);
  const auto own = one.flood_update(3);
  EXPECT_EQ(own.rows, 3U);
  take_in(seen_by_one, own.text);
  const auto both = two.flood_update(2);
  EXPECT_EQ(both.rows, 5U);
  take_in(seen_by_two, both.text);
  EXPECT_EQ(seen_by_two, rows_of(market_.market()));
  take_in(seen_by_one, one.flood_update(0).text);
  EXPECT_EQ(seen_by_one, seen_by_two);
}

// Nobody asked for a long while: the market trades at most two intervals'
// worth, rather than an hour's in one burst.
TEST_F(SharedMarketTest, AClockNobodyAskedStandsStill) {
  SharedMarket::Watcher one(market_);
  one.snapshot();
  EXPECT_EQ(one.paced_update(start_ + 1h).rows, 200U);
  EXPECT_EQ(one.paced_update(start_ + 1h + 100ms).rows, 100U);
}

// A watcher that falls far behind gets each changed row once, and still ends
// up with the market's rows.
TEST_F(SharedMarketTest, AWatcherFarBehindGetsEachChangedRowOnce) {
  SharedMarket::Watcher busy(market_);
  SharedMarket::Watcher behind(market_);
  Rows rows;
  take_in(rows, behind.snapshot().text);
  for (int n = 0; n < 50; ++n) busy.flood_update(10);
  const auto update = behind.flood_update(0);
  EXPECT_GT(update.rows, 0U);
  EXPECT_LE(update.rows, kSymbols);
  take_in(rows, update.text);
  EXPECT_EQ(rows, rows_of(market_.market()));
}

// The after-hours list moves on its own clock, not each time someone asks.
TEST_F(SharedMarketTest, AfterHoursMoveOncePerInterval) {
  SharedMarket::Watcher one(market_);
  const std::string opening = one.after_hours(start_);
  EXPECT_EQ(one.after_hours(start_ + 999ms), opening);
  const std::string moved = one.after_hours(start_ + 1s);
  EXPECT_NE(moved, opening);
  EXPECT_EQ(one.after_hours(start_ + 1500ms), moved);
}

}  // namespace
}  // namespace tapewatch::sim
