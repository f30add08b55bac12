#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "scanner-sim/market.hpp"

namespace tapewatch::sim {

// The feed's messages built straight from the market's rows, without copying them.
std::string snapshot_text(const Market& market);
std::string update_text(const Market& market, std::span<const std::size_t> indexes);
std::string afterhours_text(const Market& market);
std::string ping_text();

}  // namespace tapewatch::sim
