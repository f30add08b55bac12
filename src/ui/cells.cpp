/*
 * Turns one row of market data into the styled text cells of a table line, for the regular and the
 * after-hours tables. A row passes through two steps: the values functions fit each number to its
 * field and pick its colour, then padded() brings the text to column width. Both steps take the
 * same field sizes, derived from the column widths. Position alone ties a value to its header and
 * its width, so all three must keep one order.
 */
#include "ui/cells.hpp"

#include <string>
#include <string_view>

#include "term/width.hpp"
#include "ui/fit.hpp"
#include "ui/format.hpp"

namespace tapewatch::ui {

namespace {

using namespace term::colors;
using term::Span;

// Field widths count characters, not bytes.
std::string right_aligned(std::string_view text, std::size_t field) {
  // With a field of 7, "12.5" gets 1 + 3 spaces and fills 8 characters. Text longer than the field
  // keeps its one leading space and is not cut; without the comparison the unsigned subtraction
  // would wrap to a huge count.
  const std::size_t count = term::char_count(text);
  std::string cell(1 + (count < field ? field - count : 0), ' ');
  cell += text;
  return cell;
}

std::string left_aligned(std::string_view text, std::size_t field) {
  const std::size_t count = term::char_count(text);
  std::string cell = " ";
  cell += text;
  if (count < field) cell.append(field - count, ' ');
  return cell;
}

// A missing percentage shows as a gray dash, which keeps it apart from a real zero.
Span optional_pct(const std::optional<double>& value, std::size_t field) {
  if (!value) return {"-", term::fg(kDarkGray)};
  return {fit_pct(*value, field), term::fg(sign_color(*value))};
}

Span rvol_value(const std::optional<double>& rvol, std::size_t field) {
  if (!rvol) return {"-", term::fg(kDarkGray)};
  // Exactly 2.0 already counts as high and turns cyan.
  return {fit_rvol(*rvol, field), term::fg(*rvol >= 2.0 ? kCyan : kWhite)};
}

// A cell's field is its column less the leading space.
template <std::size_t N>
std::array<std::size_t, N> fields_of(const std::array<std::uint16_t, N>& widths) {
  std::array<std::size_t, N> fields{};
  // A column of 8 leaves a field of 7. Widths must be at least 1, since 0 would wrap around.
  for (std::size_t i = 0; i < N; ++i) fields[i] = widths[i] - 1U;
  return fields;
}

// The screen's cells: the symbol left-aligned, every other value right-aligned.
template <std::size_t N>
std::array<Span, N> padded(std::array<Span, N> values, const std::array<std::size_t, N>& fields) {
  // Only the text is replaced, so each span keeps the style chosen for it.
  values[0].text = left_aligned(values[0].text, fields[0]);
  for (std::size_t i = 1; i < N; ++i) values[i].text = right_aligned(values[i].text, fields[i]);
  return values;
}

const std::array<std::size_t, 10> kRegularFields = fields_of(kRegularWidths);
const std::array<std::size_t, 6> kAfterHoursFields = fields_of(kAfterHoursWidths);

}  // namespace

// These titles carry their own spaces and bypass padded(): a changed width or column order must be
// repeated here by hand.
const std::array<Span, 10> kRegularHeader{{{" Sym   ", {}},
                                           {" Last   ", {}},
                                           {" Chg%   ", {}},
                                           {" Vol    ", {}},
                                           {" RVol  ", {}},
                                           {" Gap%   ", {}},
                                           {" HOD    ", {}},
                                           {" HOD#  ", {}},
                                           {" $Vol   ", {}},
                                           {" VPM   ", {}}}};

const std::array<Span, 6> kAfterHoursHeader{{{" Sym   ", {}},
                                             {" Last   ", {}},
                                             {" Chg%   ", {}},
                                             {" Prev   ", {}},
                                             {" Vol    ", {}},
                                             {" $Vol   ", {}}}};

// The symbol is passed on unshortened, so fields[0] goes unread here.
std::array<Span, 10> regular_values(const SymbolRow& row,
                                    const std::array<std::size_t, 10>& fields) {
  return {{{row.sym, term::bold_fg(kWhite)},
           {fit_price(row.last, fields[1]), {}},
           optional_pct(row.chg, fields[2]),
           {fit_volume(row.vol, fields[3]), {}},
           rvol_value(row.rvol, fields[4]),
           optional_pct(row.gap, fields[5]),
           {fit_price(row.hod, fields[6]), {}},
           {fit_count(row.hodc, fields[7]), term::fg(row.hodc != 0 ? kYellow : kDarkGray)},
           {fit_dollars(row.dvol, fields[8]), {}},
           {fit_volume(row.vpm, fields[9]), {}}}};
}

std::array<Span, 6> after_hours_values(const AhRow& row, const std::array<std::size_t, 6>& fields) {
  return {{{row.sym, term::bold_fg(kWhite)},
           {fit_price(row.last, fields[1]), {}},
           {fit_pct(row.chg, fields[2]), term::fg(sign_color(row.chg))},
           {fit_price(row.prev, fields[3]), term::fg(kDarkGray)},
           {fit_volume(row.vol, fields[4]), {}},
           {fit_dollars(row.dvol, fields[5]), {}}}};
}

std::array<Span, 10> regular_cells(const SymbolRow& row) {
  return padded(regular_values(row, kRegularFields), kRegularFields);
}

std::array<Span, 6> after_hours_cells(const AhRow& row) {
  return padded(after_hours_values(row, kAfterHoursFields), kAfterHoursFields);
}

}  // namespace tapewatch::ui
