/*
 * Builds a random trading day and moves it on trade by trade. The constructor draws tickers, names
 * and opening figures, adds up the activity weights used to pick symbols, and then chooses the
 * after-hours movers from the finished rows. Later trades change prices and volumes, and the
 * percentages and ratios are recomputed from them. The draws share one generator, so adding,
 * removing or reordering any of them changes the market that a seed gives.
 */
#include "scanner-sim/market/market.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "scanner-sim/market/names.hpp"

namespace tapewatch::sim {

namespace {

constexpr double kMinutesPerSession = 390.0;
// One trade moves the market clock this far: at 300 trades a second, a market
// minute passes every 10 seconds, so volume per minute and relative volume drift slowly.
constexpr double kMinutesPerTrade = 1.0 / 3000.0;
constexpr std::size_t kAfterHoursMovers = 20;

// Divides by a power of ten, so that the result is the double nearest the decimal
// and prints short (32.41, not the 32.410000000000004 of multiplying by 0.01).
double round_to_parts(double value, double parts_per_unit) {
  return std::round(value * parts_per_unit) / parts_per_unit;
}

// Quotes in cents from a dollar up, in hundredths of a cent below.
double round_price(double price) {
  // The floor keeps prices above zero, which the divisions by a price rely on. 32.4146 becomes
  // 32.41, and 0.12346 becomes 0.1235.
  return std::max(0.0001, round_to_parts(price, price >= 1.0 ? 100.0 : 10000.0));
}

double percent_change(double now, double before) {
  return round_to_parts((now / before - 1.0) * 100.0, 100.0);
}

bool chance(std::mt19937_64& rng, unsigned percent) { return rng() % 100 < percent; }

}  // namespace

Market::Market(std::size_t symbol_count, std::uint64_t seed) : rng_(seed) {
  auto tickers = make_tickers(symbol_count, rng_);
  // Sized before the loop, because open_symbol() ends in refresh_derived_fields(), which looks up
  // the row and its profile by index.
  rows_.resize(symbol_count);
  profiles_.resize(symbol_count);
  cumulative_activity_.resize(symbol_count);
  double activity_total = 0.0;
  for (std::size_t i = 0; i < symbol_count; ++i) {
    SymbolRow& row = rows_[i];
    row.sym = std::move(tickers[i]);
    const std::size_t sector = rng_() % sector_names().size();
    if (!chance(rng_, 3)) row.name = make_company_name(sector, rng_);
    if (!chance(rng_, 5)) row.sector = std::string(sector_names()[sector]);
    // Must run before the activity sum, which reads the relative volume and average volume set
    // here; a row without relative volume counts as 1.0.
    open_symbol(i, row, profiles_[i]);
    // Busy names trade often: activity follows relative volume and size.
    activity_total += row.rvol.value_or(1.0) * std::sqrt(profiles_[i].average_daily_volume / 1e6);
    // A running total gives each symbol a stretch as wide as its weight: weights 2, 1 and 3 are
    // stored as 2, 3 and 6.
    cumulative_activity_[i] = activity_total;
  }
  pick_after_hours_movers();
}

void Market::open_symbol(std::size_t index, SymbolRow& row, Profile& profile) {
  std::normal_distribution<double> standard(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);

  // Prices spread over cents to hundreds of dollars, most between $2 and $200.
  profile.prev_close =
      round_price(std::clamp(std::exp(std::log(20.0) + 1.8 * standard(rng_)), 0.03, 950.0));
  double hotness = std::exp(0.8 * standard(rng_));
  if (chance(rng_, 2)) hotness *= 5.0 + 10.0 * unit(rng_);  // the day's runners
  profile.average_daily_volume =
      std::clamp(std::exp(std::log(1.5e6) + 1.3 * standard(rng_)), 2e4, 1.5e8);
  profile.shares_outstanding =
      std::clamp(std::exp(std::log(1.5e8) + 1.2 * standard(rng_)), 2e6, 1.6e10);
  // At a hotness of 4, a $3 stock gets 0.0015 * 2.5 * 2 = 0.0075 per trade, and a $50 stock 0.003.
  profile.volatility = 0.0015 * (profile.prev_close < 5.0 ? 2.5 : 1.0) * std::sqrt(hotness);
  // Aims at about $8,000 a trade: 200 shares at $40. The limits take over from $160 up (50 shares)
  // and from $1.60 down (5,000).
  profile.trade_size = std::clamp(8000.0 / profile.prev_close, 50.0, 5000.0);
  profile.has_chg = !chance(rng_, 1);
  profile.has_rvol = !chance(rng_, 3);
  profile.has_mcap = !chance(rng_, 10);

  double gap = 1.5 * standard(rng_);
  // Hot symbols gap a further 3 to 30 points, upwards in about 70 of 100 cases.
  if (hotness > 3.0) gap += (chance(rng_, 70) ? 1.0 : -1.0) * (3.0 + 27.0 * unit(rng_));
  const double open = round_price(profile.prev_close * (1.0 + gap / 100.0));
  if (!chance(rng_, 10)) row.gap = percent_change(open, profile.prev_close);

  // One draw stands in for 200 trades, since the spread of independent log steps grows with the
  // square root of their number.
  row.last = round_price(open * std::exp(profile.volatility * std::sqrt(200.0) * standard(rng_)));
  // Starting from the higher of open and last keeps the high from falling below either.
  row.hod = round_price(std::max(open, row.last) * (1.0 + 0.02 * unit(rng_)));
  row.hodc = static_cast<std::uint32_t>(rng_() % (2 + static_cast<std::uint64_t>(hotness * 3.0)));
  // The part of the day already passed, scaled by hotness: an average of 1,950,000 shares at
  // minute 45 and a hotness of 2 gives 450,000.
  const double volume =
      profile.average_daily_volume * (minutes_since_open_ / kMinutesPerSession) * hotness;
  row.vol = static_cast<std::int64_t>(volume);
  row.dvol = std::round(volume * (open + row.last) / 2.0);
  row.tc = std::max<std::int64_t>(1, static_cast<std::int64_t>(volume / profile.trade_size));
  if (!chance(rng_, 15)) {
    row.float_ = static_cast<std::int64_t>(profile.shares_outstanding * (0.4 + 0.55 * unit(rng_)));
  }
  // Comes last because it reads the price and volume set above.
  refresh_derived_fields(index);
}

// Call this after any change to a row's price or volume, or to the market clock. A field that the
// profile switches off is left untouched, so it stays empty. The divisions rely on
// minutes_since_open_, which starts at 45 and only grows.
void Market::refresh_derived_fields(std::size_t index) {
  SymbolRow& row = rows_[index];
  const Profile& profile = profiles_[index];
  if (profile.has_chg) row.chg = percent_change(row.last, profile.prev_close);
  const double expected_volume =
      profile.average_daily_volume * minutes_since_open_ / kMinutesPerSession;
  if (profile.has_rvol)
    row.rvol = round_to_parts(static_cast<double>(row.vol) / expected_volume, 100.0);
  if (profile.has_mcap) row.mcap = std::round(profile.shares_outstanding * row.last);
  row.vpm = static_cast<std::int64_t>(static_cast<double>(row.vol) / minutes_since_open_);
}

void Market::trade(std::size_t count, std::vector<std::size_t>& touched) {
  // Without rows there is no last total to read below.
  if (rows_.empty()) return;
  std::uniform_real_distribution<double> activity(0.0, cumulative_activity_.back());
  std::normal_distribution<double> standard(0.0, 1.0);
  for (std::size_t n = 0; n < count; ++n) {
    // Finds the first total above the draw: with totals 2, 3 and 6, a draw of 2.5 lands on index
    // 1.
    const auto found =
        std::upper_bound(cumulative_activity_.begin(), cumulative_activity_.end(), activity(rng_));
    // If rounding lets a draw reach the top total, the search returns end(); the clamp then picks
    // the last symbol.
    const auto index = std::min<std::size_t>(
        static_cast<std::size_t>(found - cumulative_activity_.begin()), rows_.size() - 1);
    SymbolRow& row = rows_[index];
    const Profile& profile = profiles_[index];

    row.last = round_price(row.last * std::exp(profile.volatility * standard(rng_)));
    if (row.last > row.hod) {
      row.hod = row.last;
      ++row.hodc;
    }
    // One print stands for a burst of a few trades.
    const std::int64_t trades = 1 + static_cast<std::int64_t>(rng_() % 8);
    const auto shares = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(profile.trade_size * static_cast<double>(trades) *
                                     std::exp(0.5 * standard(rng_))));
    row.vol += shares;
    row.tc += trades;
    row.dvol += std::round(static_cast<double>(shares) * row.last);
    // The cap stops the clock at the close, while volume can still grow.
    minutes_since_open_ = std::min(kMinutesPerSession, minutes_since_open_ + kMinutesPerTrade);
    refresh_derived_fields(index);
    // A symbol traded twice is listed twice, in trading order.
    touched.push_back(index);
  }
}

void Market::pick_after_hours_movers() {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Asking for no more movers than there are rows lets the loop below end, and with no rows it
  // avoids a modulo by zero.
  const std::size_t movers = std::min(kAfterHoursMovers, rows_.size());
  std::unordered_set<std::size_t> chosen;
  while (chosen.size() < movers) {
    const std::size_t index = rng_() % rows_.size();
    if (!chosen.insert(index).second) continue;
    const SymbolRow& row = rows_[index];
    AhRow gainer;
    gainer.sym = row.sym;
    gainer.name = row.name;
    gainer.prev = row.last;
    gainer.last = round_price(row.last * (1.03 + 0.42 * unit(rng_)));
    gainer.chg = percent_change(gainer.last, gainer.prev);
    gainer.vol = 5000 + static_cast<std::int64_t>(rng_() % 3'000'000);
    gainer.dvol = std::round(static_cast<double>(gainer.vol) * gainer.last);
    after_hours_.push_back(std::move(gainer));
  }
  std::stable_sort(after_hours_.begin(), after_hours_.end(),
                   [](const AhRow& a, const AhRow& b) { return a.chg > b.chg; });
}

void Market::advance_after_hours() {
  std::normal_distribution<double> drift(0.001, 0.015);
  for (AhRow& gainer : after_hours_) {
    // Only last moves; prev stays fixed as the base of chg, so a gainer can drift below it and
    // turn negative.
    gainer.last = round_price(gainer.last * std::exp(drift(rng_)));
    const auto shares = 100 + static_cast<std::int64_t>(rng_() % 20'000);
    gainer.vol += shares;
    gainer.dvol += std::round(static_cast<double>(shares) * gainer.last);
    gainer.chg = percent_change(gainer.last, gainer.prev);
  }
  // A stable sort keeps equal gainers from swapping places between lists.
  std::stable_sort(after_hours_.begin(), after_hours_.end(),
                   [](const AhRow& a, const AhRow& b) { return a.chg > b.chg; });
}

}  // namespace tapewatch::sim
