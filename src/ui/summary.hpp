#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"
#include "term/widgets.hpp"

namespace tapewatch::ui {

// The summary panel's lines inside its box, and the rows the whole panel takes.
inline constexpr std::uint16_t kSummaryLines = 4;
inline constexpr std::uint16_t kSummaryRows = kSummaryLines + term::kBoxBorderRows;

// The title at the left of the panel's top border.
inline constexpr std::string_view kSummaryTitle = " quillfern Scanner ";

// The summary panel: a titled box over four lines counted afresh from every symbol
// (connection and advancers, sectors, dollar-volume leaders, new highs).
// Called with the App mutex held.
void render_summary(term::Buffer& buf, const App& app, term::Rect area);

// The first three entries of a list ordered by descending value, ties in the order
// they were met: the same as a stable sort followed by a cut, without the sort.
template <typename Value>
class TopThree {
 public:
  struct Entry {
    std::string_view sym;
    Value value;
  };
  void offer(std::string_view sym, Value value) {
    std::size_t at = 0;
    while (at < size_ && !(value > entries_[at].value)) ++at;
    if (at == entries_.size()) return;
    for (std::size_t i = std::min(size_, entries_.size() - 1); i > at; --i)
      entries_[i] = entries_[i - 1];
    entries_[at] = Entry{sym, value};
    size_ = std::min(size_ + 1, entries_.size());
    if (size_ == entries_.size()) bar_ = lowest_ordered();
  }
  // Whether offer(value) would keep the entry: callers skip finding its symbol.
  // One comparison, as it is asked of every row: once full, a value enters when it
  // is above some entry, that is above the lowest one that compares at all.
  bool would_take(Value value) const { return size_ < entries_.size() || value > bar_; }
  const Entry* begin() const { return entries_.data(); }
  const Entry* end() const { return entries_.data() + size_; }
  std::size_t size() const { return size_; }

 private:
  // The lowest entry, NaNs aside; NaN when every entry is NaN, so nothing enters.
  Value lowest_ordered() const {
    Value lowest = entries_[0].value;
    for (const Entry& entry : entries_) {
      if (!(lowest <= lowest) || entry.value < lowest) lowest = entry.value;
    }
    return lowest;
  }

  std::array<Entry, 3> entries_{};
  std::size_t size_ = 0;
  Value bar_{};  // lowest_ordered() once full
};

// Everything the panel shows, counted in one walk over the rows' columns.
struct MarketSummary {
  bool connected = false;
  std::size_t priced = 0;
  std::size_t up = 0;
  std::size_t down = 0;
  std::size_t highs = 0;
  // By |average|, largest first; equal ones in the order their sectors are first met
  // in the rows' storage order.
  std::vector<std::pair<std::string_view, double>> sectors;
  TopThree<double> leaders;           // by dollar volume
  TopThree<std::uint32_t> top_highs;  // by new highs of the day
};
MarketSummary summarize(const App& app);

// The four lines, top to bottom, for a row `width` columns wide. A count, a sector
// with its average, a leader with its amount and a symbol with its new highs each
// show whole or not at all, and none shows after one left out: a number cut short
// would read as another number, a symbol cut short as another symbol.
inline constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();
term::Line status_line(const MarketSummary& summary, std::size_t width = kWholeLine);
term::Line sectors_line(const MarketSummary& summary, std::size_t width = kWholeLine);
term::Line leaders_line(const MarketSummary& summary, std::size_t width = kWholeLine);
term::Line highs_line(const MarketSummary& summary, std::size_t width = kWholeLine);

// `text` cut to at most `max_bytes` bytes at a character boundary.
std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace tapewatch::ui
