/*
 * Spreads a row's numbers over parallel vectors and gathers them again. Storing also works out two
 * bytes per row: one says which optional numbers were there, the other holds the answers to the
 * views' tests. Reading goes back to the first byte to tell an absent number from a stored zero.
 * The sector arrives as an id, and turning it back into text is left to the caller.
 */
#include "state/row_columns.hpp"

#include <optional>

#include "state/tabs.hpp"

namespace tapewatch {

namespace {

// Appends when `position` is one past the end and overwrites below that. A larger position would
// write outside the vector, so rows must be added without gaps.
template <typename T>
void put_value(std::vector<T>& column, std::size_t position, T value) {
  if (position == column.size()) {
    column.push_back(value);
  } else {
    column[position] = value;
  }
}

// Calls `each(column)` for every column but `present`.
template <typename Columns, typename Each>
void for_each_column(Columns& c, Each each) {
  // A braced list of pointers needs one element type, hence a loop per type. A new column must be
  // added here too, or clearing would leave it longer than the others.
  each(c.tests);
  for (auto* column : {&c.last, &c.chg, &c.rvol, &c.gap, &c.hod, &c.dvol, &c.mcap}) each(*column);
  for (auto* column : {&c.vol, &c.float_, &c.tc, &c.vpm}) each(*column);
  for (auto* column : {&c.hodc, &c.sector}) each(*column);
}

// Tests presence, not value: a chg of exactly 0 still sets its bit.
template <typename T>
std::uint8_t bit_if(const std::optional<T>& value, std::uint8_t bit) {
  return value ? bit : std::uint8_t{0};
}

}  // namespace

// Writes an entry to every column in one call, which keeps the vectors equally long and a position
// meaning the same row in each.
void RowColumns::put(std::size_t position, const SymbolRow& row, std::uint32_t sector_id) {
  // -0.0 for an absent chg: it sorts as 0 and adds nothing to the summary's sums.
  const double chg_or_zero = row.chg.value_or(-0.0);
  // The views' filters, answered once per row here rather than on every frame.
  const auto answer = [&](RowTest test, std::uint8_t bit) {
    return passes(test, chg_or_zero, row.hodc) ? bit : std::uint8_t{0};
  };
  // Joining the bits promotes them to int, hence the cast. A row with only chg and mcap gets 1 |
  // 16 = 17.
  put_value(present, position,
            static_cast<std::uint8_t>(bit_if(row.chg, kHasChg) | bit_if(row.rvol, kHasRvol) |
                                      bit_if(row.float_, kHasFloat) | bit_if(row.gap, kHasGap) |
                                      bit_if(row.mcap, kHasMcap)));
  put_value(tests, position,
            static_cast<std::uint8_t>((row.last > 0.0 ? kPriced : 0) |
                                      answer(RowTest::Gainer, kUp) | answer(RowTest::Loser, kDown) |
                                      answer(RowTest::NewHigh, kNewHigh)));
  put_value(last, position, row.last);
  put_value(chg, position, chg_or_zero);
  put_value(vol, position, row.vol);
  put_value(rvol, position, row.rvol.value_or(0.0));
  put_value(float_, position, row.float_.value_or(0));
  put_value(gap, position, row.gap.value_or(0.0));
  put_value(hod, position, row.hod);
  put_value(hodc, position, row.hodc);
  put_value(dvol, position, row.dvol);
  put_value(mcap, position, row.mcap.value_or(0.0));
  // Kept even when the row has no chg; chg_sector() hides it at reading time.
  put_value(sector, position, sector_id);
  put_value(tc, position, row.tc);
  put_value(vpm, position, row.vpm);
}

// Leaves the sector of `row` untouched along with its symbol and name.
void RowColumns::get(std::size_t position, SymbolRow& row) const {
  const std::uint8_t has = present[position];
  const auto optional = [has](std::uint8_t bit, auto value) {
    return (has & bit) != 0 ? std::optional(value) : std::nullopt;
  };
  row.last = last[position];
  row.chg = optional(kHasChg, chg[position]);
  row.vol = vol[position];
  row.rvol = optional(kHasRvol, rvol[position]);
  row.float_ = optional(kHasFloat, float_[position]);
  row.gap = optional(kHasGap, gap[position]);
  row.hod = hod[position];
  row.hodc = hodc[position];
  row.dvol = dvol[position];
  row.mcap = optional(kHasMcap, mcap[position]);
  row.tc = tc[position];
  row.vpm = vpm[position];
}

void RowColumns::clear() {
  // Cleared by hand because for_each_column skips it, and size() is read from it.
  present.clear();
  for_each_column(*this, [](auto& column) { column.clear(); });
}

void RowColumns::reserve(std::size_t rows) {
  present.reserve(rows);
  for_each_column(*this, [rows](auto& column) { column.reserve(rows); });
}

}  // namespace tapewatch
