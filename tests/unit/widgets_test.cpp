// Boxes and table rows drawn into a cell grid, each piece of text cut to the
// room it was given.
#include <gtest/gtest.h>

#include <cstdint>

#include "term/buffer.hpp"
#include "term/widgets.hpp"

namespace {

using namespace tapewatch::term;

TEST(Widgets, BoxWithTitlesCutBetweenTheCorners) {
  Buffer buf(12, 3);
  draw_box(buf, buf.area(), Style{}, {{" Title text long ", Style{}}}, {{" v1 ", Style{}}});
  EXPECT_EQ(buf.row_text(0), "┌ Title tex┐");
  EXPECT_EQ(buf.row_text(1), "│          │");
  EXPECT_EQ(buf.row_text(2), "└────── v1 ┘");
}

TEST(Widgets, TableRowCutsEachCellToItsColumn) {
  Buffer buf(12, 1);
  const std::uint16_t widths[] = {4, 3, 5};
  const Span cells[] = {{"abcdef", Style{}}, {"gh", Style{}}, {"ijklm", Style{}}};
  draw_table_row(buf, buf.area(), widths, cells, Style{});
  EXPECT_EQ(buf.row_text(0), "abcd gh  ijk");
}

}  // namespace
