/*
 * Keeps rows in a vector and finds them through an index of row positions, probed linearly from
 * the symbol's hash. Both store and find go through slot_for, which needs a non-empty index with a
 * free slot to stop at; growing before it is more than half full ensures that.
 */
#include "feed/symbol_table.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

#include "feed/symbol_hash.hpp"

namespace tapewatch {

namespace {

constexpr std::size_t kSmallestIndex = 16;

}  // namespace

std::size_t SymbolTable::slot_for(std::string_view sym) const {
  // The length is a power of two, so the mask wraps the probe: with 16 slots, slot 15 is followed
  // by 0.
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = symbol_hash(sym) & mask;
  while (slots_[slot] != kEmptySlot && rows_[slots_[slot]].sym != sym) slot = (slot + 1) & mask;
  return slot;
}

void SymbolTable::rebuild_index(std::size_t rows) {
  // At most half full keeps probe runs short without storing hashes.
  slots_.assign(std::max(kSmallestIndex, std::bit_ceil(rows * 2)), kEmptySlot);
  for (std::size_t position = 0; position < rows_.size(); ++position) {
    slots_[slot_for(rows_[position].sym)] = static_cast<std::uint32_t>(position);
  }
}

std::optional<std::size_t> SymbolTable::store(SymbolRow row) {
  if (slots_.empty()) rebuild_index(kSmallestIndex / 2);
  std::size_t slot = slot_for(row.sym);
  if (slots_[slot] != kEmptySlot) {
    // The symbol is unchanged, so the index entry stays valid.
    rows_[slots_[slot]] = std::move(row);
    return slots_[slot];
  }
  // Checked after the replacement above, so a full table still updates known symbols.
  if (rows_.size() >= max_symbols_) return std::nullopt;
  // The ninth symbol needs 18 slots, more than 16, so the index grows to 32. The slot found
  // earlier is then stale and is looked up again.
  if ((rows_.size() + 1) * 2 > slots_.size()) {
    rebuild_index(rows_.size() + 1);
    slot = slot_for(row.sym);
  }
  slots_[slot] = static_cast<std::uint32_t>(rows_.size());
  rows_.push_back(std::move(row));
  return rows_.size() - 1;
}

void SymbolTable::clear() {
  rows_.clear();
  std::fill(slots_.begin(), slots_.end(), kEmptySlot);
}

void SymbolTable::reserve(std::size_t rows) {
  rows = std::min(rows, max_symbols_);
  rows_.reserve(rows);
  if (rows * 2 > slots_.size()) rebuild_index(rows);
}

const SymbolRow* SymbolTable::find(std::string_view sym) const {
  if (slots_.empty()) return nullptr;
  const std::uint32_t position = slots_[slot_for(sym)];
  return position == kEmptySlot ? nullptr : &rows_[position];
}

const SymbolRow& SymbolTable::at(std::string_view sym) const {
  const SymbolRow* row = find(sym);
  if (row == nullptr) throw std::out_of_range("no row for symbol " + std::string(sym));
  return *row;
}

// Symbols are unique within a table, so equal sizes and a match for each row of a leave no extra
// row in b. A NaN in a row makes the tables unequal.
bool operator==(const SymbolTable& a, const SymbolTable& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&b](const SymbolRow& row) {
    const SymbolRow* other = b.find(row.sym);
    return other != nullptr && *other == row;
  });
}

}  // namespace tapewatch
