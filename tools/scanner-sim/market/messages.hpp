#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "scanner-sim/market/market.hpp"

namespace tapewatch::sim {

// The feed's messages built straight from the market's rows, without copying them.
std::string snapshot_text(const Market& market);
std::string update_text(const Market& market, std::span<const std::size_t> indexes);
std::string afterhours_text(const Market& market);
std::string ping_text();

// The latency marker: an update of one made-up symbol, ZZMARK (real tickers
// have at most 5 letters), whose HOD count is the wall-clock time it was built,
// in milliseconds modulo 1,000,000. Whoever watches a client's screen can tell
// from it how long the feed took to show it, without sharing a clock with us.
inline constexpr std::string_view kMarkerSymbol = "ZZMARK";
inline constexpr std::uint32_t kMarkerStampModulus = 1'000'000;
std::uint32_t marker_stamp(std::chrono::system_clock::time_point when);
std::string marker_text(std::chrono::system_clock::time_point built);

}  // namespace tapewatch::sim
