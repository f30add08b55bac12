/*
 * Holds rows split into texts, number columns and sector names, and finds them through an
 * open-addressing index from symbol to storage position. Storing a row probes the index, then
 * writes texts and numbers at one shared position; reading gathers them into a fresh row.
 * Positions follow the order of arrival and survive index rebuilds. Sector ids do not: a recount
 * renumbers them.
 */
#include "state/symbol_table.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

#include "state/search.hpp"
#include "state/symbol_hash.hpp"

namespace tapewatch {

namespace {

// Must be a power of two, as slot_for masks with the size minus one.
constexpr std::size_t kSmallestIndex = 16;
// Updates may bring new sector texts forever; once the names outnumber what the
// rows can use by this much, or their bytes pass the limit, they are counted afresh
// from the rows. That costs a walk of the rows; the room makes it rare.
constexpr std::size_t kSpareSectorNames = 64;

}  // namespace

// Returns the symbol's slot, or the empty slot where it would go. The index must not be empty, and
// the probe ends only because some slot is free. With 16 slots the mask is 15, so a probe at slot
// 15 goes on at 0.
std::size_t SymbolTable::slot_for(std::string_view sym) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = symbol_hash(sym) & mask;
  while (slots_[slot] != kEmptySlot && texts_.sym(slots_[slot]) != sym) slot = (slot + 1) & mask;
  return slot;
}

void SymbolTable::rebuild_index(std::size_t rows) {
  // At most half full keeps probe runs short without storing hashes.
  slots_.assign(std::max(kSmallestIndex, std::bit_ceil(rows * 2)), kEmptySlot);
  // Places the rows already stored, which may be fewer than the `rows` that room is made for.
  for (std::size_t position = 0; position < size(); ++position)
    slots_[slot_for(texts_.sym(position))] = static_cast<std::uint32_t>(position);
}

bool SymbolTable::insert_or_assign(const SymbolRow& row) {
  if (slots_.empty()) rebuild_index(kSmallestIndex / 2);
  std::size_t slot = slot_for(row.sym);
  std::size_t position = slots_[slot];
  if (slots_[slot] == kEmptySlot) {
    // Only a new symbol is refused, before anything has changed; known symbols still update at the
    // bound.
    if (size() >= max_symbols_) return false;
    // With 16 slots the ninth row gives 18 > 16, and the index grows to bit_ceil(18) = 32. The
    // slot found earlier belongs to the old layout, so it is looked up again.
    if ((size() + 1) * 2 > slots_.size()) {
      rebuild_index(size() + 1);
      slot = slot_for(row.sym);
    }
    position = size();
    slots_[slot] = static_cast<std::uint32_t>(position);
    texts_.append(row.sym, optional_view(row.name));
  } else {
    texts_.set_name(position, optional_view(row.name));
  }
  columns_.put(position, row, row.sector ? sectors_.id_of(*row.sector) : RowColumns::kNoSector);
  // An update can leave its former sector text without a row. At 100 rows, the 265th name sets off
  // a recount.
  if (sectors_.size() > 2 * size() + kSpareSectorNames || sectors_.bytes() > sector_bytes_limit_)
    recount_sectors();
  return true;
}

// Gives new ids in the order rows use them and rewrites the sector column to match. `new_id` maps
// old to new, so each text still in use is hashed once however many rows share it.
void SymbolTable::recount_sectors() {
  SectorNames used;
  std::vector<std::uint32_t> new_id(sectors_.size(), RowColumns::kNoSector);
  for (std::uint32_t& id : columns_.sector) {
    if (id == RowColumns::kNoSector) continue;
    if (new_id[id] == RowColumns::kNoSector) new_id[id] = used.id_of(sectors_.name(id));
    id = new_id[id];
  }
  sectors_ = std::move(used);
  sector_bytes_limit_ = 2 * sectors_.bytes() + kSpareSectorBytes;
}

void SymbolTable::clear() {
  texts_.clear();
  columns_.clear();
  sectors_.clear();
  sector_bytes_limit_ = kSpareSectorBytes;
  // The index keeps its size, so a refill of similar length needs no rebuild.
  std::fill(slots_.begin(), slots_.end(), kEmptySlot);
}

void SymbolTable::reserve(std::size_t rows) {
  // Capped at the bound, so an oversized request does not allocate for rows that could not be
  // stored.
  rows = std::min(rows, max_symbols_);
  texts_.reserve(rows);
  columns_.reserve(rows);
  if (rows * 2 > slots_.size()) rebuild_index(rows);
}

std::optional<std::size_t> SymbolTable::find(std::string_view sym) const {
  // Before the first insert or reserve there may be no slots, and slot_for cannot probe then.
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t position = slots_[slot_for(sym)];
  if (position == kEmptySlot) return std::nullopt;
  return position;
}

SymbolRow SymbolTable::at(std::string_view sym) const {
  const std::optional<std::size_t> position = find(sym);
  if (!position) throw std::out_of_range("no row for symbol " + std::string(sym));
  return row(*position);
}

// Builds a separate row on each call, so changing the result does not change the table.
SymbolRow SymbolTable::row(std::size_t position) const {
  SymbolRow row;
  row.sym = texts_.sym(position);
  if (const auto name = texts_.name(position)) row.name.emplace(*name);
  columns_.get(position, row);
  if (const std::uint32_t id = columns_.sector[position]; id != RowColumns::kNoSector)
    row.sector.emplace(sectors_.name(id));
  return row;
}

}  // namespace tapewatch
