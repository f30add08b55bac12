// How the table shrinks with the terminal: the layout as it stands while it fits,
// then without the blank between columns, then whole columns left out from the
// right. Golden table rows at common widths, both layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/tabs.hpp"
#include "support/scanner_app.hpp"
#include "support/screen.hpp"
#include "term/buffer.hpp"
#include "ui/cells.hpp"
#include "ui/table.hpp"

namespace {

using namespace tapewatch;
using namespace tapewatch::term::colors;
using term::Buffer;
using term::Style;

constexpr std::size_t kRegular = 0;
constexpr std::size_t kAfterHours = kAfterHoursTab;

Buffer compose(std::size_t tab, std::uint16_t width) {
  App app = test::scanner_app();
  app.tab = tab;
  return test::compose(app, width, 17);
}

TEST(Columns, FitColumnsKeepsBlanksThenDropsThemThenWholeColumns) {
  struct Case {
    std::uint16_t room;
    std::size_t regular_count;
    std::uint16_t regular_spacing;
    std::size_t after_hours_count;
    std::uint16_t after_hours_spacing;
  };
  for (const Case c : {Case{200, 10, 1, 6, 1},
                       {85, 10, 1, 6, 1},  // the regular layout exactly
                       {84, 10, 0, 6, 1},
                       {76, 10, 0, 6, 1},  // every regular column, no blanks
                       {75, 9, 0, 6, 1},
                       {69, 9, 0, 6, 1},
                       {68, 8, 0, 6, 1},
                       {52, 6, 0, 6, 1},  // the after-hours layout exactly
                       {51, 6, 0, 6, 0},
                       {47, 6, 0, 6, 0},
                       {46, 6, 0, 5, 0},
                       {7, 1, 0, 1, 0},
                       {6, 0, 0, 0, 0},
                       {0, 0, 0, 0, 0}}) {
    const ui::ColumnFit regular = ui::fit_columns(ui::kRegularWidths, c.room);
    EXPECT_EQ(regular.count, c.regular_count) << c.room;
    EXPECT_EQ(regular.spacing, c.regular_spacing) << c.room;
    const ui::ColumnFit after_hours = ui::fit_columns(ui::kAfterHoursWidths, c.room);
    EXPECT_EQ(after_hours.count, c.after_hours_count) << c.room;
    EXPECT_EQ(after_hours.spacing, c.after_hours_spacing) << c.room;
  }
}

struct Golden {
  std::uint16_t width;
  std::size_t tab;
  std::vector<std::string> rows;  // the header and the data rows, inside the box
};

// At 100 columns both layouts stand as they are. At 86 and 80 the regular layout
// loses its blanks and keeps every column; at 70 it also leaves out $Vol and VPM,
// at 60 HOD# too, at 40 all from Gap% on. The after-hours layout stands whole down
// to 60 columns; at 40 it shows Sym to Prev without blanks.
const std::vector<Golden> kGoldens{
    {100,
     kRegular,
     {" Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM          "
      "      ",
      " QRST     250.00    -0.0%    25.0M    3.2x    +0.0%   251.00       0    $6.2B     64K       "
      "      ",
      " ABCD      12.34    +5.6%     1.2M       -        -    12.50       0   $15.2M      3K       "
      "      ",
      " WXYZ     0.5000    -3.2%    1000K    2.0x    -7.0%   0.5500      12    $2.7M     999       "
      "      ",
      " MNOP      45.00    +0.0%       2K    2.0x    +5.0%    46.00       9    $950K      12       "
      "      ",
      " ABCDEF     3.00        -      500       -        -     3.10       0      $2K       0       "
      "      "}},
    {86,
     kRegular,
     {" Sym    Last    Chg%    Vol     RVol   Gap%    HOD     HOD#   $Vol    VPM           ",
      " QRST    250.00   -0.0%   25.0M   3.2x   +0.0%  251.00      0   $6.2B    64K        ",
      " ABCD     12.34   +5.6%    1.2M      -       -   12.50      0  $15.2M     3K        ",
      " WXYZ    0.5000   -3.2%   1000K   2.0x   -7.0%  0.5500     12   $2.7M    999        ",
      " MNOP     45.00   +0.0%      2K   2.0x   +5.0%   46.00      9   $950K     12        ",
      " ABCDEF    3.00       -     500      -       -    3.10      0     $2K      0        "}},
    {80,
     kRegular,
     {" Sym    Last    Chg%    Vol     RVol   Gap%    HOD     HOD#   $Vol    VPM     ",
      " QRST    250.00   -0.0%   25.0M   3.2x   +0.0%  251.00      0   $6.2B    64K  ",
      " ABCD     12.34   +5.6%    1.2M      -       -   12.50      0  $15.2M     3K  ",
      " WXYZ    0.5000   -3.2%   1000K   2.0x   -7.0%  0.5500     12   $2.7M    999  ",
      " MNOP     45.00   +0.0%      2K   2.0x   +5.0%   46.00      9   $950K     12  ",
      " ABCDEF    3.00       -     500      -       -    3.10      0     $2K      0  "}},
    {70,
     kRegular,
     {" Sym    Last    Chg%    Vol     RVol   Gap%    HOD     HOD#         ",
      " QRST    250.00   -0.0%   25.0M   3.2x   +0.0%  251.00      0       ",
      " ABCD     12.34   +5.6%    1.2M      -       -   12.50      0       ",
      " WXYZ    0.5000   -3.2%   1000K   2.0x   -7.0%  0.5500     12       ",
      " MNOP     45.00   +0.0%      2K   2.0x   +5.0%   46.00      9       ",
      " ABCDEF    3.00       -     500      -       -    3.10      0       "}},
    {60,
     kRegular,
     {" Sym    Last    Chg%    Vol     RVol   Gap%    HOD        ",
      " QRST    250.00   -0.0%   25.0M   3.2x   +0.0%  251.00    ",
      " ABCD     12.34   +5.6%    1.2M      -       -   12.50    ",
      " WXYZ    0.5000   -3.2%   1000K   2.0x   -7.0%  0.5500    ",
      " MNOP     45.00   +0.0%      2K   2.0x   +5.0%   46.00    ",
      " ABCDEF    3.00       -     500      -       -    3.10    "}},
    {40,
     kRegular,
     {" Sym    Last    Chg%    Vol     RVol  ", " QRST    250.00   -0.0%   25.0M   3.2x",
      " ABCD     12.34   +5.6%    1.2M      -", " WXYZ    0.5000   -3.2%   1000K   2.0x",
      " MNOP     45.00   +0.0%      2K   2.0x", " ABCDEF    3.00       -     500      -"}},
    {100,
     kAfterHours,
     {" Sym     Last     Chg%     Prev     Vol      $Vol                                           "
      "      ",
      " NITE       7.50   +25.0%     6.00     120K    $900K                                        "
      "      ",
      " ZILCH         -  -100.0%     1.00        0       $0                                        "
      "      "}},
    {86,
     kAfterHours,
     {" Sym     Last     Chg%     Prev     Vol      $Vol                                   ",
      " NITE       7.50   +25.0%     6.00     120K    $900K                                ",
      " ZILCH         -  -100.0%     1.00        0       $0                                "}},
    {80,
     kAfterHours,
     {" Sym     Last     Chg%     Prev     Vol      $Vol                             ",
      " NITE       7.50   +25.0%     6.00     120K    $900K                          ",
      " ZILCH         -  -100.0%     1.00        0       $0                          "}},
    {70,
     kAfterHours,
     {" Sym     Last     Chg%     Prev     Vol      $Vol                   ",
      " NITE       7.50   +25.0%     6.00     120K    $900K                ",
      " ZILCH         -  -100.0%     1.00        0       $0                "}},
    {60,
     kAfterHours,
     {" Sym     Last     Chg%     Prev     Vol      $Vol         ",
      " NITE       7.50   +25.0%     6.00     120K    $900K      ",
      " ZILCH         -  -100.0%     1.00        0       $0      "}},
    {40,
     kAfterHours,
     {" Sym    Last    Chg%    Prev          ", " NITE      7.50  +25.0%    6.00       ",
      " ZILCH        - -100.0%    1.00       "}},
};

TEST(Columns, GoldenTableRowsAtEachWidth) {
  for (const Golden& golden : kGoldens) {
    const Buffer buf = compose(golden.tab, golden.width);
    for (std::size_t i = 0; i < golden.rows.size(); ++i) {
      EXPECT_EQ(buf.row_text(static_cast<std::uint16_t>(9 + i)), "│" + golden.rows[i] + "│")
          << golden.width << " columns, tab " << golden.tab << ", row " << i;
    }
  }
}

// Without blanks every cell still starts in its own column, colours included.
TEST(Columns, StylesFollowTheColumnsWithoutBlanks) {
  const Buffer buf = compose(kRegular, 80);
  EXPECT_EQ(buf.at(19, 10).style.fg, kRed);  // QRST's -0.0%, Chg% now ends at column 23
  EXPECT_EQ(buf.at(23, 11).style, (Style{kGreen, kRowTint, false, false}));  // ABCD's +5.6%
  EXPECT_EQ(buf.at(65, 10).glyph.view(), "$");  // $6.2B, default colours
  EXPECT_EQ(buf.at(65, 10).style, Style{});
  for (const int x : {1, 40, 78}) {
    EXPECT_EQ(buf.at(static_cast<std::uint16_t>(x), 9).style, (Style{kWhite, kDefault, true, true}))
        << x;
  }
}

// Terminals too narrow for even the first column draw the header row's style and
// nothing else; none writes outside its box.
TEST(Columns, NarrowTerminalsDrawNoPartOfAColumn) {
  for (std::uint16_t width = 1; width <= 9; ++width) {
    for (const std::size_t tab : {kRegular, kAfterHours}) {
      const Buffer buf = compose(tab, width);
      const std::string row = buf.row_text(10);
      const bool sym_fits = width >= 9;  // the box's borders and 7 columns
      EXPECT_EQ(row.find("QRST") != std::string::npos || row.find("NITE") != std::string::npos,
                sym_fits)
          << width << " " << row;
    }
  }
}

}  // namespace
