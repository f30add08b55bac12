#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feed/rows.hpp"
#include "feed/symbol_hash.hpp"
#include "feed/symbol_table.hpp"

namespace tapewatch {

// The fields every frame reads from every row, one vector per field, each entry at
// its row's storage position: a frame streams through a few bytes a row instead of
// whole rows. An absent chg or gap is kept as 0, which is how the views sort it and
// neither up nor down.
struct RowColumns {
  static constexpr std::uint32_t kNoSector = UINT32_MAX;
  // The tests a frame makes of every row, one bit each, so that counting and
  // filtering read one byte a row.
  static constexpr std::uint8_t kPriced = 1;   // last above 0 (NaN is not)
  static constexpr std::uint8_t kUp = 2;       // chg present and above 0
  static constexpr std::uint8_t kDown = 4;     // chg present and below 0
  static constexpr std::uint8_t kNewHigh = 8;  // hodc not 0

  std::vector<std::uint8_t> flags;
  std::vector<double> chg;
  std::vector<double> gap;
  std::vector<double> dvol;
  std::vector<std::int64_t> vol;
  std::vector<std::int64_t> tc;
  std::vector<std::int64_t> vpm;
  std::vector<std::uint32_t> hodc;
  // The sector whose average the row's change joins: its id when the row has both a
  // chg and a sector, kNoSector otherwise.
  std::vector<std::uint32_t> chg_sector;

  std::size_t size() const { return flags.size(); }
  void clear();  // keeps the room, for the next snapshot
  void reserve(std::size_t rows);
};

// Sector texts under small ids, so frames group by number instead of hashing texts.
// Each text is held once: the index's keys view the names.
class SectorNames {
 public:
  SectorNames() = default;
  SectorNames(const SectorNames& other);
  SectorNames& operator=(const SectorNames& other);
  SectorNames(SectorNames&&) = default;
  SectorNames& operator=(SectorNames&&) = default;

  std::uint32_t id_of(std::string_view name);  // adds a name not seen before
  std::string_view name(std::uint32_t id) const { return names_[id]; }
  std::size_t size() const { return names_.size(); }
  std::size_t bytes() const { return bytes_; }  // of all the texts held
  void clear();

 private:
  void index();

  // Keyed, as the symbol index is: sector texts come from the server too.
  struct Hash {
    std::size_t operator()(std::string_view text) const { return symbol_hash(text); }
  };
  // A deque never moves the names it holds, so the views stay valid as it grows
  // and when it is moved.
  std::deque<std::string> names_;  // by id
  std::unordered_map<std::string_view, std::uint32_t, Hash> ids_;
  std::size_t bytes_ = 0;
};

// The latest row of every symbol (a SymbolTable) with its RowColumns beside it, kept
// in step by the only ways rows change: storing a row, clearing, replacing the table.
class MarketRows {
 public:
  using value_type = SymbolRow;
  using const_iterator = SymbolTable::const_iterator;
  using iterator = const_iterator;
  // Room for sector texts beyond twice what the rows used at the last count.
  static constexpr std::size_t kSpareSectorBytes = std::size_t{1} << 20;

  explicit MarketRows(std::size_t max_symbols = SymbolTable::kMaxSymbols) : table_(max_symbols) {}
  // Takes over the rows of `table`, and its bound.
  MarketRows(SymbolTable table);  // implicit: a table of rows may become the state's rows

  // As SymbolTable::insert_or_assign: false when a new symbol is beyond the bound.
  bool insert_or_assign(SymbolRow row);
  void clear();
  void reserve(std::size_t rows);

  const SymbolRow* find(std::string_view sym) const { return table_.find(sym); }
  const SymbolRow& at(std::string_view sym) const { return table_.at(sym); }
  std::size_t size() const { return table_.size(); }
  bool empty() const { return table_.empty(); }
  std::size_t capacity() const { return table_.capacity(); }
  std::size_t max_symbols() const { return table_.max_symbols(); }
  const_iterator begin() const { return table_.begin(); }
  const_iterator end() const { return table_.end(); }

  // The row at a storage position, and the columns indexed the same way.
  const SymbolRow& row(std::size_t position) const { return table_.begin()[position]; }
  const RowColumns& columns() const { return columns_; }
  const SectorNames& sectors() const { return sectors_; }
  // How many bytes of sector text the table may hold before it is counted afresh
  // from the rows: twice what the rows used at the last count, and the room above.
  std::size_t sector_bytes_limit() const { return sector_bytes_limit_; }

  friend bool operator==(const MarketRows& a, const MarketRows& b) { return a.table_ == b.table_; }

 private:
  void set_columns(std::size_t position, const SymbolRow& row);
  void rebuild_columns();

  SymbolTable table_;
  RowColumns columns_;
  SectorNames sectors_;
  std::size_t sector_bytes_limit_ = kSpareSectorBytes;
};

}  // namespace tapewatch
