#include "state/views.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "state/block_scan.hpp"
#include "state/search.hpp"
#include "state/tabs.hpp"

namespace tapewatch {

namespace {

// The row flags a tab's filter and the positive price (NaN fails it) ask for.
std::uint8_t required_flags(RowTest test) {
  switch (test) {
    case RowTest::Any:
      return RowColumns::kPriced;
    case RowTest::Gainer:
      return RowColumns::kPriced | RowColumns::kUp;
    case RowTest::Loser:
      return RowColumns::kPriced | RowColumns::kDown;
    case RowTest::NewHigh:
      return RowColumns::kPriced | RowColumns::kNewHigh;
  }
  return RowColumns::kPriced;
}

// Which rows the current regular tab keeps: those with the tab's flags that match
// the search. Only the search reads whole rows, and only when there is one.
class KeptRows {
 public:
  explicit KeptRows(const App& app)
      : app_(app),
        flags_(app.symbols.columns().flags.data()),
        size_(app.symbols.columns().size()),
        required_(required_flags(TABS.at(app.tab).test)),
        upper_search_(to_upper(app.search)),
        searching_(!upper_search_.empty()) {}

  std::size_t size() const { return size_; }
  bool flagged(std::size_t i) const { return (flags_[i] & required_) == required_; }
  bool kept(std::size_t i) {
    if (!flagged(i)) return false;
    if (!searching_) return true;
    const SymbolRow& row = app_.symbols.row(i);
    return matches_search(row.sym, row.name, upper_search_, scratch_);
  }

 private:
  const App& app_;
  const std::uint8_t* flags_;
  std::size_t size_;
  std::uint8_t required_;
  std::string upper_search_;
  bool searching_;
  std::string scratch_;
};

// The best max_rows kept rows by `key` (a position's sort value), as a stable sort
// would order them: rows with equal keys keep their storage order. One walk over
// the rows, which every frame makes: the best so far sit in a heap whose top is the
// worst of them, which a better row pushes out. The walk meets positions in rising
// order, so a row only pushes out the top when its key is strictly better; the
// rows cut off are never sorted.
template <typename Key>
std::vector<const SymbolRow*> best_rows(const App& app, bool ascending, Key&& key) {
  auto better = [ascending](auto key_a, auto key_b) {
    return ascending ? key_a < key_b : key_b < key_a;
  };
  auto before = [&key, &better](std::size_t a, std::size_t b) {
    const auto key_a = key(a);
    const auto key_b = key(b);
    if (better(key_a, key_b)) return true;
    if (better(key_b, key_a)) return false;
    return a < b;
  };
  KeptRows kept(app);
  std::vector<std::size_t> best;
  best.reserve(std::min(app.max_rows, kept.size()));
  std::size_t i = 0;
  for (; i < kept.size() && best.size() < app.max_rows; ++i) {
    if (!kept.kept(i)) continue;
    best.push_back(i);
    std::push_heap(best.begin(), best.end(), before);
  }
  if (best.size() == app.max_rows) {  // else every row was met already
    auto worst_kept = key(best.front());
    auto offer = [&](std::size_t position) {
      if (!better(key(position), worst_kept) || !kept.kept(position)) return;
      std::pop_heap(best.begin(), best.end(), before);
      best.back() = position;
      std::push_heap(best.begin(), best.end(), before);
      worst_kept = key(best.front());
    };
    // Once the heap is full few rows beat its worst: most blocks of rows cost one
    // vector compare.
    scan_in_blocks(
        i, kept.size(), [&](std::size_t j) { return kept.flagged(j) & better(key(j), worst_kept); },
        offer);
  }
  std::sort_heap(best.begin(), best.end(), before);
  std::vector<const SymbolRow*> rows;
  rows.reserve(best.size());
  for (const std::size_t position : best) rows.push_back(&app.symbols.row(position));
  return rows;
}

}  // namespace

// The keys are those of comes_before, read from the columns (an absent percentage
// is 0 there already).
std::vector<const SymbolRow*> view_rows(const App& app) {
  if (app.max_rows == 0) return {};
  const SortSpec sort = TABS.at(app.tab).sort;
  const RowColumns& c = app.symbols.columns();
  // The keys hold the columns' data pointers by value, so the walk keeps them in
  // registers instead of reading them again after every store to the heap.
  auto plain = [](const auto& column) {
    return [data = column.data()](std::size_t i) { return data[i]; };
  };
  auto percent = [by_magnitude = sort.by_magnitude](const std::vector<double>& column) {
    return [data = column.data(), by_magnitude](std::size_t i) {
      return by_magnitude ? std::fabs(data[i]) : data[i];
    };
  };
  switch (sort.key) {
    case SortKey::Volume:
      return best_rows(app, sort.ascending, plain(c.vol));
    case SortKey::Change:
      return best_rows(app, sort.ascending, percent(c.chg));
    case SortKey::Gap:
      return best_rows(app, sort.ascending, percent(c.gap));
    case SortKey::Trades:
      return best_rows(app, sort.ascending, plain(c.tc));
    case SortKey::HodCount:
      return best_rows(app, sort.ascending, plain(c.hodc));
    case SortKey::VolPerMin:
      return best_rows(app, sort.ascending, plain(c.vpm));
    case SortKey::Symbol:
      // Compared as std::string compares: bytes as unsigned char, a prefix first.
      return best_rows(app, sort.ascending,
                       [&app](std::size_t i) { return std::string_view(app.symbols.row(i).sym); });
  }
  return {};
}

std::vector<SymbolRow> get_rows(const App& app) {
  const std::vector<const SymbolRow*> rows = view_rows(app);
  std::vector<SymbolRow> copies;
  copies.reserve(rows.size());
  for (const SymbolRow* row : rows) copies.push_back(*row);
  return copies;
}

std::vector<const AhRow*> after_hours_rows(const App& app) {
  const std::string upper_search = to_upper(app.search);
  std::string scratch;
  std::vector<const AhRow*> rows;
  for (const AhRow& row : app.ah_rows) {
    if (matches_search(row.sym, row.name, upper_search, scratch)) rows.push_back(&row);
  }
  return rows;
}

std::size_t total_rows(const App& app) {
  if (app.tab == kAfterHoursTab) return after_hours_rows(app).size();
  // Sorting does not change how many rows there are: count without it.
  KeptRows kept(app);
  std::size_t count = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) count += static_cast<std::size_t>(kept.kept(i));
  return std::min(count, app.max_rows);
}

}  // namespace tapewatch
