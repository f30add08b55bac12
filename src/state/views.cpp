#include "state/views.hpp"

#include <algorithm>
#include <cstdint>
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
// the search. Only the search reads the texts, and only when there is one.
class KeptRows {
 public:
  explicit KeptRows(const App& app)
      : app_(app),
        flags_(app.symbols.columns().tests.data()),
        size_(app.symbols.columns().size()),
        required_(required_flags(TABS.at(app.tab).test)),
        upper_search_(to_upper(app.search)),
        searching_(!upper_search_.empty()) {}

  std::size_t size() const { return size_; }
  bool flagged(std::size_t i) const { return (flags_[i] & required_) == required_; }
  bool kept(std::size_t i) {
    if (!flagged(i)) return false;
    if (!searching_) return true;
    return matches_search(app_.symbols.sym(i), app_.symbols.name(i), upper_search_, scratch_);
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
std::vector<std::size_t> best_rows(const App& app, bool ascending, Key&& key) {
  auto better = [ascending](auto key_a, auto key_b) {
    return ordered_before(key_a, key_b, ascending);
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
  return best;
}

// The fields the views sort by, read from the table's columns by position. It
// holds the columns' data pointers by value, so a walk keeps them in registers
// instead of reading them again after every store to the heap.
struct ColumnFields {
  explicit ColumnFields(const SymbolTable& table)
      : table_(&table),
        vol_(table.columns().vol.data()),
        chg_(table.columns().chg.data()),
        gap_(table.columns().gap.data()),
        tc_(table.columns().tc.data()),
        hodc_(table.columns().hodc.data()),
        vpm_(table.columns().vpm.data()) {}
  std::int64_t vol(std::size_t i) const { return vol_[i]; }
  double chg(std::size_t i) const { return chg_[i]; }  // -0.0 when absent, equal to 0
  double gap(std::size_t i) const { return gap_[i]; }  // 0 when absent
  std::int64_t tc(std::size_t i) const { return tc_[i]; }
  std::uint32_t hodc(std::size_t i) const { return hodc_[i]; }
  std::int64_t vpm(std::size_t i) const { return vpm_[i]; }
  std::string_view sym(std::size_t i) const { return table_->sym(i); }

  const SymbolTable* table_;
  const std::int64_t* vol_;
  const double* chg_;
  const double* gap_;
  const std::int64_t* tc_;
  const std::uint32_t* hodc_;
  const std::int64_t* vpm_;
};

}  // namespace

std::vector<std::size_t> view_rows(const App& app) {
  if (app.max_rows == 0) return {};
  const SortSpec sort = TABS.at(app.tab).sort;
  return with_sort_key(sort, ColumnFields(app.symbols),
                       [&](auto key) { return best_rows(app, sort.ascending, key); });
}

std::vector<const AhRow*> after_hours_rows(const App& app) {
  const std::string upper_search = to_upper(app.search);
  std::string scratch;
  std::vector<const AhRow*> rows;
  for (const AhRow& row : app.ah_rows) {
    if (matches_search(row.sym, optional_view(row.name), upper_search, scratch))
      rows.push_back(&row);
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
