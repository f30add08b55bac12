#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tapewatch::ui {

// Table-cell texts of numbers: the text of the matching rule in format.hpp when it
// is at most `field` characters, else a shorter form of the same value that fits.
// A value with no form that fits shows as `field` '#' characters, never as a
// number cut short. The summary panel has room and keeps the plain rules.

// Fewer decimals, rounded: 12345.67 reads 12345.7, 123456.78 reads 123457.
std::string fit_price(double x, std::size_t field);
// Fewer decimals, rounded: +1234.5% reads +1235%.
std::string fit_pct(double p, std::size_t field);
// Fewer decimals, rounded: 1234.5x reads 1235x (ties to even).
std::string fit_rvol(double r, std::size_t field);
// Millions that do not fit read in billions: 1 decimal, then none.
std::string fit_volume(std::int64_t v, std::size_t field);
// Millions of dollars that do not fit read in billions: "$5.2B", then "$12345B".
std::string fit_dollars(double d, std::size_t field);
// A plain count that does not fit reads as a share count does: "1.2M", "4.3B".
std::string fit_count(std::uint32_t n, std::size_t field);

}  // namespace tapewatch::ui
