#pragma once

#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tapewatch::sim {

// The sectors the simulated market is split into.
std::span<const std::string_view> sector_names();

// `count` distinct tickers of 1 to 5 uppercase letters, mostly 3 and 4 long like
// listed stocks. Throws std::invalid_argument beyond what the letters allow.
std::vector<std::string> make_tickers(std::size_t count, std::mt19937_64& rng);

// A made-up company name that suits its sector, e.g. "Veltrix Therapeutics Inc.".
std::string make_company_name(std::size_t sector, std::mt19937_64& rng);

}  // namespace tapewatch::sim
