// The synthetic market: its symbols, its figures and its trades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scanner-sim/market/market.hpp"

namespace tapewatch::sim {
namespace {

// One to five letters, A to Z only.
bool is_ticker(const std::string& sym) {
  return !sym.empty() && sym.size() <= 5 &&
         std::all_of(sym.begin(), sym.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

TEST(SimMarket, TickersAreUniqueShortUppercaseWords) {
  const Market market(2000, 1);
  std::set<std::string> seen;
  for (const auto& row : market.rows()) {
    EXPECT_TRUE(is_ticker(row.sym)) << row.sym;
    // The insert reports false for a symbol already in the set, which names the repeated one; the
    // size check below could only say that there was one.
    EXPECT_TRUE(seen.insert(row.sym).second) << "repeated " << row.sym;
  }
  EXPECT_EQ(seen.size(), 2000U);
}

TEST(SimMarket, LooksLikeAWholeMarket) {
  const Market market(2000, 1);
  const auto& rows = market.rows();
  std::set<std::string> sectors;
  // Start values outside the expected range, so that the first row replaces both.
  double lowest = 1e9;
  double highest = 0.0;
  for (const auto& row : rows) {
    if (row.sector) sectors.insert(row.sector->str());
    lowest = std::min(lowest, row.last);
    highest = std::max(highest, row.last);
    EXPECT_GT(row.last, 0.0) << row.sym;
    EXPECT_GE(row.hod, row.last) << row.sym;
    EXPECT_GT(row.vol, 0) << row.sym;
    EXPECT_GT(row.dvol, 0.0) << row.sym;
  }
  EXPECT_GE(sectors.size(), 10U);
  EXPECT_LT(lowest, 1.0);
  EXPECT_GT(highest, 100.0);
  // Each optional field is missing somewhere and present on most rows.
  const auto count = [&rows](auto present) {
    return std::count_if(rows.begin(), rows.end(), present);
  };
  // The number of rows that carry each optional field, paired with its name for the failure
  // message.
  const std::vector<std::pair<const char*, long>> present{
      {"name", count([](const SymbolRow& r) { return r.name.has_value(); })},
      {"chg", count([](const SymbolRow& r) { return r.chg.has_value(); })},
      {"rvol", count([](const SymbolRow& r) { return r.rvol.has_value(); })},
      {"float", count([](const SymbolRow& r) { return r.float_.has_value(); })},
      {"gap", count([](const SymbolRow& r) { return r.gap.has_value(); })},
      {"mcap", count([](const SymbolRow& r) { return r.mcap.has_value(); })},
      {"sector", count([](const SymbolRow& r) { return r.sector.has_value(); })}};
  for (const auto& [field, rows_with_it] : present) {
    // Out of 2000 rows a field must be on more than three quarters but not on all, so that code
    // reading this market meets both the present and the missing case.
    EXPECT_LT(rows_with_it, 2000) << field;
    EXPECT_GT(rows_with_it, 1500) << field;
  }
}

// Compares every row before and after each of 200 rounds of 30 trades. The running figures may
// only grow or stay, while the last price is free to fall as long as the day's high stays at or
// above it.
TEST(SimMarket, TradesKeepTheDaysRunningFiguresConsistent) {
  Market market(300, 5);
  std::vector<std::size_t> touched;
  std::uint32_t new_highs = 0;
  for (int round = 0; round < 200; ++round) {
    // A copy, not a reference: the trades change the market's rows in place, and a reference would
    // compare them with themselves.
    const auto before = market.rows();
    // Emptied each round, so that the size check speaks of this round's trades alone.
    touched.clear();
    market.trade(30, touched);
    ASSERT_EQ(touched.size(), 30U);
    for (std::size_t i = 0; i < before.size(); ++i) {
      const SymbolRow& was = before[i];
      // Matched by index, which relies on trading to leave the order of the rows alone.
      const SymbolRow& now = market.rows()[i];
      EXPECT_GE(now.hod, now.last) << now.sym;
      EXPECT_GE(now.hod, was.hod) << now.sym;
      // Holds in both directions: no high without a count and no count without a high. A price
      // that only equals the old high is therefore not counted.
      EXPECT_EQ(now.hodc > was.hodc, now.hod > was.hod)
          << now.sym << ": a new high is counted exactly when made";
      EXPECT_GE(now.vol, was.vol);
      EXPECT_GE(now.tc, was.tc);
      EXPECT_GE(now.dvol, was.dvol);
      new_highs += now.hodc - was.hodc;
    }
  }
  // Without a single new high in all the rounds the check above would have held for want of cases.
  EXPECT_GT(new_highs, 0U);
}

TEST(SimMarket, SameSeedSameMarketAndTradesAndCopiesContinueAlike) {
  Market first(500, 9);
  Market second(500, 9);
  EXPECT_EQ(first.rows(), second.rows());
  EXPECT_NE(first.rows(), Market(500, 10).rows());

  // The copy must carry all that decides future trades, not just the rows, or the two would part
  // ways in the calls below.
  Market copy = first;
  std::vector<std::size_t> touched_first;
  std::vector<std::size_t> touched_copy;
  first.trade(1000, touched_first);
  copy.trade(1000, touched_copy);
  first.advance_after_hours();
  copy.advance_after_hours();
  EXPECT_EQ(touched_first, touched_copy);
  EXPECT_EQ(first.rows(), copy.rows());
  EXPECT_EQ(first.after_hours(), copy.after_hours());
  // The second market began equal to the first and was never traded, so this shows that the trades
  // changed something and the equalities above are not between idle markets.
  EXPECT_NE(first.rows(), second.rows());
}

TEST(SimMarket, AfterHoursGainersAreMarketSymbolsBestFirst) {
  Market market(400, 3);
  std::set<std::string> symbols;
  for (const auto& row : market.rows()) symbols.insert(row.sym);
  for (int round = 0; round < 5; ++round) {
    // The list is checked before each advance, so the first round covers the one the market starts
    // with.
    const auto& gainers = market.after_hours();
    ASSERT_FALSE(gainers.empty());
    for (std::size_t i = 0; i < gainers.size(); ++i) {
      EXPECT_TRUE(symbols.count(gainers[i].sym)) << gainers[i].sym;
      // The change is a percentage over the previous price: from 10.00 to 11.00 it is 10. The
      // tolerance leaves room for rounded figures.
      EXPECT_NEAR(gainers[i].chg, (gainers[i].last / gainers[i].prev - 1.0) * 100.0, 0.01);
      // The first entry has no predecessor. Equal changes may stand next to each other in either
      // order.
      if (i > 0) {
        EXPECT_GE(gainers[i - 1].chg, gainers[i].chg);
      }
    }
    market.advance_after_hours();
  }
}

}  // namespace
}  // namespace tapewatch::sim
