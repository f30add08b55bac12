// The panel's lists keep the first three of a stable descending order.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "state/app.hpp"
#include "ui/format.hpp"
#include "ui/summary.hpp"

namespace {

using tapewatch::ui::TopThree;

TEST(TopThree, SameAsAStableSortCutToThree) {
  std::mt19937 rng(3);
  const std::vector<std::string> names{"A", "B", "C", "D", "E", "F", "G", "H"};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::pair<std::string_view, int>> values;
    for (std::size_t i = 0; i < rng() % 8; ++i)
      values.emplace_back(names[i], static_cast<int>(rng() % 4));
    TopThree<int> top;
    for (const auto& [sym, v] : values) top.offer(sym, v);
    std::stable_sort(values.begin(), values.end(),
                     [](auto& a, auto& b) { return a.second > b.second; });
    values.resize(std::min<std::size_t>(values.size(), 3));
    std::vector<std::pair<std::string_view, int>> got;
    for (const auto& e : top) got.emplace_back(e.sym, e.value);
    EXPECT_EQ(got, values) << "round " << round;
  }
}

// would_take answers whether offer would change the list, NaNs included (a NaN
// never enters a full list, and one inside it is passed over).
TEST(TopThree, WouldTakeExactlyWhenOfferChangesTheList) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values{nan, -1.0, 0.0, 1.0, 1.0, 2.0, 5.0};
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    TopThree<double> top;
    const std::vector<std::string> names{"A", "B", "C", "D", "E", "F"};
    for (std::size_t i = 0; i < 1 + rng() % names.size(); ++i) {
      const double value = values[rng() % values.size()];
      TopThree<double> offered = top;
      offered.offer(names[i], value);
      const bool changed = offered.size() != top.size() ||
                           !std::equal(top.begin(), top.end(), offered.begin(),
                                       [](const auto& a, const auto& b) { return a.sym == b.sym; });
      EXPECT_EQ(top.would_take(value), changed) << "round " << round << " value " << value;
      top = offered;
    }
  }
}

TEST(Summary, SectorTextCutAtACharacterBoundary) {
  EXPECT_EQ(tapewatch::ui::cut_to_bytes("Communication Services", 12), "Communicatio");
  EXPECT_EQ(tapewatch::ui::cut_to_bytes("Énergie renouv", 12), "Énergie ren");  // É is 2 bytes
  EXPECT_EQ(tapewatch::ui::cut_to_bytes("abcdefghijk€", 12), "abcdefghijk");  // € would end at 14
  EXPECT_EQ(tapewatch::ui::cut_to_bytes("short", 12), "short");
}

}  // namespace

namespace tapewatch::ui {
namespace {

SymbolRow sector_row(std::string sym, std::string sector, double chg) {
  SymbolRow row;
  row.sym = std::move(sym);
  row.last = 1.0;
  row.sector = std::move(sector);
  row.chg = chg;
  return row;
}

std::string text_of(const term::Line& line) {
  std::string text;
  for (const term::Span& span : line) text += span.text;
  return text;
}

// Changes whose sum overflows (to infinity, or to NaN when infinities of both
// signs meet) leave a sector with no usable average: it shows "-" in dark
// gray, after the sectors that have one, never "+inf%" or "nan%".
TEST(Summary, ASectorWhoseSumIsNotFiniteShowsADash) {
  App app(50);
  app.symbols.insert_or_assign(sector_row("A", "Tech", 1e308));
  app.symbols.insert_or_assign(sector_row("B", "Tech", 1e308));
  app.symbols.insert_or_assign(sector_row("C", "Mixed", 1e308));
  app.symbols.insert_or_assign(sector_row("D", "Mixed", 1e308));
  app.symbols.insert_or_assign(sector_row("E", "Mixed", -1e308));
  app.symbols.insert_or_assign(sector_row("F", "Mixed", -1e308));
  app.symbols.insert_or_assign(sector_row("G", "Energy", -0.5));
  const term::Line line = sectors_line(summarize(app));
  const std::string text = text_of(line);
  EXPECT_EQ(text.rfind("Sectors:  Energy -0.5%  ·  ", 0), 0U) << text;
  EXPECT_NE(text.find("Tech -"), std::string::npos) << text;
  EXPECT_NE(text.find("Mixed -"), std::string::npos) << text;
  for (const term::Span& span : line) {
    if (span.text == "-") {
      EXPECT_EQ(span.style.fg, term::colors::kDarkGray);
    }
  }
}

}  // namespace
}  // namespace tapewatch::ui
