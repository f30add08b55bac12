#include "ui/summary.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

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
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  return text.substr(0, end);
}

namespace {

// Walks over one or two columns each: short loops the compiler keeps in registers
// (and counts without branches), streaming only the bytes they use.
template <typename Value, typename Test>
std::size_t count_where(const std::vector<Value>& column, Test test) {
  std::size_t count = 0;
  for (const Value value : column) count += static_cast<std::size_t>(test(value));
  return count;
}

}  // namespace

MarketSummary summarize(const App& app) {
  MarketSummary summary;
  summary.connected = app.connected;
  const MarketRows& rows = app.symbols;
  const RowColumns& c = rows.columns();
  summary.priced = count_where(c.last, [](double last) { return last > 0.0; });
  // An absent chg is 0 in its column: neither up nor down.
  summary.up = count_where(c.chg, [](double chg) { return chg > 0.0; });
  summary.down = count_where(c.chg, [](double chg) { return chg < 0.0; });
  summary.highs = count_where(c.hodc, [](std::uint32_t hodc) { return hodc != 0; });
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c.last[i] > 0.0 && summary.leaders.would_take(c.dvol[i]))
      summary.leaders.offer(rows.row(i).sym, c.dvol[i]);
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c.hodc[i] != 0 && summary.top_highs.would_take(c.hodc[i]))
      summary.top_highs.offer(rows.row(i).sym, c.hodc[i]);
  }
  // Sum and count per sector id, summed in storage order; `met` lists the sectors
  // in the order they are first met.
  std::vector<std::pair<double, std::size_t>> sums(rows.sectors().size());
  std::vector<std::uint32_t> met;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c.chg_sector[i] == RowColumns::kNoSector) continue;
    auto& [sum, count] = sums[c.chg_sector[i]];
    if (count == 0) met.push_back(c.chg_sector[i]);
    sum += c.chg[i];
    ++count;
  }
  summary.sectors.reserve(met.size());
  for (const std::uint32_t sector : met) {
    const auto& [sum, count] = sums[sector];
    summary.sectors.emplace_back(rows.sectors().name(sector), sum / static_cast<double>(count));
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

Line status_line(const MarketSummary& s) {
  // Up and down ignore the price, so they can outnumber the priced rows.
  const std::size_t flat = s.priced > s.up + s.down ? s.priced - (s.up + s.down) : 0;
  const char* status = s.connected ? "Connected" : "Disconnected";
  return {{"●", term::fg(s.connected ? kGreen : kRed)},
          {std::string(" ") + status + "  │  " + std::to_string(s.priced) + " symbols  │  ", {}},
          {"▲ " + std::to_string(s.up), term::fg(kGreen)},
          {"  ", {}},
          {"▼ " + std::to_string(s.down), term::fg(kRed)},
          {"  ", {}},
          {"─ " + std::to_string(flat), term::fg(kDarkGray)}};
}

Line sectors_line(const MarketSummary& s) {
  Line line{{"Sectors:  ", kLabel}};
  if (s.sectors.empty()) {
    line.push_back({"no data", kLabel});
    return line;
  }
  for (std::size_t i = 0; i < s.sectors.size() && i < kListed; ++i) {
    const auto& [sector, average] = s.sectors[i];
    if (i > 0) line.push_back({"  ·  ", {}});
    line.push_back({std::string(cut_to_bytes(sector, 12)) + " ", {}});
    if (std::isfinite(average)) {
      line.push_back({fmt_pct(average), term::fg(sign_color(average))});
    } else {
      line.push_back({"-", term::fg(kDarkGray)});  // as an absent value shows
    }
  }
  return line;
}

Line leaders_line(const MarketSummary& s) {
  Line line{{"$ Leaders:  ", kLabel}};
  if (s.leaders.size() == 0) {
    line.push_back({"no data", kLabel});
    return line;
  }
  bool first = true;
  for (const auto& [sym, dvol] : s.leaders) {
    if (!first) line.push_back({"  ·  ", {}});
    first = false;
    line.push_back({std::string(sym), term::bold_fg(kWhite)});
    line.push_back({" " + fmt_dollars(dvol), {}});
  }
  return line;
}

Line highs_line(const MarketSummary& s) {
  Line line{{"HOD Breaks:  ", kLabel}, {std::to_string(s.highs) + " symbols", {}}};
  if (s.highs == 0) return line;
  line.push_back({"  ·  Top: ", {}});
  bool first = true;
  for (const auto& [sym, count] : s.top_highs) {
    if (!first) line.push_back({"  ", {}});
    first = false;
    line.push_back({std::string(sym), term::bold_fg(kYellow)});
    line.push_back({" " + std::to_string(count) + "x", term::fg(kYellow)});
  }
  return line;
}

void render_summary(term::Buffer& buf, const App& app, term::Rect area) {
  term::draw_box(buf, area, Style{}, {{" quillfern Scanner ", {}}},
                 {{std::string(" v") + kVersion + " ", term::fg(kDarkGray)}});
  const term::Rect inner = area.inner();
  const MarketSummary summary = summarize(app);
  const std::array<Line, kSummaryLines> lines{status_line(summary), sectors_line(summary),
                                              leaders_line(summary), highs_line(summary)};
  for (std::uint16_t i = 0; i < kSummaryLines && i < inner.height; ++i) {
    term::draw_line(buf, inner.row(i), lines[i]);
  }
}

}  // namespace tapewatch::ui
