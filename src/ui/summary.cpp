#include "ui/summary.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "state/block_scan.hpp"
#include "term/utf8.hpp"
#include "ui/format.hpp"
#include "version.hpp"

namespace tapewatch::ui {

namespace {

using namespace term::colors;
using term::Line;
using term::Style;

constexpr std::size_t kListed = 3;  // sectors shown
const Style kLabel = term::fg(kDarkGray);

}  // namespace

std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && term::is_continuation_byte(text[end])) --end;
  return text.substr(0, end);
}

namespace {

// Offers `top` the value of every row `eligible` accepts, in storage order. Once
// the list is full few values pass would_take, so most blocks of rows cost one
// vector compare.
template <typename Value, typename Eligible>
void collect_top(TopThree<Value>& top, const std::vector<Value>& column, const SymbolTable& rows,
                 Eligible eligible) {
  scan_in_blocks(
      0, column.size(), [&](std::size_t i) { return top.would_take(column[i]); },
      [&](std::size_t i) {
        if (top.would_take(column[i]) && eligible(i)) top.offer(rows.sym(i), column[i]);
      });
}

// Sum and count of the changes per sector id, added in storage order; `met` lists
// the sectors in the order they are first met. Rows without a sector or a chg add to one
// spare slot past the last id, which spares the walk a branch it would mispredict;
// the order of first meeting is read afterwards, from as few rows as it takes.
struct SectorSums {
  SectorSums(const RowColumns& c, std::size_t sectors) : sums(sectors + 1), counts(sectors + 1) {
    const auto spare = static_cast<std::uint32_t>(sectors);
    const std::uint32_t* ids = c.sector.data();
    const std::uint8_t* present = c.present.data();
    // An absent chg is -0.0, which changes no sum, not even a zero's sign: the
    // walk adds every row and counts only those with a chg, without a branch.
    const double* chg = c.chg.data();
    double* sum = sums.data();
    std::size_t* count = counts.data();
    for (std::size_t i = 0; i < c.size(); ++i) {
      const std::uint32_t sector = std::min(ids[i], spare);
      sum[sector] += chg[i];
      count[sector] += present[i] & RowColumns::kHasChg;
    }
    const auto used = static_cast<std::size_t>(
        std::count_if(counts.begin(), counts.end() - 1, [](std::size_t n) { return n != 0; }));
    std::vector<bool> seen(sectors);
    for (std::size_t i = 0; i < c.size() && met.size() < used; ++i) {
      const std::uint32_t sector = c.chg_sector(i);
      if (sector == RowColumns::kNoSector || seen[sector]) continue;
      seen[sector] = true;
      met.push_back(sector);
    }
  }
  std::vector<double> sums;
  std::vector<std::size_t> counts;
  std::vector<std::uint32_t> met;
};

}  // namespace

// Each part walks only the columns it needs in a short loop of its own, which the
// compiler keeps in registers: at 100,000 rows a frame is bound by these walks.
MarketSummary summarize(const App& app) {
  MarketSummary summary;
  summary.connected = app.connected;
  const SymbolTable& rows = app.symbols;
  const RowColumns& c = rows.columns();
  std::size_t priced = 0, up = 0, down = 0, highs = 0;
  for (const std::uint8_t flags : c.tests) {
    priced += static_cast<std::size_t>((flags & RowColumns::kPriced) != 0);
    up += static_cast<std::size_t>((flags & RowColumns::kUp) != 0);
    down += static_cast<std::size_t>((flags & RowColumns::kDown) != 0);
    highs += static_cast<std::size_t>((flags & RowColumns::kNewHigh) != 0);
  }
  summary.priced = priced;
  summary.up = up;
  summary.down = down;
  summary.highs = highs;
  collect_top(summary.leaders, c.dvol, rows,
              [&c](std::size_t i) { return (c.tests[i] & RowColumns::kPriced) != 0; });
  collect_top(summary.top_highs, c.hodc, rows, [&c](std::size_t i) { return c.hodc[i] != 0; });
  const SectorSums sector_sums(c, rows.sectors().size());
  summary.sectors.reserve(sector_sums.met.size());
  for (const std::uint32_t sector : sector_sums.met) {
    summary.sectors.emplace_back(
        rows.sectors().name(sector),
        sector_sums.sums[sector] / static_cast<double>(sector_sums.counts[sector]));
  }
  // Largest move first. A sum that overflowed has no usable average: it goes
  // last, which also keeps the order strict where a NaN could not be compared.
  const auto magnitude = [](double average) {
    return std::isfinite(average) ? std::fabs(average) : -1.0;
  };
  std::stable_sort(summary.sectors.begin(), summary.sectors.end(),
                   [&magnitude](const auto& a, const auto& b) {
                     return magnitude(a.second) > magnitude(b.second);
                   });
  return summary;
}

Line status_line(const MarketSummary& s, std::size_t width) {
  // Up and down ignore the price, so they can outnumber the priced rows.
  const std::size_t flat = s.priced > s.up + s.down ? s.priced - (s.up + s.down) : 0;
  const char* status = s.connected ? "Connected" : "Disconnected";
  const std::array<Line, 4> counts{
      Line{{"  │  ", {}}, {std::to_string(s.priced) + " symbols", {}}},
      Line{{"  │  ", {}}, {"▲ " + std::to_string(s.up), term::fg(kGreen)}},
      Line{{"  ", {}}, {"▼ " + std::to_string(s.down), term::fg(kRed)}},
      Line{{"  ", {}}, {"─ " + std::to_string(flat), term::fg(kDarkGray)}}};
  return term::leading_items(
      {{"●", term::fg(s.connected ? kGreen : kRed)}, {std::string(" ") + status, {}}}, counts,
      width);
}

Line sectors_line(const MarketSummary& s, std::size_t width) {
  Line label{{"Sectors:  ", kLabel}};
  if (s.sectors.empty()) {
    label.push_back({"no data", kLabel});
    return term::leading_items(std::move(label), {}, width);
  }
  std::vector<Line> items;
  for (std::size_t i = 0; i < s.sectors.size() && i < kListed; ++i) {
    const auto& [sector, average] = s.sectors[i];
    Line& item = items.emplace_back();
    if (i > 0) item.push_back({"  ·  ", {}});
    item.push_back({std::string(cut_to_bytes(sector, 12)) + " ", {}});
    if (std::isfinite(average)) {
      item.push_back({fmt_pct(average), term::fg(sign_color(average))});
    } else {
      item.push_back({"-", term::fg(kDarkGray)});  // as an absent value shows
    }
  }
  return term::leading_items(std::move(label), items, width);
}

Line leaders_line(const MarketSummary& s, std::size_t width) {
  Line label{{"$ Leaders:  ", kLabel}};
  if (s.leaders.size() == 0) {
    label.push_back({"no data", kLabel});
    return term::leading_items(std::move(label), {}, width);
  }
  std::vector<Line> items;
  for (const auto& [sym, dvol] : s.leaders) {
    Line& item = items.emplace_back();
    if (items.size() > 1) item.push_back({"  ·  ", {}});
    item.push_back({std::string(sym), term::bold_fg(kWhite)});
    item.push_back({" " + fmt_dollars(dvol), {}});
  }
  return term::leading_items(std::move(label), items, width);
}

Line highs_line(const MarketSummary& s, std::size_t width) {
  std::vector<Line> items{{{std::to_string(s.highs) + " symbols", {}}}};
  if (s.highs != 0) {
    for (const auto& [sym, count] : s.top_highs) {
      // The first symbol carries the "Top:" that announces the list.
      Line& item = items.emplace_back();
      item.push_back({items.size() == 2 ? "  ·  Top: " : "  ", {}});
      item.push_back({std::string(sym), term::bold_fg(kYellow)});
      item.push_back({" " + std::to_string(count) + "x", term::fg(kYellow)});
    }
  }
  return term::leading_items({{"HOD Breaks:  ", kLabel}}, items, width);
}

void render_summary(term::Buffer& buf, const App& app, term::Rect area) {
  term::draw_box(buf, area, Style{}, {{std::string(kSummaryTitle), {}}},
                 {{std::string(" v") + kVersion + " ", term::fg(kDarkGray)}});
  const term::Rect inner = area.inner();
  const MarketSummary summary = summarize(app);
  const std::array<Line, kSummaryLines> lines{
      status_line(summary, inner.width), sectors_line(summary, inner.width),
      leaders_line(summary, inner.width), highs_line(summary, inner.width)};
  for (std::uint16_t i = 0; i < kSummaryLines && i < inner.height; ++i) {
    term::draw_line(buf, inner.row(i), lines[i]);
  }
}

}  // namespace tapewatch::ui
