// The feed texts built from the synthetic market, read back by the client's decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <variant>
#include <vector>

#include "feed/message.hpp"
#include "scanner-sim/market/market.hpp"
#include "scanner-sim/market/messages.hpp"
#include "support/decoded.hpp"

namespace tapewatch::sim {
namespace {

using test::decoded;

TEST(SimMarketMessages, DecodeToTheMarketsOwnRows) {
  Market market(50, 2);
  std::vector<std::size_t> touched;
  market.trade(7, touched);

  EXPECT_EQ(decoded(snapshot_text(market)), WsMessage(Snapshot{market.rows()}));
  Update update;
  for (auto index : touched) update.symbols.push_back(market.rows()[index]);
  EXPECT_EQ(decoded(update_text(market, touched)), WsMessage(update));
  EXPECT_EQ(decoded(afterhours_text(market)), WsMessage(AfterHoursGainers{market.after_hours()}));
  EXPECT_EQ(decoded(ping_text()), WsMessage(Ping{}));
}

// The marker's HOD count is the wall clock in milliseconds modulo 1,000,000, so
// a watcher subtracts it from its own clock; it wraps every 1,000 seconds.
TEST(SimMarketMessages, MarkerIsOnePricedRowStampedWithTheTimeItWasBuilt) {
  const std::chrono::system_clock::time_point built{std::chrono::milliseconds(1'700'000'123'456)};
  const auto message = decoded(marker_text(built));
  ASSERT_TRUE(message);
  const auto* update = std::get_if<Update>(&*message);
  ASSERT_NE(update, nullptr);
  ASSERT_EQ(update->symbols.size(), 1U);
  const SymbolRow& row = update->symbols[0];
  EXPECT_EQ(row.sym, kMarkerSymbol);
  EXPECT_GT(row.last, 0.0);  // the views leave out unpriced rows
  EXPECT_EQ(row.hodc, 123'456U);
  EXPECT_EQ(marker_stamp(built + std::chrono::milliseconds(876'544)), 0U);
}

}  // namespace
}  // namespace tapewatch::sim
