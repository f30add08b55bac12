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

Span optional_pct(const std::optional<double>& value) {
  if (!value) return {right_aligned("-", 7), term::fg(kDarkGray)};
  return {right_aligned(fit_pct(*value, 7), 7), term::fg(sign_color(*value))};
}

Span rvol_cell(const std::optional<double>& rvol) {
  if (!rvol) return {right_aligned("-", 6), term::fg(kDarkGray)};
  return {right_aligned(fit_rvol(*rvol, 6), 6), term::fg(*rvol >= 2.0 ? kCyan : kWhite)};
}

Span sym_cell(const std::string& sym) { return {left_aligned(sym, 6), term::bold_fg(kWhite)}; }

}  // namespace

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

std::array<Span, 10> regular_cells(const SymbolRow& row) {
  return {
      {sym_cell(row.sym),
       {right_aligned(fit_price(row.last, 7), 7), {}},
       optional_pct(row.chg),
       {right_aligned(fit_volume(row.vol, 7), 7), {}},
       rvol_cell(row.rvol),
       optional_pct(row.gap),
       {right_aligned(fit_price(row.hod, 7), 7), {}},
       {right_aligned(fit_count(row.hodc, 6), 6), term::fg(row.hodc != 0 ? kYellow : kDarkGray)},
       {right_aligned(fit_dollars(row.dvol, 7), 7), {}},
       {right_aligned(fit_volume(row.vpm, 6), 6), {}}}};
}

std::array<Span, 6> after_hours_cells(const AhRow& row) {
  return {{sym_cell(row.sym),
           {right_aligned(fit_price(row.last, 7), 7), {}},
           {right_aligned(fit_pct(row.chg, 7), 7), term::fg(sign_color(row.chg))},
           {right_aligned(fit_price(row.prev, 7), 7), term::fg(kDarkGray)},
           {right_aligned(fit_volume(row.vol, 7), 7), {}},
           {right_aligned(fit_dollars(row.dvol, 7), 7), {}}}};
}

}  // namespace tapewatch::ui
