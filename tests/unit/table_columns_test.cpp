// The summary and the views, worked out from the table's columns, equal a
// straightforward count and sort over the whole rows read back, after each step of
// a long random run of snapshots, updates, a bounded table and a search.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "feed/message.hpp"
#include "state/app.hpp"
#include "state/apply.hpp"
#include "state/tabs.hpp"
#include "state/views.hpp"
#include "support/table_rows.hpp"
#include "ui/summary.hpp"

namespace tapewatch {
namespace {

using Entries = std::vector<std::pair<std::string_view, double>>;

template <typename Top>
Entries entries(const Top& top) {
  Entries out;
  for (const auto& entry : top) out.emplace_back(entry.sym, static_cast<double>(entry.value));
  return out;
}

void expect_same(const Entries& got, const Entries& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << what << " " << i;
    EXPECT_TRUE(test::same_bits(got[i].second, want[i].second))  // NaN equals NaN
        << what << " " << got[i].first << " " << got[i].second << " vs " << want[i].second;
  }
}

// The panel counted from whole rows, with sectors as texts: equal averages keep the
// order in which their sectors are first met.
// The summary's texts view `rows`.
ui::MarketSummary recount(const std::vector<SymbolRow>& rows) {
  ui::MarketSummary s;
  std::vector<std::pair<std::string_view, std::pair<double, std::size_t>>> sums;
  for (const SymbolRow& row : rows) {
    if (row.last > 0.0) {
      ++s.priced;
      s.leaders.offer(row.sym, row.dvol);
    }
    if (row.chg && *row.chg > 0.0) ++s.up;
    if (row.chg && *row.chg < 0.0) ++s.down;
    if (row.chg && row.sector) {
      auto at = std::find_if(sums.begin(), sums.end(),
                             [&row](const auto& entry) { return entry.first == *row.sector; });
      if (at == sums.end()) at = sums.insert(sums.end(), {*row.sector, {0.0, 0}});
      at->second.first += *row.chg;
      ++at->second.second;
    }
    if (row.hodc != 0) {
      ++s.highs;
      s.top_highs.offer(row.sym, row.hodc);
    }
  }
  for (const auto& [sector, sum_count] : sums)
    s.sectors.emplace_back(sector, sum_count.first / static_cast<double>(sum_count.second));
  const auto magnitude = [](double a) { return std::isfinite(a) ? std::fabs(a) : -1.0; };
  std::stable_sort(s.sectors.begin(), s.sectors.end(), [&](const auto& a, const auto& b) {
    return magnitude(a.second) > magnitude(b.second);
  });
  return s;
}

std::string ascii_upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return text;
}

// The view filtered and stably sorted from whole rows, then cut (the market's
// texts are ASCII).
std::vector<std::size_t> resort(const App& app) {
  std::vector<std::size_t> rows;
  const std::string upper = ascii_upper(app.search);
  const std::vector<SymbolRow> all = test::all_rows(app.symbols);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const SymbolRow& row = all[i];
    const bool found = row.sym.find(upper) != std::string::npos ||
                       (row.name && ascii_upper(row.name->str()).find(upper) != std::string::npos);
    if (test::tab_keeps(TABS[app.tab], row) && row.last > 0.0 && found) rows.push_back(i);
  }
  std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
    return test::comes_before(all[a], all[b], TABS[app.tab].sort);
  });
  if (rows.size() > app.max_rows) rows.resize(app.max_rows);
  return rows;
}

void expect_in_step(App& app, const std::string& step) {
  SCOPED_TRACE(step);
  const ui::MarketSummary got = ui::summarize(app);
  const std::vector<SymbolRow> rows = test::all_rows(app.symbols);
  const ui::MarketSummary want = recount(rows);
  EXPECT_EQ(got.priced, want.priced);
  EXPECT_EQ(got.up, want.up);
  EXPECT_EQ(got.down, want.down);
  EXPECT_EQ(got.highs, want.highs);
  expect_same(got.sectors, want.sectors, "sectors");
  expect_same(entries(got.leaders), entries(want.leaders), "leaders");
  expect_same(entries(got.top_highs), entries(want.top_highs), "highs");
  for (std::size_t tab = 0; tab < TABS.size(); ++tab) {
    app.tab = tab;
    EXPECT_EQ(view_rows(app), resort(app)) << "tab " << tab;
    EXPECT_EQ(total_rows(app), resort(app).size()) << "tab " << tab;
  }
  app.tab = 0;
}

// Few distinct values, so ties everywhere; many sectors, some met only in updates;
// absent fields, unpriced rows, changes that cancel or overflow.
class Market {
 public:
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  explicit Market(unsigned seed) : rng_(seed) {}

  SymbolRow next_row() {
    SymbolRow row;
    row.sym = "S" + std::to_string(pick(300));
    if (pick(3) != 0) row.name = row.sym + " Corp";
    row.last = std::array{0.0, -1.0, 1.0, 2.5, 10.0, 10.0, kNaN}[pick(7)];
    if (pick(5) != 0) row.chg = std::array{-2.0, -0.5, 0.0, -0.0, 0.5, 2.0, 1e308}[pick(7)];
    if (pick(4) != 0) row.gap = static_cast<double>(pick(5)) - 2.0;
    row.vol = pick(4);
    row.tc = pick(3);
    row.vpm = pick(3);
    row.hodc = static_cast<std::uint32_t>(pick(4));
    row.dvol = pick(8) == 0 ? kNaN : static_cast<double>(pick(6)) * 1e6;
    if (pick(6) != 0) row.sector = "Sector " + std::to_string(pick(sectors_));
    return row;
  }
  std::vector<SymbolRow> rows(std::size_t count) {
    std::vector<SymbolRow> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(next_row());
    return out;
  }
  std::int64_t pick(std::int64_t n) { return static_cast<std::int64_t>(rng_() % n); }
  std::int64_t sectors_ = 40;

 private:
  std::mt19937 rng_;
};

TEST(TableColumns, ColumnsStayInStepWithTheRows) {
  Market market(5);
  App app(25);
  for (int round = 0; round < 6; ++round) {
    apply_message(app, Snapshot{market.rows(200)});
    expect_in_step(app, "snapshot " + std::to_string(round));
    for (int update = 0; update < 30; ++update) {
      apply_message(app, Update{market.rows(12)});
      expect_in_step(app, "update " + std::to_string(update));
    }
    app.search = round % 2 == 0 ? "1" : "corp";
    expect_in_step(app, "search");
    app.search.clear();
  }
  // Updates that bring new sector texts without end: the names are counted afresh
  // from the rows now and then, and the frames never notice.
  market.sectors_ = 100'000;
  for (int update = 0; update < 200; ++update) apply_message(app, Update{market.rows(12)});
  expect_in_step(app, "many sectors");
  EXPECT_LE(app.symbols.sectors().size(), 2 * app.symbols.size() + 64);
  apply_message(app, Snapshot{});
  expect_in_step(app, "empty snapshot");
}

// One row updated again and again, each time with a new long sector text that
// differs from the last only in its final bytes: the table holds at most twice what
// the rows use and the spare room, and the sectors stay told apart by whole text.
TEST(TableColumns, NewSectorTextsWithoutEndStayWithinTheByteLimit) {
  constexpr std::size_t kLength = 100'000;
  // Two rows, each with a text of at most kLength + 4 bytes.
  constexpr std::size_t kBound = 2 * 2 * (kLength + 4) + SymbolTable::kSpareSectorBytes;
  App app(10);
  SymbolRow steady;
  steady.sym = "STDY";
  steady.last = 1.0;
  steady.chg = 2.0;
  steady.sector = std::string(kLength, 's');  // a different text of the same length
  apply_message(app, Snapshot{{steady}});
  SymbolRow flood = steady;
  flood.sym = "FLOOD";
  flood.chg = -1.0;
  // 30 MB of sector text in all, over twenty times the limit.
  for (int update = 0; update < 300; ++update) {
    flood.sector = std::string(kLength, 's') + std::to_string(update % 2 == 0 ? update : 1);
    apply_message(app, Update{{flood}});
    ASSERT_LE(app.symbols.sectors().bytes(), app.symbols.sector_bytes_limit()) << update;
    ASSERT_LE(app.symbols.sector_bytes_limit(), kBound) << update;
  }
  expect_in_step(app, "after the flood");
  const ui::MarketSummary summary = ui::summarize(app);
  ASSERT_EQ(summary.sectors.size(), 2U);
  EXPECT_EQ(summary.sectors[0].first, *steady.sector);
  EXPECT_EQ(summary.sectors[1].first, *flood.sector);

  // A copy holds its own names and goes on from them.
  App copy = app;
  flood.sector = steady.sector;
  apply_message(copy, Update{{flood}});
  expect_in_step(copy, "copy");
  expect_in_step(app, "original after the copy changed");
  ASSERT_EQ(ui::summarize(copy).sectors.size(), 1U);
}

TEST(TableColumns, ABoundedTableKeepsColumnsForTheRowsItKeeps) {
  Market market(9);
  App app(1000);
  app.symbols = SymbolTable(40);
  apply_message(app, Snapshot{market.rows(100)});
  EXPECT_EQ(app.symbols.size(), 40U);
  EXPECT_EQ(app.symbols.columns().size(), 40U);
  expect_in_step(app, "bounded snapshot");
  for (int update = 0; update < 20; ++update) apply_message(app, Update{market.rows(10)});
  EXPECT_EQ(app.symbols.columns().size(), 40U);
  expect_in_step(app, "bounded updates");

  SymbolTable table;  // rows stored before they became the App's, without a bound
  for (SymbolRow& row : market.rows(50)) table.insert_or_assign(std::move(row));
  app.symbols = std::move(table);
  expect_in_step(app, "table taken over");
}

// Sectors whose averages are equal are listed in the order the rows first meet
// them, whatever order their texts were first seen in.
TEST(TableColumns, EqualSectorAveragesKeepTheOrderTheRowsMeetThem) {
  App app(50);
  auto row = [](std::string sym, std::string sector) {
    SymbolRow r;
    r.sym = std::move(sym);
    r.last = 1.0;
    r.chg = 1.0;
    r.sector = std::move(sector);
    return r;
  };
  apply_message(app, Snapshot{{row("A", "Zeta"), row("B", "Alpha"), row("C", "Mid")}});
  apply_message(app, Update{{row("A", "Mid")}});  // A, stored first, now meets Mid first
  const ui::MarketSummary summary = ui::summarize(app);
  ASSERT_EQ(summary.sectors.size(), 2U);
  EXPECT_EQ(summary.sectors[0].first, "Mid");
  EXPECT_EQ(summary.sectors[1].first, "Alpha");
}

}  // namespace
}  // namespace tapewatch
