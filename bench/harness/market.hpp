#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "feed/rows.hpp"
#include "state/app.hpp"

namespace tapewatch::bench {

// Rows shaped like a live scanner's: short symbols, company names, every optional
// field present on most rows, values across realistic ranges.
inline std::vector<SymbolRow> realistic_rows(std::size_t count, std::uint64_t seed = 42) {
  static constexpr std::array<const char*, 8> kSectors{
      "Technology",        "Healthcare",  "Financial Services", "Energy",
      "Consumer Cyclical", "Industrials", "Utilities",          "Real Estate"};
  std::mt19937_64 rng{seed};
  std::uniform_real_distribution<double> price(0.5, 900.0);
  std::normal_distribution<double> change(0.0, 4.0);
  std::uniform_int_distribution<std::int64_t> volume(0, 80'000'000);
  std::vector<SymbolRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    SymbolRow row;
    std::string sym;
    for (std::size_t n = i; sym.size() < 4 || n > 0; n /= 26)
      sym.push_back(static_cast<char>('A' + n % 26));
    row.sym = std::move(sym);
    if (rng() % 10 != 0) row.name = row.sym + " Holdings Corporation";
    row.last = price(rng);
    if (rng() % 20 != 0) row.chg = change(rng);
    row.vol = volume(rng);
    row.rvol = std::abs(change(rng));
    row.float_ = volume(rng) * 10;
    if (rng() % 5 != 0) row.gap = change(rng);
    row.hod = row.last * 1.02;
    row.hodc = static_cast<std::uint32_t>(rng() % 12);
    row.dvol = row.last * static_cast<double>(row.vol);
    row.mcap = row.dvol * 40.0;
    row.sector = kSectors[rng() % kSectors.size()];
    row.tc = volume(rng) / 100;
    row.vpm = volume(rng) / 390;
    rows.push_back(std::move(row));
  }
  return rows;
}

// An App holding `symbols` realistic rows, as after a snapshot.
inline App realistic_app(std::size_t symbols) {
  App app{50};
  std::vector<SymbolRow> rows = realistic_rows(symbols);
  app.symbols.reserve(rows.size());
  for (SymbolRow& row : rows) app.symbols.insert_or_assign(std::move(row));
  return app;
}

// The middle value (the upper one of an even count).
inline double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The CPU time one call of `f` takes on this thread, in seconds: unlike the
// clock on the wall, it leaves out the time other programs of a shared machine
// had the core.
template <typename F>
double thread_cpu_seconds(F&& f) {
  timespec start{}, end{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  f();
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// Median of several timed runs, in seconds.
template <typename F>
double median_seconds(F&& f, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(std::move(times));
}

}  // namespace tapewatch::bench
