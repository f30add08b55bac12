/*
 * Builds an in-memory market for benchmarks and times a callable against it. The rows come from
 * one generator with a fixed seed, so a given size yields the same draws on every run with the
 * same standard library. Those draws are taken in statement order, so adding, removing or moving
 * one changes the values that follow it.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace tapewatch::bench {

// A market of `symbols` rows with realistic spreads of prices, changes and volumes.
inline App realistic_app(std::size_t symbols) {
  App app{50};
  std::mt19937_64 rng{42};
  std::uniform_real_distribution<double> price(0.5, 900.0);
  std::normal_distribution<double> change(0.0, 4.0);
  std::uniform_int_distribution<std::int64_t> volume(0, 80'000'000);
  const char* sectors[] = {"Technology", "Energy", "Healthcare", "Financial Services",
                           "Communication Services", "Utilities"};
  for (std::size_t i = 0; i < symbols; ++i) {
    SymbolRow row;
    // The index makes each symbol distinct, so no two rows compete for one key.
    row.sym = "S" + std::to_string(i);
    row.name = "Company number " + std::to_string(i) + " Holdings Inc.";
    row.last = price(rng);
    row.chg = change(rng);
    row.vol = volume(rng);
    row.rvol = std::abs(change(rng)) / 2;
    row.gap = change(rng);
    row.hod = row.last * 1.01;
    row.hodc = static_cast<std::uint32_t>(rng() % 5);
    row.dvol = row.last * static_cast<double>(row.vol);
    row.sector = sectors[rng() % 6];
    row.tc = volume(rng) / 100;
    row.vpm = volume(rng) / 390;
    app.symbols.emplace(row.sym, std::move(row));
  }
  return app;
}

// Median of several timed runs, in seconds.
template <typename F>
double median_seconds(F&& f, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Puts only the middle element in place: index 2 for 5 runs, and also for 4, the upper of the
  // two middle times. `runs` must be at least 1, since an element is read regardless.
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[static_cast<std::size_t>(runs / 2)];
}

}  // namespace tapewatch::bench
