// The tab line and the summary panel on narrow terminals: the selected tab and the
// search stay in sight, and no number or symbol is ever cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "state/tabs.hpp"
#include "support/frame.hpp"
#include "support/scanner_app.hpp"
#include "support/screen.hpp"
#include "term/buffer.hpp"
#include "term/width.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace tapewatch::ui {
namespace {

using namespace term::colors;
using term::Style;

constexpr std::uint16_t kTabRow = 7;  // under the 6-row summary panel and the table's border

std::string text_of(const term::Line& line) {
  std::string text;
  for (const term::Span& span : line) text += span.text;
  return text;
}

// A row of a frame `width` columns wide: the text inside the borders, padded.
std::string boxed(const std::string& text, std::size_t width) {
  return "│" + test::padded(text, width - 2, term::display_width(text)) + "│";
}

enum class Mode { Normal, Search, Filter };

App app_in(std::size_t tab, Mode mode, std::string search) {
  App app = test::scanner_app();
  app.tab = tab;
  app.search_mode = mode == Mode::Search;
  app.search = mode == Mode::Normal ? "" : std::move(search);
  return app;
}

const std::string kLabels =
    "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]";
const std::string kLong = "semiconductor equipment";  // 23 characters

struct TabCase {
  std::uint16_t width;
  std::size_t tab;  // 0 to 8: the view the key one higher selects
  Mode mode;
  std::string search;
  std::string expected;  // inside the borders
};

TEST(NarrowTabLine, GoldenLines) {
  const std::vector<TabCase> cases{
      // Normal mode: the labels fit from 90 columns on, the digits below.
      {120, 0, Mode::Normal, "", kLabels},
      {100, 7, Mode::Normal, "", kLabels},
      {80, 0, Mode::Normal, "", "[1:Volume] 2 3 4 5 6 7 8 9"},
      {80, 7, Mode::Normal, "", "1 2 3 4 5 6 7 [8:All] 9"},
      {80, 8, Mode::Normal, "", "1 2 3 4 5 6 7 8 [9:AH]"},
      {60, 1, Mode::Normal, "", "1 [2:Gainers] 3 4 5 6 7 8 9"},
      {40, 6, Mode::Normal, "", "1 2 3 4 5 6 [7:Vol/Min] 8 9"},
      {40, 8, Mode::Normal, "", "1 2 3 4 5 6 7 8 [9:AH]"},
      // Search mode, nothing typed yet.
      {120, 1, Mode::Search, "", kLabels + "  Search: _"},
      {100, 0, Mode::Search, "", "[1:Volume] 2 3 4 5 6 7 8 9  Search: _"},
      {80, 8, Mode::Search, "", "1 2 3 4 5 6 7 8 [9:AH]  Search: _"},
      {60, 6, Mode::Search, "", "1 2 3 4 5 6 [7:Vol/Min] 8 9  Search: _"},
      {40, 1, Mode::Search, "", "1 [2:Gainers] 3 4 5 6 7 8 9  Search: _"},  // exactly 38
      // A few letters typed, the q and the 9 among them.
      {120, 2, Mode::Search, "abq9", kLabels + "  Search: abq9_"},
      {100, 2, Mode::Search, "abq9", "1 2 [3:Losers] 4 5 6 7 8 9  Search: abq9_"},
      {80, 2, Mode::Search, "abq9", "1 2 [3:Losers] 4 5 6 7 8 9  Search: abq9_"},
      {60, 8, Mode::Search, "q", "1 2 3 4 5 6 7 8 [9:AH]  Search: q_"},
      {40, 0, Mode::Search, "a", "[1:Volume] 2 3 4 5 6 7 8 9  Search: a_"},
      {40, 6, Mode::Search, "a", "[7:Vol/Min]  Search: a_"},  // the digits would need 39
      {40, 3, Mode::Search, "abq9", "[4:Gaps]  Search: abq9_"},
      // After Enter: the filter in force.
      {120, 8, Mode::Filter, "ab", kLabels + "  Filter: ab"},
      {100, 0, Mode::Filter, "ab", "[1:Volume] 2 3 4 5 6 7 8 9  Filter: ab"},
      {80, 4, Mode::Filter, "ab", "1 2 3 4 [5:Active] 6 7 8 9  Filter: ab"},
      {60, 5, Mode::Filter, "ab", "1 2 3 4 5 [6:HOD] 7 8 9  Filter: ab"},
      {40, 4, Mode::Filter, "ab", "1 2 3 4 [5:Active] 6 7 8 9  Filter: ab"},
      {40, 1, Mode::Filter, "ab", "[2:Gainers]  Filter: ab"},
      // The longest search that fits beside the labels at 120 columns, and one more.
      {120, 0, Mode::Search, "ABCDEFGHIJKLMNOPQRS", kLabels + "  Search: ABCDEFGHIJKLMNOPQRS_"},
      {120, 0, Mode::Search, "ABCDEFGHIJKLMNOPQRST",
       "[1:Volume] 2 3 4 5 6 7 8 9  Search: ABCDEFGHIJKLMNOPQRST_"},
      // A long search: whole down to 60 columns, its end at 40.
      {120, 1, Mode::Search, kLong,
       "1 [2:Gainers] 3 4 5 6 7 8 9  Search: semiconductor equipment_"},
      {100, 1, Mode::Filter, kLong, "1 [2:Gainers] 3 4 5 6 7 8 9  Filter: semiconductor equipment"},
      {80, 6, Mode::Search, kLong, "1 2 3 4 5 6 [7:Vol/Min] 8 9  Search: semiconductor equipment_"},
      {60, 1, Mode::Search, kLong, "[2:Gainers]  Search: semiconductor equipment_"},
      {60, 8, Mode::Filter, kLong, "1 2 3 4 5 6 7 8 [9:AH]  Filter: semiconductor equipment"},
      {40, 1, Mode::Search, kLong, "[2:Gainers]  Search: …uctor equipment_"},
      {40, 6, Mode::Filter, kLong, "[7:Vol/Min]  Filter: …ductor equipment"},
      {40, 8, Mode::Search, kLong, "[9:AH]  Search: …iconductor equipment_"},
      {60, 0, Mode::Search, "the quick brown fox jumps over the lazy dog",
       "[1:Volume]  Search: …ck brown fox jumps over the lazy dog_"},
  };
  for (const TabCase& c : cases) {
    const term::Buffer buf = test::compose(app_in(c.tab, c.mode, c.search), c.width, 30);
    EXPECT_EQ(buf.row_text(kTabRow), boxed(c.expected, c.width))
        << c.width << " columns, tab " << c.tab << ", search '" << c.search << "'";
  }
}

// Every view at every width from 40 columns: the line fits; the selected tab shows
// whole in its colours; the search shows whole with its label and cursor, or, when
// even the selected tab alone leaves no room for it, with a marked cut and its end;
// and a line that fits whole is the line of a wide terminal.
TEST(NarrowTabLine, SelectedTabAndSearchAlwaysInSight) {
  const std::vector<std::string> searches{"q", "abq9", kLong, std::string(200, 'x') + "END"};
  App app = test::scanner_app();
  std::vector<std::uint16_t> widths{120, 160};  // and every width where the forms change
  for (std::uint16_t width = 40; width <= 100; ++width) widths.push_back(width);
  for (const std::uint16_t width : widths) {
    const std::size_t inner = width - 2U;
    for (std::size_t tab = 0; tab <= 8; ++tab) {
      const std::string label = tab == kAfterHoursTab ? std::string(kAfterHoursLabel)
                                                      : "[" + std::string(TABS[tab].label) + "]";
      const Style selected = tab == kAfterHoursTab ? Style{kBlack, kCyan, true, false}
                                                   : Style{kBlack, kWhite, true, false};
      for (const Mode mode : {Mode::Normal, Mode::Search, Mode::Filter}) {
        for (const std::string& search : searches) {
          if (mode == Mode::Normal && search != searches.front()) continue;
          app.tab = tab;
          app.search_mode = mode == Mode::Search;
          app.search =
              mode == Mode::Normal ? "" : (mode == Mode::Search && search == "q" ? "" : search);
          const term::Line line = tab_line(app, inner);
          const std::string text = text_of(line);
          const auto where = [&] {
            return std::to_string(width) + " columns, tab " + std::to_string(tab) + ", search '" +
                   app.search + "'";
          };
          ASSERT_LE(term::display_width(text), inner) << where();
          const std::string wide = text_of(tab_line(app, kWholeLine));
          if (term::display_width(wide) <= inner) {
            EXPECT_EQ(text, wide) << where();
          }

          std::size_t selected_spans = 0;
          for (const term::Span& span : line) {
            if (span.style != selected) continue;
            ++selected_spans;
            EXPECT_EQ(span.text, label) << where();
          }
          EXPECT_EQ(selected_spans, 1U) << where();

          if (!app.search_mode && app.search.empty()) continue;
          const std::string prefix = app.search_mode ? "  Search: " : "  Filter: ";
          const std::string cursor = app.search_mode ? "_" : "";
          if (text.ends_with(prefix + app.search + cursor)) continue;
          // Cut: the selected tab alone, then the mark and at least 15 characters.
          EXPECT_EQ(line.size(), 2U) << where() << ": " << text;
          const std::string tail = app.search.substr(app.search.size() - 15);
          EXPECT_NE(text.find(prefix + "…"), std::string::npos) << where() << ": " << text;
          EXPECT_TRUE(text.ends_with(tail + cursor)) << where() << ": " << text;
        }
      }
    }
  }
}

TEST(NarrowTabLine, StylesOfTheShortForms) {
  const term::Buffer buf = test::compose(app_in(1, Mode::Search, ""), 80, 30);
  EXPECT_EQ(buf.row_text(kTabRow), boxed("1 [2:Gainers] 3 4 5 6 7 8 9  Search: _", 80));
  EXPECT_EQ(buf.at(1, kTabRow).style, term::fg(kDarkGray));                   // 1
  EXPECT_EQ(buf.at(2, kTabRow).style, Style{});                               // the space after it
  EXPECT_EQ(buf.at(3, kTabRow).style, (Style{kBlack, kWhite, true, false}));  // [2:Gainers]
  EXPECT_EQ(buf.at(13, kTabRow).style, (Style{kBlack, kWhite, true, false}));
  EXPECT_EQ(buf.at(27, kTabRow).style, term::fg(kDarkGray));  // 9
  EXPECT_EQ(buf.at(30, kTabRow).style, term::fg(kYellow));    // "Search: _"
  EXPECT_EQ(buf.at(38, kTabRow).style, term::fg(kYellow));

  const term::Buffer cut = test::compose(app_in(8, Mode::Filter, kLong), 40, 30);
  EXPECT_EQ(cut.row_text(kTabRow), boxed("[9:AH]  Filter: …miconductor equipment", 40));
  EXPECT_EQ(cut.at(1, kTabRow).style, (Style{kBlack, kCyan, true, false}));
  EXPECT_EQ(cut.at(17, kTabRow).style, term::fg(kCyan));  // the cut mark
  EXPECT_EQ(cut.at(17, kTabRow).glyph.view(), "…");
}

// The end of a search text kept at a given room, by display columns.
TEST(NarrowTabLine, SearchEndKeepsWholeCharactersThatFit) {
  struct Case {
    std::string text;
    std::size_t room;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"", 5, ""},
      {"abc", 5, "abc"},
      {"abcdefgh", 5, "defgh"},
      {"abc", 0, ""},
      {"日本電気株式会社", 5, "会社"},  // 2-column characters
      {"AB日本", 3, "本"},
      {"AB日本", 5, "B日本"},
      // A combining mark goes with the letter before it, never after the cut mark.
      {"xe\u0301abc", 3, "abc"},
      {"xe\u0301abc", 4, "e\u0301abc"},
      {"Ze\u0301", 1, "e\u0301"},
      {"Ze\u0301", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search_end(c.text, c.room), c.expected) << c.text << " in " << c.room;
  }
}

// Hand-made panel contents whose full lines are wider than 40 and 60 columns.
MarketSummary busy_market(std::size_t priced) {
  MarketSummary s;
  s.priced = priced;
  s.up = 1028;
  s.down = 987;
  s.highs = 64;
  s.sectors = {{"Semiconductors", 4.31}, {"Utilities", -2.07}, {"Energy", 1.5}};
  s.leaders.offer("ZVWY", 9159.2e6);
  s.leaders.offer("GNB", 5159.2e6);
  s.leaders.offer("AB", 64.04e6);
  s.top_highs.offer("ZVWY", 31);
  s.top_highs.offer("GNB", 17);
  s.top_highs.offer("QQQM", 9);
  return s;
}

TEST(NarrowSummary, GoldenLines) {
  using LineOf = term::Line (*)(const MarketSummary&, std::size_t);
  struct Case {
    LineOf line_of;
    std::size_t priced;
    std::size_t width;  // inside the panel's borders: 38 at 40 columns, 58 at 60
    std::string expected;
  };
  const std::vector<Case> cases{
      {status_line, 2046, kWholeLine, "● Disconnected  │  2046 symbols  │  ▲ 1028  ▼ 987  ─ 31"},
      {status_line, 2046, 58, "● Disconnected  │  2046 symbols  │  ▲ 1028  ▼ 987  ─ 31"},
      {status_line, 2046, 38, "● Disconnected  │  2046 symbols"},  // not "▲ 1"
      {status_line, 2046, 41, "● Disconnected  │  2046 symbols"},
      {status_line, 2046, 42, "● Disconnected  │  2046 symbols  │  ▲ 1028"},
      {status_line, 12046, 59, "● Disconnected  │  12046 symbols  │  ▲ 1028  ▼ 987  ─ 10031"},
      {status_line, 12046, 58, "● Disconnected  │  12046 symbols  │  ▲ 1028  ▼ 987"},
      {status_line, 2046, 10, "● Disconnected"},  // the state is cut at the edge, as any text
      {sectors_line, 0, kWholeLine,
       "Sectors:  Semiconducto +4.3%  ·  Utilities -2.1%  ·  Energy +1.5%"},
      {sectors_line, 0, 58, "Sectors:  Semiconducto +4.3%  ·  Utilities -2.1%"},
      {sectors_line, 0, 38, "Sectors:  Semiconducto +4.3%"},
      {sectors_line, 0, 27, "Sectors:  "},
      {leaders_line, 0, kWholeLine, "$ Leaders:  ZVWY $9159.2M  ·  GNB $5159.2M  ·  AB $64.0M"},
      {leaders_line, 0, 58, "$ Leaders:  ZVWY $9159.2M  ·  GNB $5159.2M  ·  AB $64.0M"},
      {leaders_line, 0, 41, "$ Leaders:  ZVWY $9159.2M"},  // not "GNB $5159"
      {leaders_line, 0, 38, "$ Leaders:  ZVWY $9159.2M"},
      {highs_line, 0, kWholeLine, "HOD Breaks:  64 symbols  ·  Top: ZVWY 31x  GNB 17x  QQQM 9x"},
      {highs_line, 0, 58, "HOD Breaks:  64 symbols  ·  Top: ZVWY 31x  GNB 17x"},
      {highs_line, 0, 40, "HOD Breaks:  64 symbols"},  // not "Top: ZVW"
      {highs_line, 0, 38, "HOD Breaks:  64 symbols"},
      {highs_line, 0, 22, "HOD Breaks:  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.line_of(busy_market(c.priced), c.width)), c.expected)
        << c.expected << " in " << c.width;
  }
}

// At every width the line is its full form up to a whole item: a leading part of
// it, never wider than the room (the label aside), and whole where it fits.
TEST(NarrowSummary, EveryWidthShowsALeadingPartOfTheFullLine) {
  using LineOf = term::Line (*)(const MarketSummary&, std::size_t);
  const MarketSummary s = busy_market(12046);
  for (const LineOf line_of : {status_line, sectors_line, leaders_line, highs_line}) {
    const std::string full = text_of(line_of(s, kWholeLine));
    std::size_t previous = 0;
    for (std::size_t width = 0; width <= 80; ++width) {
      const term::Line line = line_of(s, width);
      const std::string text = text_of(line);
      EXPECT_TRUE(full.starts_with(text)) << text;
      EXPECT_GE(text.size(), previous) << text;
      if (term::display_width(full) <= width) {
        EXPECT_EQ(text, full);
      }
      if (term::display_width(text) > width) {  // the label alone, cut at the edge
        EXPECT_EQ(line.size(), line_of(s, 0).size());
      }
      previous = text.size();
    }
  }
}

// Where a line fits, nothing moves: the panel of the fixed market at 120 columns.
TEST(NarrowSummary, WideFrameUnchanged) {
  App app = test::scanner_app();
  app.search_mode = true;
  app.search = "ab";
  const term::Buffer buf = test::compose(app, 120, 30);
  EXPECT_EQ(buf.row_text(1), boxed("● Disconnected  │  5 symbols  │  ▲ 2  ▼ 2  ─ 1", 120));
  EXPECT_EQ(buf.row_text(2),
            boxed("Sectors:  Technology +2.8%  ·  Energy -0.6%  ·  Communicatio +0.0%", 120));
  EXPECT_EQ(buf.row_text(3),
            boxed("$ Leaders:  QRST $6250.0M  ·  ABCD $15.2M  ·  WXYZ $2.7M", 120));
  EXPECT_EQ(buf.row_text(4),
            boxed("HOD Breaks:  3 symbols  ·  Top: WXYZ 12x  MNOP 9x  ZERO 1x", 120));
  EXPECT_EQ(buf.row_text(kTabRow), boxed(kLabels + "  Search: ab_", 120));
}

}  // namespace
}  // namespace tapewatch::ui
