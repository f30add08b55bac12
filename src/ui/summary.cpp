#include "ui/summary.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "ui/format.hpp"

namespace tapewatch::ui {

namespace {

using namespace term::colors;
using term::Line;
using term::Style;

constexpr std::size_t kListed = 3;  // entries shown per list
const Style kLabel = term::fg(kDarkGray);

// The first `count` entries of `pairs` by descending value; ties keep their order.
template <typename Value>
void keep_largest(std::vector<std::pair<std::string_view, Value>>& pairs, std::size_t count) {
  auto larger = [](const auto& a, const auto& b) { return a.second > b.second; };
  std::stable_sort(pairs.begin(), pairs.end(), larger);
  if (pairs.size() > count) pairs.resize(count);
}

}  // namespace

std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  return text.substr(0, end);
}

Line status_line(const App& app) {
  std::size_t priced = 0;
  std::size_t up = 0;
  std::size_t down = 0;
  for (const auto& [sym, row] : app.symbols) {
    if (row.last > 0.0) ++priced;
    if (row.chg && *row.chg > 0.0) ++up;
    if (row.chg && *row.chg < 0.0) ++down;
  }
  // Up and down ignore the price, so they can outnumber the priced rows.
  const std::size_t flat = priced > up + down ? priced - (up + down) : 0;
  const char* status = app.connected ? "Connected" : "Disconnected";
  return {{"●", term::fg(app.connected ? kGreen : kRed)},
          {std::string(" ") + status + "  │  " + std::to_string(priced) + " symbols  │  ", {}},
          {"▲ " + std::to_string(up), term::fg(kGreen)},
          {"  ", {}},
          {"▼ " + std::to_string(down), term::fg(kRed)},
          {"  ", {}},
          {"─ " + std::to_string(flat), term::fg(kDarkGray)}};
}

Line sectors_line(const App& app) {
  // Sum and count per sector, in the order the values are met.
  std::unordered_map<std::string_view, std::pair<double, std::size_t>> sums;
  for (const auto& [sym, row] : app.symbols) {
    if (!row.sector || !row.chg) continue;
    auto& [sum, count] = sums[*row.sector];
    sum += *row.chg;
    ++count;
  }
  std::vector<std::pair<std::string_view, double>> averages;
  averages.reserve(sums.size());
  for (const auto& [sector, sum_count] : sums) {
    averages.emplace_back(sector, sum_count.first / static_cast<double>(sum_count.second));
  }
  std::stable_sort(averages.begin(), averages.end(),
                   [](const auto& a, const auto& b) { return std::fabs(a.second) > std::fabs(b.second); });

  Line line{{"Sectors:  ", kLabel}};
  if (averages.empty()) {
    line.push_back({"no data", kLabel});
    return line;
  }
  for (std::size_t i = 0; i < averages.size() && i < kListed; ++i) {
    if (i > 0) line.push_back({"  ·  ", {}});
    line.push_back({std::string(cut_to_bytes(averages[i].first, 12)) + " ", {}});
    line.push_back({fmt_pct(averages[i].second), term::fg(sign_color(averages[i].second))});
  }
  return line;
}

Line leaders_line(const App& app) {
  std::vector<std::pair<std::string_view, double>> leaders;
  for (const auto& [sym, row] : app.symbols) {
    if (row.last > 0.0) leaders.emplace_back(row.sym, row.dvol);
  }
  keep_largest(leaders, kListed);

  Line line{{"$ Leaders:  ", kLabel}};
  if (leaders.empty()) {
    line.push_back({"no data", kLabel});
    return line;
  }
  for (std::size_t i = 0; i < leaders.size(); ++i) {
    if (i > 0) line.push_back({"  ·  ", {}});
    line.push_back({std::string(leaders[i].first), term::bold_fg(kWhite)});
    line.push_back({" " + fmt_dollars(leaders[i].second), {}});
  }
  return line;
}

Line highs_line(const App& app) {
  std::vector<std::pair<std::string_view, std::uint32_t>> highs;
  for (const auto& [sym, row] : app.symbols) {
    if (row.hodc != 0) highs.emplace_back(row.sym, row.hodc);
  }
  Line line{{"HOD Breaks:  ", kLabel}, {std::to_string(highs.size()) + " symbols", {}}};
  if (highs.empty()) return line;
  keep_largest(highs, kListed);
  line.push_back({"  ·  Top: ", {}});
  for (std::size_t i = 0; i < highs.size(); ++i) {
    if (i > 0) line.push_back({"  ", {}});
    line.push_back({std::string(highs[i].first), term::bold_fg(kYellow)});
    line.push_back({" " + std::to_string(highs[i].second) + "x", term::fg(kYellow)});
  }
  return line;
}

void render_summary(term::Buffer& buf, const App& app, term::Rect area) {
  term::draw_box(buf, area, Style{}, {{" quillfern Scanner ", {}}},
                 {{std::string(" v") + kVersion + " ", term::fg(kDarkGray)}});
  const term::Rect inner = area.inner();
  const Line lines[] = {status_line(app), sectors_line(app), leaders_line(app), highs_line(app)};
  for (std::uint16_t i = 0; i < 4 && i < inner.height; ++i) {
    term::draw_line(buf, inner.row(i), lines[i]);
  }
}

}  // namespace tapewatch::ui
