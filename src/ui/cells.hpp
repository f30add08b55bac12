#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "feed/rows.hpp"
#include "term/widgets.hpp"

namespace tapewatch::ui {

// Column widths of the two table layouts (one blank column between neighbours).
inline constexpr std::array<std::uint16_t, 10> kRegularWidths{7, 8, 8, 8, 7, 8, 8, 7, 8, 7};
inline constexpr std::array<std::uint16_t, 6> kAfterHoursWidths{7, 8, 8, 8, 8, 8};

// Header texts, each exactly as wide as its column.
extern const std::array<term::Span, 10> kRegularHeader;
extern const std::array<term::Span, 6> kAfterHoursHeader;

// The value of each cell of one row, with its style: a number in its shortest
// form that fits `fields[i]` characters (fit.hpp; a field wide enough for every
// value, kAnyWidth, takes the plain rule of format.hpp), "-" for an absent value,
// the symbol whole. The screen pads them into cells; a printed table lines them up.
inline constexpr std::size_t kAnyWidth = static_cast<std::size_t>(-1);
std::array<term::Span, 10> regular_values(const SymbolRow& row,
                                          const std::array<std::size_t, 10>& fields);
std::array<term::Span, 6> after_hours_values(const AhRow& row,
                                             const std::array<std::size_t, 6>& fields);

// The cells of one row: one space, then the value in a field of the column's width
// less one, right-aligned (the symbol left-aligned). A number too long for its field
// takes a shorter form of itself (fit.hpp); a longer symbol is left whole and the
// column cuts it. Backgrounds are the caller's.
std::array<term::Span, 10> regular_cells(const SymbolRow& row);
std::array<term::Span, 6> after_hours_cells(const AhRow& row);

}  // namespace tapewatch::ui
