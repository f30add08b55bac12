// The help box drawn over the screen: where it goes, what it says, and that a
// terminal too small for it gets a clipped box and nothing outside the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/frame.hpp"
#include "support/scanner_app.hpp"
#include "support/screen.hpp"
#include "term/buffer.hpp"
#include "term/width.hpp"
#include "ui/help.hpp"

namespace {

using namespace tapewatch;
using namespace tapewatch::term::colors;
using term::Buffer;
using term::Rect;
using term::Style;

using test::compose;

App app_with_help() {
  App app = test::scanner_app();
  app.help_open = true;
  return app;
}

const std::vector<std::string> kBox{
    "┌ Help ──────────────────────────────────────────────────────────┐",
    "│ Normal mode                  Search mode                       │",
    "│   1-9        choose a view     character  add it to the search │",
    "│   ↑↓ or jk   scroll a row      Backspace  delete the last one  │",
    "│   PgUp/PgDn  scroll a page     Enter      keep it as a filter  │",
    "│   /          start a search    Esc        clear it and leave   │",
    "│   Esc        clear the search                                  │",
    "│   ?          this help                                         │",
    "│   i          connection info                                   │",
    "│   q, Ctrl-C  quit                                              │",
    "│   Ctrl-Z     suspend                                           │",
    "│                                                                │",
    "│ Views, each narrowed by the search text                        │",
    "│    1:Volume  all priced rows, most volume first                │",
    "│   2:Gainers  priced rows that are up, largest rise first       │",
    "│    3:Losers  priced rows that are down, largest fall first     │",
    "│      4:Gaps  all priced rows, largest gap either way first     │",
    "│    5:Active  all priced rows, most trades first                │",
    "│       6:HOD  priced rows with new highs of the day, most first │",
    "│   7:Vol/Min  all priced rows, most volume per minute first     │",
    "│       8:All  all priced rows, by symbol                        │",
    "│        9:AH  after-hours gainers, in the order received        │",
    "└──────────────────────────────────────────────── any key closes ┘",
};

TEST(Help, BoxCentredOverTheTableAt100By30) {
  const Buffer buf = compose(app_with_help(), 100, 30);
  const Rect table{0, 6, 100, 24};
  const Rect box = ui::help_area(buf.area(), table);
  EXPECT_EQ(box, (Rect{17, 6, 66, 23}));
  EXPECT_EQ(test::text_of(buf, box), kBox);
  // The summary and the table around the box are drawn as without it.
  const Buffer closed = compose(test::scanner_app(), 100, 30);
  for (std::uint16_t y = 0; y < 6; ++y) EXPECT_EQ(buf.row_text(y), closed.row_text(y)) << y;
  EXPECT_EQ(buf.row_text(29), closed.row_text(29));
  EXPECT_EQ(test::text_of(buf, Rect{0, 10, 17, 1})[0], "│ QRST     250.00");
  // Keys in yellow as in the footer, headings bold, the closing hint dark gray.
  EXPECT_EQ(buf.at(21, 8).style, (Style{kYellow, kDefault, false, false}));  // "1-9"
  EXPECT_EQ(buf.at(19, 7).style, (Style{kWhite, kDefault, true, false}));    // "Normal mode"
  EXPECT_EQ(buf.at(70, 28).style.fg, kDarkGray);
  EXPECT_EQ(buf.at(30, 13).style, Style{});  // inside the box, over a tinted row
}

// Every view of the tab line has its line, with the label two spaces from its meaning.
TEST(Help, EveryViewHasItsLine) {
  std::string all;
  for (const term::Line& line : ui::help_lines()) {
    for (const term::Span& span : line) all += span.text;
    all += '\n';
  }
  for (const char* expected :
       {"1:Volume  all", "2:Gainers  priced", "3:Losers  priced", "4:Gaps  all",
        "5:Active  all priced rows, most trades first", "6:HOD  priced", "7:Vol/Min  all",
        "8:All  all", "9:AH  after-hours"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected;
  }
}

// A screen smaller than the box: the box takes the whole screen, centred, its
// border at the screen's edges and its lines cut. No size writes outside the
// buffer or breaks a row (each row keeps exactly the buffer's width).
TEST(Help, SmallScreensGetAClippedBox) {
  const Buffer buf = compose(app_with_help(), 40, 12);
  EXPECT_EQ(buf.row_text(0), "┌ Help ────────────────────────────────┐");
  EXPECT_EQ(buf.row_text(1), "│ Normal mode                  Search  │");
  EXPECT_EQ(buf.row_text(11), "└────────────────────── any key closes ┘");
  // Sizes either side of the box's own (66 by 23) and of the table frame's rows.
  for (const int width : {0, 1, 2, 3, 4, 10, 40, 65, 66, 67, 68, 100}) {
    for (const int height : {0, 1, 2, 3, 6, 7, 8, 12, 21, 22, 23, 24, 27, 28, 30}) {
      const Buffer small = compose(app_with_help(), static_cast<std::uint16_t>(width),
                                   static_cast<std::uint16_t>(height));
      for (std::uint16_t y = 0; y < small.height(); ++y) {
        ASSERT_EQ(term::display_width(small.row_text(y)), small.width()) << width << "x" << height;
      }
      const Rect box = ui::help_area(small.area(), small.area().below_rows(6));
      ASSERT_LE(box.right(), width);
      ASSERT_LE(box.bottom(), height);
    }
  }
}

}  // namespace
