#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "feed/rows.hpp"

namespace tapewatch::sim {

// A synthetic trading day: every symbol's row as the scanner would show it, moved
// by random trades. The same seed gives the same market and the same trades, and
// a copy continues exactly like the original, so each session can take its own.
class Market {
 public:
  Market(std::size_t symbol_count, std::uint64_t seed);

  const std::vector<SymbolRow>& rows() const { return rows_; }

  // Runs `count` trades, each on one symbol picked by how active it is, and
  // appends the index of each traded symbol to `touched`.
  void trade(std::size_t count, std::vector<std::size_t>& touched);

  // The after-hours gainers, best first; advance_after_hours moves their prices.
  const std::vector<AhRow>& after_hours() const { return after_hours_; }
  void advance_after_hours();

 private:
  // What a symbol's row is computed from; the row holds only what the feed shows.
  struct Profile {
    double prev_close = 0.0;
    double average_daily_volume = 0.0;
    double shares_outstanding = 0.0;
    double volatility = 0.0;  // of the log price per trade
    double trade_size = 0.0;  // average shares per trade
    bool has_chg = true;
    bool has_rvol = true;
    bool has_mcap = true;
  };

  void open_symbol(std::size_t index, SymbolRow& row, Profile& profile);
  void refresh_derived_fields(std::size_t index);
  void pick_after_hours_movers();

  std::mt19937_64 rng_;
  std::vector<SymbolRow> rows_;
  std::vector<Profile> profiles_;
  std::vector<double> cumulative_activity_;  // for picking symbols by activity
  std::vector<AhRow> after_hours_;
  double minutes_since_open_ = 45.0;
};

}  // namespace tapewatch::sim
