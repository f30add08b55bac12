#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "feed/rows.hpp"
#include "state/row_columns.hpp"
#include "state/row_texts.hpp"
#include "state/sector_names.hpp"

namespace tapewatch {

// The latest row of every symbol, each field held once: the numbers in columns
// (RowColumns), the symbol and name in one text buffer (RowTexts), the sector as
// an id of texts held once (SectorNames). Every frame walks a few columns of all
// rows, so rows sit densely at positions in the order their symbols first
// arrived; a small open-addressed index finds a position by its symbol. Only
// clear() removes rows (a snapshot replaces everything), so the index never
// needs deletion. A whole row is read back by row(), for the few rows a frame
// draws.
class SymbolTable {
 public:
  // More symbols than any market lists: the bound on what a server can make the
  // client hold.
  static constexpr std::size_t kMaxSymbols = 1'000'000;
  // Room for sector texts beyond twice what the rows used at the last count.
  static constexpr std::size_t kSpareSectorBytes = std::size_t{1} << 20;

  explicit SymbolTable(std::size_t max_symbols = kMaxSymbols) : max_symbols_(max_symbols) {}

  // Stores `row` under its sym: a new symbol is appended, a known symbol's row is
  // replaced whole, in place. A new symbol beyond the table's bound is dropped (false).
  bool insert_or_assign(const SymbolRow& row);

  // Removes every row, keeping the room of the rows and the index for the next
  // snapshot, which usually has about as many.
  void clear();

  // Makes room for `rows` rows in all (the bound at most).
  void reserve(std::size_t rows);

  // The position of `sym`'s row.
  std::optional<std::size_t> find(std::string_view sym) const;
  SymbolRow at(std::string_view sym) const;  // throws std::out_of_range

  // The row at a storage position, read back whole.
  SymbolRow row(std::size_t position) const;
  std::string_view sym(std::size_t position) const { return texts_.sym(position); }
  std::optional<std::string_view> name(std::size_t position) const { return texts_.name(position); }

  std::size_t size() const { return texts_.size(); }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return columns_.present.capacity(); }
  std::size_t max_symbols() const { return max_symbols_; }

  // The numbers at every position.
  const RowColumns& columns() const { return columns_; }
  const SectorNames& sectors() const { return sectors_; }
  // How many bytes of sector text the table may hold before the names are
  // counted afresh from the rows: twice what the rows used at the last count,
  // and the room above.
  std::size_t sector_bytes_limit() const { return sector_bytes_limit_; }

 private:
  static constexpr std::uint32_t kEmptySlot = UINT32_MAX;

  // The slot that holds `sym`'s position, or the empty slot where it would go.
  std::size_t slot_for(std::string_view sym) const;
  // Rebuilds the index with room for `rows` rows at most half full.
  void rebuild_index(std::size_t rows);
  // Keeps only the sector names rows use, under new ids.
  void recount_sectors();

  std::size_t max_symbols_;
  RowTexts texts_;
  RowColumns columns_;
  SectorNames sectors_;
  std::size_t sector_bytes_limit_ = kSpareSectorBytes;
  std::vector<std::uint32_t> slots_;  // positions or kEmptySlot; a power of two long
};

}  // namespace tapewatch
