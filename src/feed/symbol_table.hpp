#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "feed/rows.hpp"

namespace tapewatch {

// The latest row of every symbol. Every frame walks all rows twice (the view and the
// summary), so rows are kept densely in one vector, in the order their symbols first
// arrived, and walks stream through memory; a small open-addressed index finds a row
// by its symbol. Only clear() removes rows (a snapshot replaces everything), so the
// index never needs deletion.
//
// Rows are read in place; a row is changed only by storing a whole new one, which
// keeps every row's sym equal to the key it is found under.
class SymbolTable {
 public:
  using value_type = SymbolRow;
  using const_iterator = std::vector<SymbolRow>::const_iterator;
  using iterator = const_iterator;

  // More symbols than any market lists: the bound on what a server can make the
  // client hold.
  static constexpr std::size_t kMaxSymbols = 1'000'000;

  explicit SymbolTable(std::size_t max_symbols = kMaxSymbols) : max_symbols_(max_symbols) {}

  // Stores `row` under its sym: a new symbol is appended, a known symbol's row is
  // replaced whole, in place. A new symbol beyond the table's bound is dropped (false).
  bool insert_or_assign(SymbolRow row) { return store(std::move(row)).has_value(); }
  // The same, telling where the row now is in storage order (nothing when dropped).
  std::optional<std::size_t> store(SymbolRow row);

  // Removes every row, keeping the room of the rows and the index for the next
  // snapshot, which usually has about as many.
  void clear();

  // Makes room for `rows` rows in all (the bound at most) without further allocation.
  void reserve(std::size_t rows);

  const SymbolRow* find(std::string_view sym) const;
  const SymbolRow& at(std::string_view sym) const;  // throws std::out_of_range

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  std::size_t capacity() const { return rows_.capacity(); }
  std::size_t max_symbols() const { return max_symbols_; }

  // In storage order, which is contiguous: a row's address orders it like iteration.
  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }

  // The same rows under the same symbols, whatever their storage order.
  friend bool operator==(const SymbolTable& a, const SymbolTable& b);

 private:
  static constexpr std::uint32_t kEmptySlot = UINT32_MAX;

  // The slot that holds `sym`'s row position, or the empty slot where it would go.
  std::size_t slot_for(std::string_view sym) const;
  // Rebuilds the index with room for `rows` rows at most half full.
  void rebuild_index(std::size_t rows);

  std::size_t max_symbols_;
  std::vector<SymbolRow> rows_;
  std::vector<std::uint32_t> slots_;  // row positions or kEmptySlot; a power of two long
};

}  // namespace tapewatch
