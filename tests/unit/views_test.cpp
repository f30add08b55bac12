/*
 * Checks which rows a tab shows, in what order and how many, by filling an App, choosing a tab and
 * a search, and comparing the result with literal lists or a stable sort. A regular tab filters
 * the symbol table by its own field, the price and the search, then sorts and cuts to max_rows.
 * The after-hours tab reads ah_rows instead and is narrowed by the search alone. Most tests
 * compare total_rows with the rows themselves, so the count and the list have to change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "state/app.hpp"
#include "state/tabs.hpp"
#include "state/views.hpp"
#include "support/rows.hpp"
#include "support/table_rows.hpp"

namespace tapewatch {
namespace {

using test::get_rows;
using test::row;

// A row whose symbol is already stored replaces the earlier one, so a test that counts rows needs
// distinct symbols.
void add(App& app, SymbolRow r) { app.symbols.insert_or_assign(std::move(r)); }

AhRow ah(std::string sym, std::optional<std::string> name = std::nullopt, double last = 1.0) {
  AhRow r;
  r.sym = std::move(sym);
  r.name = std::move(name);
  r.last = last;
  return r;
}

// The symbols are copied out, so the list stays valid after the temporary rows from get_rows are
// gone.
std::vector<std::string> syms(const std::vector<SymbolRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.sym);
  return out;
}

TEST(Tabs, LabelsAndSortSpecsInTabOrder) {
  const std::vector<std::string> labels{"1:Volume", "2:Gainers", "3:Losers",  "4:Gaps",
                                        "5:Active", "6:HOD",     "7:Vol/Min", "8:All"};
  // The loop runs to TABS.size(), so a tab added there needs its label in this list too.
  for (std::size_t i = 0; i < TABS.size(); ++i) EXPECT_EQ(TABS[i].label, labels[i]);
  // Ascending order puts the most negative change first among the losers and sorts "8:All" by
  // symbol; the other six tabs start with the largest value.
  EXPECT_TRUE(TABS[2].sort.ascending);
  EXPECT_TRUE(TABS[7].sort.ascending);
  EXPECT_TRUE(TABS[3].sort.by_magnitude);
  for (std::size_t i : {0U, 1U, 3U, 4U, 5U, 6U}) EXPECT_FALSE(TABS[i].sort.ascending) << i;
}

TEST(Views, NewAppHasEveryViewEmpty) {
  App app{50};
  EXPECT_TRUE(app.symbols.empty());
  EXPECT_TRUE(app.ah_rows.empty());
  EXPECT_EQ(app.search, "");
  EXPECT_FALSE(app.search_mode);
  EXPECT_FALSE(app.connected);
  EXPECT_EQ(app.scroll, 0U);
  EXPECT_EQ(app.max_rows, 50U);
  // The bound is inclusive so that the after-hours tab is checked along with the regular ones.
  for (std::size_t tab = 0; tab <= kAfterHoursTab; ++tab) {
    app.tab = tab;
    EXPECT_EQ(total_rows(app), 0U) << tab;
  }
}

// One row per case, differing in the fields the views look at; every case is
// checked against the order each tab must give.
struct ViewCase {
  // Also used as the test's name by the suite's name generator, so it has to be unique and made of
  // letters, digits and underscores.
  const char* name;
  std::size_t tab;
  std::vector<SymbolRow> rows;
  std::vector<std::string> expected;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
  // raw bytes.
  friend void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }
};

// This and the helpers below change only the fields a case is about. The rest comes from row(),
// whose price has to be positive or the row would reach no regular view.
SymbolRow with_vol(const char* sym, std::int64_t vol) {
  auto r = row(sym);
  r.vol = vol;
  return r;
}
SymbolRow with_chg(const char* sym, std::optional<double> chg) {
  auto r = row(sym);
  r.chg = chg;
  return r;
}
SymbolRow with_gap(const char* sym, std::optional<double> gap) {
  auto r = row(sym);
  r.gap = gap;
  return r;
}
SymbolRow with_last(const char* sym, double last) {
  auto r = row(sym);
  r.last = last;
  return r;
}
SymbolRow with_hodc(const char* sym, std::uint32_t hodc) {
  auto r = row(sym);
  r.hodc = hodc;
  return r;
}
// Sets both fields so that the same three rows serve two tabs with opposite results: trade counts
// 10, 30, 20 give B, C, A, while volumes per minute 900, 1, 5 give A, C, B.
SymbolRow with_tc_vpm(const char* sym, std::int64_t tc, std::int64_t vpm) {
  auto r = row(sym);
  r.tc = tc;
  r.vpm = vpm;
  return r;
}

class ViewOrder : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewOrder, FiltersAndSorts) {
  const ViewCase& c = GetParam();
  App app{50};
  app.tab = c.tab;
  for (const auto& r : c.rows) add(app, r);
  EXPECT_EQ(syms(get_rows(app)), c.expected);
  // Every case has far fewer rows than the 50 allowed, so the cut plays no part here.
  EXPECT_EQ(total_rows(app), c.expected.size());
}

// NaN compares false with everything, so a row with this price is not above zero and has to be
// left out.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Some values sit where a narrower type would fail: 9000000000 does not fit in 32 bits, and
// 4294967295 would turn negative as a signed 32-bit number and sort last. By magnitude, the gaps
// 5.0, absent and -7.0 count as 5, 0 and 7, which gives C, A, B.
INSTANTIATE_TEST_SUITE_P(
    Tabs, ViewOrder,
    testing::Values(
        ViewCase{"VolumeLargestFirstNegativesLast",
                 0,
                 {with_vol("A", 5), with_vol("B", -3), with_vol("C", 9000000000LL)},
                 {"C", "A", "B"}},
        ViewCase{"GainersOnlyPositiveChange",
                 1,
                 {with_chg("A", 1.5), with_chg("B", 0.0), with_chg("C", std::nullopt),
                  with_chg("D", 7.0), with_chg("E", -2.0)},
                 {"D", "A"}},
        ViewCase{"LosersMostNegativeFirst",
                 2,
                 {with_chg("A", -1.0), with_chg("B", -9.0), with_chg("C", std::nullopt),
                  with_chg("D", 2.0)},
                 {"B", "A"}},
        ViewCase{"GapsByMagnitudeAbsentCountsAsZero",
                 3,
                 {with_gap("A", 5.0), with_gap("B", std::nullopt), with_gap("C", -7.0)},
                 {"C", "A", "B"}},
        ViewCase{"ActiveByTradeCount",
                 4,
                 {with_tc_vpm("A", 10, 900), with_tc_vpm("B", 30, 1), with_tc_vpm("C", 20, 5)},
                 {"B", "C", "A"}},
        ViewCase{"HodKeepsNonZeroCountsLargestFirst",
                 5,
                 {with_hodc("A", 0), with_hodc("B", 4294967295U), with_hodc("C", 2)},
                 {"B", "C"}},
        ViewCase{"VolPerMinLargestFirst",
                 6,
                 {with_tc_vpm("A", 10, 900), with_tc_vpm("B", 30, 1), with_tc_vpm("C", 20, 5)},
                 {"A", "C", "B"}},
        // Byte order: upper case before lower case, a prefix first, UTF-8 after ASCII.
        ViewCase{"AllByBytesAscending",
                 7,
                 {row("b"), row("AB"), row("A"), row("\xC3\x89Z"), row("Z")},
                 {"A", "AB", "Z", "b", "\xC3\x89Z"}},
        // Only a positive price reaches a regular view, even "8:All".
        ViewCase{"NonPositiveOrNaNPriceLeftOut",
                 7,
                 {with_last("A", 0.0), with_last("B", -1.0), with_last("C", kNaN),
                  with_last("D", 0.01), with_last("E", -0.0)},
                 {"D"}}),
    [](const testing::TestParamInfo<ViewCase>& p) { return p.param.name; });

TEST(Views, MaxRowsKeepsTheLargest) {
  App app{50};
  // Volumes 0 to 59 go in smallest first, so keeping the first 50 stored would fail. The view must
  // run from 59 down to 10.
  for (int i = 0; i < 60; ++i) add(app, with_vol(("S" + std::to_string(i)).c_str(), i));
  const auto rows = get_rows(app);
  ASSERT_EQ(rows.size(), 50U);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].vol, 59 - static_cast<int>(i));
  // The total counts rows after the cut: 50, not the 60 stored.
  EXPECT_EQ(total_rows(app), 50U);
}

TEST(Views, MaxRowsZeroEmptiesRegularViewsButNotAfterHours) {
  App app{0};
  add(app, with_vol("A", 1));
  app.ah_rows = {ah("X"), ah("Y")};
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    app.tab = tab;
    EXPECT_TRUE(get_rows(app).empty()) << tab;
    EXPECT_EQ(total_rows(app), 0U) << tab;
  }
  app.tab = kAfterHoursTab;
  EXPECT_EQ(total_rows(app), 2U);
}

TEST(Views, TiesKeepEveryRowWhateverTheirOrder) {
  App app{50};
  for (const char* s : {"A", "B", "C"}) add(app, with_vol(s, 7));
  add(app, with_vol("D", 8));
  const auto got = syms(get_rows(app));
  ASSERT_EQ(got.size(), 4U);
  EXPECT_EQ(got[0], "D");
  // The multiset compares the three tied rows without regard to order, yet still counts repeats.
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((std::multiset<std::string>(got.begin() + 1, got.end())),
            (std::multiset<std::string>{"A", "B", "C"}));
}

TEST(Views, RowsAreIndependentCopies) {
  App app{50};
  SymbolRow original = row("AAPL");
  original.name = "Apple";
  add(app, original);
  auto rows = get_rows(app);
  ASSERT_EQ(rows.size(), 1U);
  // Writing to the returned row must not reach the table, so the stored row is read back
  // afterwards and compared with the one put in.
  rows[0].sym = "CHANGED";
  rows[0].name = "Other";
  EXPECT_TRUE(test::same_row(app.symbols.at("AAPL"), original));
}

SymbolRow named(const char* sym, std::optional<std::string> name) {
  auto r = row(sym);
  r.name = std::move(name);
  return r;
}

struct SearchCase {
  const char* name;
  std::string search;
  std::vector<std::string> expected;  // in "8:All" order
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class Search : public testing::TestWithParam<SearchCase> {};

// The symbol is matched as stored, the name upper-cased, the search upper-cased.
TEST_P(Search, MatchesSymbolAsStoredOrNameUpperCased) {
  App app{50};
  app.tab = 7;
  add(app, named("AAPL", "Apple Inc."));
  add(app, named("XYZ", "Saab AB"));
  // The search is upper-cased to "LOW" while this symbol stays in lower case, and there is no name
  // to match instead.
  add(app, named("lower", std::nullopt));
  // The literal is split because a hex escape takes in every hex digit that follows: the "e" would
  // otherwise become part of \x9F. The "c" of "clair" below needs the same split.
  add(app, named("Q1",
                 "Stra\xC3\x9F"
                 "e Holdings"));  // "Straße"
  add(app, named("Q2",
                 "\xC3\xA9"
                 "clair"));  // "éclair"
  app.search = GetParam().search;
  EXPECT_EQ(syms(get_rows(app)), GetParam().expected);
  EXPECT_EQ(total_rows(app), GetParam().expected.size());
}

// Expected lists follow byte order, hence "lower" after the upper-case symbols. "aa" becomes "AA",
// which is in the symbol AAPL and in "SAAB AB". The accented case needs upper-casing beyond ASCII
// on both sides, since the search mixes a small é with capital letters.
INSTANTIATE_TEST_SUITE_P(
    Views, Search,
    testing::Values(SearchCase{"Empty", "", {"AAPL", "Q1", "Q2", "XYZ", "lower"}},
                    SearchCase{"LowerCaseFindsSymbolAndName", "aa", {"AAPL", "XYZ"}},
                    SearchCase{"LowerCaseSymbolNotFoundByLetters", "low", {}},
                    SearchCase{"SymbolWithoutLettersFound", "1", {"Q1"}},
                    // Full upper-casing: ß becomes SS, so "STRASSE" is in the name.
                    SearchCase{"SharpSBecomesSS", "straße", {"Q1"}},
                    SearchCase{"SharpSMatchesSS", "strasse", {"Q1"}},
                    SearchCase{"AccentedNameUpperCased",
                               "\xC3\xA9"
                               "CL",
                               {"Q2"}},
                    SearchCase{"NothingMatches", "zzz", {}}),
    [](const testing::TestParamInfo<SearchCase>& p) { return p.param.name; });

TEST(Views, AfterHoursViewKeepsOrderAndDuplicatesIgnoresPriceAndMaxRows) {
  App app{1};
  app.tab = kAfterHoursTab;
  // Each row would break a rule of the regular views: two share a symbol, two have no positive
  // price, and three exceed a max_rows of 1.
  app.ah_rows = {ah("B", std::nullopt, 0.0), ah("A", "Saab"), ah("B", std::nullopt, -2.0)};
  EXPECT_EQ(total_rows(app), 3U);
  auto view = after_hours_rows(app);
  ASSERT_EQ(view.size(), 3U);
  // The view holds pointers into ah_rows rather than copies, so ah_rows must not be resized or
  // replaced while a view is in use.
  EXPECT_EQ(view[0], &app.ah_rows[0]);
  EXPECT_EQ(view[2], &app.ah_rows[2]);

  app.search = "aa";
  view = after_hours_rows(app);
  ASSERT_EQ(view.size(), 1U);
  EXPECT_EQ(view[0]->sym, "A");
  EXPECT_EQ(total_rows(app), 1U);

  app.search = "nomatch";
  EXPECT_EQ(total_rows(app), 0U);
}

TEST(Views, TwelveAfterHoursRowsWhateverMaxRows) {
  for (std::size_t max_rows : {0U, 5U, 50U}) {
    App app{max_rows};
    app.tab = kAfterHoursTab;
    // Twelve default-made rows are enough, because this view neither merges equal symbols nor
    // looks at prices. The limits tried are zero, below twelve and above it.
    app.ah_rows.resize(12);
    EXPECT_EQ(total_rows(app), 12U) << max_rows;
  }
}

}  // namespace
}  // namespace tapewatch

namespace tapewatch {
namespace {

// The view is selected without sorting the rows it drops; cut or not, it must
// still be exactly the first max_rows of the stable order, ties in map order
// included.
TEST(Views, CutViewEqualsTheStableSortCut) {
  // The fixed seed gives the same rows on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    // The limits cover an empty view, small cuts, and 1000, which is more than the table can hold
    // and so never cuts.
    for (std::size_t max_rows : {0, 1, 5, 40, 1000}) {
      App app{max_rows};
      app.tab = tab;
      for (int i = 0; i < 60; ++i) {
        // A symbol drawn twice replaces its earlier row, so the table may end up with fewer than
        // 60 rows.
        SymbolRow r = test::row("S" + std::to_string(rng() % 1000));
        r.vol = static_cast<std::int64_t>(rng() % 5);  // few values: many ties
        // About one row in four has no change, and likewise no gap, so absent values are filtered
        // and sorted too.
        if (rng() % 4 != 0) r.chg = static_cast<double>(rng() % 5) - 2.0;
        if (rng() % 4 != 0) r.gap = static_cast<double>(rng() % 5) - 2.0;
        r.tc = static_cast<std::int64_t>(rng() % 3);
        r.hodc = static_cast<std::uint32_t>(rng() % 3);
        r.vpm = static_cast<std::int64_t>(rng() % 3);
        app.symbols.insert_or_assign(r);
      }
      const std::vector<SymbolRow> all = test::all_rows(app.symbols);
      std::vector<std::size_t> expected;
      // Indices are gathered in storage order, and the stable sort keeps that order among equal
      // rows. This is what fixes the place of ties in the expected list.
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (test::tab_keeps(TABS[tab], all[i]) && all[i].last > 0.0) expected.push_back(i);
      }
      std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
        return test::comes_before(all[a], all[b], TABS[tab].sort);
      });
      if (expected.size() > max_rows) expected.resize(max_rows);
      // Comparing row indices rather than values exposes two tied rows that have changed places.
      EXPECT_EQ(view_rows(app), expected) << "tab " << tab << " max_rows " << max_rows;
    }
  }
}

}  // namespace
}  // namespace tapewatch
