// Whole frames composed from a fixed App into a buffer, compared as text, plus the
// styles of the cells that carry meaning.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/frame.hpp"
#include "support/scanner_app.hpp"
#include "support/screen.hpp"
#include "term/buffer.hpp"

namespace {

using namespace tapewatch;
using namespace tapewatch::term::colors;
using term::Buffer;
using term::Style;

using test::compose;

// A row inside a box `inner` columns wide: the text padded with blanks.
std::string boxed(const std::string& text, std::size_t columns, std::size_t inner = 98) {
  return "│" + test::padded(text, inner, columns) + "│";
}

const std::string kTop100 =
    "┌ quillfern Scanner "
    "───────────────────────────────────────────────────────────────────────────────┐";
const std::string kBottom100 =
    "└───────────────────────────────────────────────────────────────────────────── v0.9.175 "
    "(0c5d9e13) ┘";
std::string border100(const char* left, const char* right) {
  std::string line = left;
  for (int i = 0; i < 98; ++i) line += "─";
  return line + right;
}
const std::string kTabs =
    "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]";
const std::string kHeader =
    " Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM   ";
const std::string kFooterHelp =
    "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ";

// Column of the first cell of a text in a row made of one-column characters.
std::uint16_t column_of(const Buffer& buf, std::uint16_t y, const std::string& text) {
  const std::string row = buf.row_text(y);
  const std::size_t at = row.find(text);
  EXPECT_NE(at, std::string::npos) << text << " not in: " << row;
  std::size_t column = 0;  // count characters before the match
  for (std::size_t i = 0; i < at; ++i)
    column += (static_cast<unsigned char>(row[i]) & 0xC0U) != 0x80U;
  return static_cast<std::uint16_t>(column);
}

TEST(Frame, FullScreenAt100By30) {
  const Buffer buf = compose(test::scanner_app(), 100, 30);
  std::vector<std::string> expected{
      kTop100,
      boxed("● Disconnected  │  5 symbols  │  ▲ 2  ▼ 2  ─ 1", 46),
      boxed("Sectors:  Technology +2.8%  ·  Energy -0.6%  ·  Communicatio +0.0%", 66),
      boxed("$ Leaders:  QRST $6250.0M  ·  ABCD $15.2M  ·  WXYZ $2.7M", 56),
      boxed("HOD Breaks:  3 symbols  ·  Top: WXYZ 12x  MNOP 9x  ZERO 1x", 58),
      kBottom100,
      border100("┌", "┐"),
      boxed(kTabs, 88),
      boxed("", 0),
      boxed(kHeader, 85),
      // $Vol of QRST ($6250.0M in the summary) reads in billions, a tie to even.
      boxed(" QRST     250.00    -0.0%    25.0M    3.2x    +0.0%   251.00       0    $6.2B     64K",
            85),
      boxed(" ABCD      12.34    +5.6%     1.2M       -        -    12.50       0   $15.2M      3K",
            85),
      boxed(" WXYZ     0.5000    -3.2%    1000K    2.0x    -7.0%   0.5500      12    $2.7M     999",
            85),
      boxed(" MNOP      45.00    +0.0%       2K    2.0x    +5.0%    46.00       9    $950K      12",
            85),
      boxed(" ABCDEF     3.00        -      500       -        -     3.10       0      $2K       0",
            85),
  };
  while (expected.size() < 28) expected.push_back(boxed("", 0));
  expected.push_back(boxed(kFooterHelp + "1/5", 71));
  expected.push_back(border100("└", "┘"));
  EXPECT_EQ(test::frame_lines(buf), expected);
}

TEST(Frame, StylesThatCarryMeaning) {
  const Buffer buf = compose(test::scanner_app(), 100, 30);
  auto at = [&buf](int x, int y) {
    return buf.at(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)).style;
  };

  // Summary: red dot while disconnected, coloured counts, version in dark gray.
  EXPECT_EQ(at(1, 1).fg, kRed);
  EXPECT_EQ(at(column_of(buf, 1, "▲"), 1).fg, kGreen);
  EXPECT_EQ(at(column_of(buf, 1, "▼"), 1).fg, kRed);
  EXPECT_EQ(at(column_of(buf, 1, "─ 1"), 1).fg, kDarkGray);
  EXPECT_EQ(at(1, 2).fg, kDarkGray);  // "Sectors:"
  EXPECT_EQ(at(column_of(buf, 2, "-0.6%"), 2).fg, kRed);
  EXPECT_EQ(at(column_of(buf, 2, "+0.0%"), 2).fg, kWhite);  // a flat sector
  EXPECT_EQ(at(column_of(buf, 3, "QRST"), 3), (Style{kWhite, kDefault, true, false}));
  EXPECT_EQ(at(column_of(buf, 4, "WXYZ"), 4), (Style{kYellow, kDefault, true, false}));
  EXPECT_EQ(at(column_of(buf, 4, "12x"), 4), (Style{kYellow, kDefault, false, false}));
  EXPECT_EQ(at(column_of(buf, 5, "v0.9"), 5).fg, kDarkGray);

  // Tab line: the selected tab black on white and bold, the others dark gray.
  EXPECT_EQ(at(1, 7), (Style{kBlack, kWhite, true, false}));
  EXPECT_EQ(at(column_of(buf, 7, "[2:"), 7), (Style{kDarkGray, kDefault, false, false}));
  EXPECT_EQ(at(column_of(buf, 7, "[9:AH]"), 7).fg, kDarkGray);

  // Header: white, bold, underlined across the whole table region, blanks included.
  for (int x : {1, 8, 86, 98}) {
    EXPECT_EQ(at(x, 9), (Style{kWhite, kDefault, true, true})) << x;
  }

  // Rows 2 and 4 of the window are tinted across the region's whole width.
  for (int y = 10; y <= 14; ++y) {
    const term::Color bg = (y - 10) % 2 == 1 ? kRowTint : kDefault;
    for (int x : {1, 8, 50, 98}) EXPECT_EQ(at(x, y).bg, bg) << x << "," << y;
  }
  EXPECT_EQ(at(2, 10), (Style{kWhite, kDefault, true, false}));       // Sym
  EXPECT_EQ(at(23, 10).fg, kRed);                                     // -0.0%: red
  EXPECT_EQ(at(38, 10).fg, kCyan);                                    // RVol 3.2x
  EXPECT_EQ(at(48, 10).fg, kGreen);                                   // Gap +0.0% from 0.04
  EXPECT_EQ(at(67, 10).fg, kDarkGray);                                // HOD# 0
  EXPECT_EQ(at(23, 11), (Style{kGreen, kRowTint, false, false}));     // +5.6% on the tint
  EXPECT_EQ(at(41, 11), (Style{kDarkGray, kRowTint, false, false}));  // absent RVol
  EXPECT_EQ(at(50, 11).fg, kDarkGray);                                // absent Gap
  EXPECT_EQ(at(41, 12).fg, kWhite);                                   // RVol 1.99 reads 2.0x
  EXPECT_EQ(at(67, 12).fg, kYellow);                                  // HOD# 12
  EXPECT_EQ(at(41, 13).fg, kCyan);                                    // RVol 2.0
  EXPECT_EQ(at(23, 13).fg, kWhite);                                   // Chg 0

  // Footer: keys yellow, position dark gray, no background.
  EXPECT_EQ(at(1, 28), (Style{kYellow, kDefault, false, false}));
  EXPECT_EQ(at(4, 28), Style{});
  EXPECT_EQ(at(69, 28).fg, kDarkGray);
}

TEST(Frame, ConnectedChangesOnlyTheDotAndTheWord) {
  App app = test::scanner_app();
  const Buffer before = compose(app, 100, 30);
  app.connected = true;
  const Buffer after = compose(app, 100, 30);
  EXPECT_EQ(after.at(1, 1).style.fg, kGreen);
  EXPECT_EQ(after.row_text(1), boxed("● Connected  │  5 symbols  │  ▲ 2  ▼ 2  ─ 1", 43));
  for (std::uint16_t y = 2; y < 30; ++y) EXPECT_EQ(after.row_text(y), before.row_text(y)) << y;
}

TEST(Frame, FortyColumnsKeepsRightBordersAndWholeItemsInside) {
  const Buffer buf = compose(test::scanner_app(), 40, 12);
  const std::vector<std::string> expected{
      "┌ quillfern Scanner ───────────────────┐",
      "│● Disconnected  │  5 symbols  │  ▲ 2  │",
      // A sector, a leader or a high that would be cut is left out whole.
      "│Sectors:  Technology +2.8%            │",
      "│$ Leaders:  QRST $6250.0M             │",
      "│HOD Breaks:  3 symbols                │",
      "└───────────────── v0.9.175 (0c5d9e13) ┘",
      // The tabs that are not selected show as their digits.
      "┌──────────────────────────────────────┐",
      "│[1:Volume] 2 3 4 5 6 7 8 9            │",
      "│                                      │",
      "│ Sym    Last    Chg%    Vol     RVol  │",  // 12 rows: the header alone, whole columns
      "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page │",  // the position is cut off
      "└──────────────────────────────────────┘",
  };
  EXPECT_EQ(test::frame_lines(buf), expected);
  EXPECT_EQ(buf.at(38, 9).style,
            (Style{kWhite, kDefault, true, true}));  // header style to the edge
}

TEST(Frame, ElevenRowsShowOnlyTheTableBox) {
  const Buffer buf = compose(test::scanner_app(), 100, 11);
  const std::vector<std::string> lines = test::frame_lines(buf);
  EXPECT_EQ(lines[6], border100("┌", "┐"));
  EXPECT_EQ(lines[7], boxed("", 0));
  EXPECT_EQ(lines[9], boxed("", 0));
  EXPECT_EQ(lines[10], border100("└", "┘"));
}

TEST(Frame, FourRowsShowTheSummaryBoxAlone) {
  const Buffer buf = compose(test::scanner_app(), 60, 4);
  const std::vector<std::string> expected{
      "┌ quillfern Scanner ───────────────────────────────────────┐",
      "│● Disconnected  │  5 symbols  │  ▲ 2  ▼ 2  ─ 1            │",
      "│Sectors:  Technology +2.8%  ·  Energy -0.6%               │",
      "└───────────────────────────────────── v0.9.175 (0c5d9e13) ┘",
  };
  EXPECT_EQ(test::frame_lines(buf), expected);
}

// A box one row high keeps its top border and title; the bottom is cut away.
TEST(Frame, OneRowBoxesAreTheirTopBorder) {
  EXPECT_EQ(test::frame_lines(compose(test::scanner_app(), 100, 1)),
            std::vector<std::string>{kTop100});
  const std::vector<std::string> seven = test::frame_lines(compose(test::scanner_app(), 100, 7));
  EXPECT_EQ(seven[6], border100("┌", "┐"));
}

TEST(Frame, EmptyAppDisconnected) {
  const Buffer buf = compose(App{50}, 100, 30);
  const std::vector<std::string> lines = test::frame_lines(buf);
  EXPECT_EQ(lines[1], boxed("● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0", 46));
  EXPECT_EQ(lines[2], boxed("Sectors:  no data", 17));
  EXPECT_EQ(lines[3], boxed("$ Leaders:  no data", 19));
  EXPECT_EQ(lines[4], boxed("HOD Breaks:  0 symbols", 22));
  EXPECT_EQ(lines[9], boxed(kHeader, 85));
  EXPECT_EQ(lines[10], boxed("", 0));
  EXPECT_EQ(lines[28], boxed(kFooterHelp + "0/0", 71));
  EXPECT_EQ(buf.at(11, 2).style.fg, kDarkGray);  // "no data"
}

TEST(Frame, AfterHoursLayoutWithSearchMode) {
  App app = test::scanner_app();
  app.tab = 8;
  app.search_mode = true;
  app.search = "i";  // matches NITE by symbol and ZILCH by name
  const Buffer buf = compose(app, 110, 14);
  auto boxed108 = [](const std::string& text, std::size_t columns) {
    return boxed(text, columns, 108);
  };
  EXPECT_EQ(buf.row_text(7), boxed108(kTabs + "  Search: i_", 100));
  EXPECT_EQ(buf.row_text(9), boxed108(" Sym     Last     Chg%     Prev     Vol      $Vol   ", 52));
  EXPECT_EQ(buf.row_text(10), boxed108(" NITE       7.50   +25.0%     6.00     120K    $900K", 52));
  // A zero price reads "-", right-aligned like an absent value.
  EXPECT_EQ(buf.row_text(11), boxed108(" ZILCH         -  -100.0%     1.00        0       $0", 52));
  EXPECT_EQ(buf.row_text(12), boxed108(kFooterHelp + "1/2", 71));
  const std::uint16_t ah = column_of(buf, 7, "[9:AH]");
  EXPECT_EQ(buf.at(ah, 7).style, (Style{kBlack, kCyan, true, false}));
  EXPECT_EQ(buf.at(1, 7).style.fg, kDarkGray);  // [1:Volume] no longer selected
  EXPECT_EQ(buf.at(column_of(buf, 7, "Search"), 7).style.fg, kYellow);
  EXPECT_EQ(buf.at(1, 9).style, (Style{kCyan, kDefault, true, true}));
  EXPECT_EQ(buf.at(30, 10).style.fg, kDarkGray);  // Prev
  EXPECT_EQ(buf.at(22, 11).style.fg, kRed);
}

TEST(Frame, FilterAfterSearchAndAScrollPastTheEnd) {
  App app = test::scanner_app();
  app.search = "ab";  // ABCD and ABCDEFGH, in volume order
  app.scroll = 500;
  const Buffer buf = compose(app, 110, 30);
  EXPECT_EQ(buf.row_text(7), boxed(kTabs + "  Filter: ab", 100, 108));
  EXPECT_EQ(buf.at(column_of(buf, 7, "Filter"), 7).style.fg, kCyan);
  // The view's last row alone, right under the header, on the default background.
  EXPECT_EQ(buf.row_text(10).substr(0, 12), "│ ABCDEF  ");
  EXPECT_EQ(buf.at(5, 10).style.bg, kDefault);
  EXPECT_EQ(buf.row_text(11), boxed("", 0, 108));
  EXPECT_EQ(buf.row_text(28), boxed(kFooterHelp + "2/2", 71, 108));
}

TEST(Frame, WindowOfALongViewTintsAlternateRows) {
  App app{50};
  for (int i = 0; i < 30; ++i) {
    SymbolRow r = test::row("S" + std::to_string(100 + i));
    r.vol = 1000 - i;
    app.symbols.insert_or_assign(r);
  }
  app.scroll = 3;
  const Buffer buf = compose(app, 100, 21);  // a table region of 10 rows: 9 data rows
  EXPECT_EQ(buf.row_text(10).substr(0, 10), "│ S103  ");
  EXPECT_EQ(buf.row_text(18).substr(0, 10), "│ S111  ");
  for (std::uint16_t y = 10; y <= 18; ++y) {
    EXPECT_EQ(buf.at(60, y).style.bg, (y - 10) % 2 == 1 ? kRowTint : kDefault) << y;
  }
  EXPECT_EQ(buf.row_text(19), boxed(kFooterHelp + "4/30", 72));
}

TEST(Frame, WideAndControlCharactersInFeedTextsStayInTheirColumns) {
  App app{50};
  SymbolRow r = test::row("A日本株式");  // 5 characters, 9 columns
  r.sector = "\x1b[31mEvil";
  r.chg = 1.0;
  app.symbols.insert_or_assign(r);
  const Buffer buf = compose(app, 100, 30);
  // The 7-wide Sym column holds " A日本"; 株 would need its last cell and the
  // spacing column, so it is left out, not half drawn.
  EXPECT_EQ(buf.row_text(10).substr(0, 21), "│ A日本     10.00");
  EXPECT_EQ(buf.at(7, 10).style.bold, false);  // the cell left over is the row's blank
  EXPECT_EQ(buf.row_text(2).find('\x1b'), std::string::npos);
}

TEST(PageSize, FromTheTerminalHeight) {
  EXPECT_EQ(ui::page_size_for(30), 18u);
  EXPECT_EQ(ui::page_size_for(12), 0u);
  EXPECT_EQ(ui::page_size_for(8), 0u);
  EXPECT_EQ(ui::page_size_for(std::nullopt), 20u);
}

// A page step scrolls by exactly the data rows the table draws, down to screens
// with no room for any.
TEST(PageSize, IsTheDataRowsTheTableDraws) {
  App app{100};
  for (int i = 0; i < 60; ++i) {
    SymbolRow r = test::row("Z" + std::to_string(100 + i));
    r.vol = 1000 - i;
    app.symbols.insert_or_assign(r);
  }
  const std::array<std::uint16_t, 11> heights{1, 6, 8, 11, 12, 13, 14, 15, 21, 30, 50};
  for (const std::uint16_t height : heights) {
    const Buffer buf = compose(app, 100, height);
    std::size_t drawn = 0;
    for (std::uint16_t y = 0; y < height; ++y) drawn += buf.row_text(y).starts_with("│ Z1") ? 1 : 0;
    EXPECT_EQ(ui::page_size_for(height), drawn) << "height " << height;
  }
}

}  // namespace
