/*
 * Keeps a symbol table together with columns of the values read from its rows, where one position
 * means the same row in both. Each stored row has its column entries written again, and its sector
 * text becomes a small number through SectorNames. Replaced rows can leave names behind that no
 * row uses, so the columns and names are rebuilt from the table when these grow too many or too
 * long.
 */
#include "state/market_rows.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "state/tabs.hpp"

namespace tapewatch {

namespace {

// Updates may bring new sector texts forever; once the names outnumber what the rows
// can use by this much, or their bytes pass the limit, they are counted afresh from
// the rows. A rebuild costs a walk of the rows; the room makes it rare.
constexpr std::size_t kSpareSectorNames = 64;

template <typename T>
void put(std::vector<T>& column, std::size_t position, T value) {
  // A new row comes at the position just past the end and is appended; a known one is overwritten.
  // Positions must therefore arrive without gaps.
  if (position == column.size()) {
    column.push_back(value);
  } else {
    column[position] = value;
  }
}

}  // namespace

SectorNames::SectorNames(const SectorNames& other) : names_(other.names_), bytes_(other.bytes_) {
  index();
}

SectorNames& SectorNames::operator=(const SectorNames& other) {
  if (this != &other) {
    names_ = other.names_;
    bytes_ = other.bytes_;
    index();
  }
  return *this;
}

// The views of a copy must be of its own names.
void SectorNames::index() {
  ids_.clear();
  ids_.reserve(names_.size());
  for (std::size_t id = 0; id < names_.size(); ++id)
    ids_.emplace(names_[id], static_cast<std::uint32_t>(id));
}

std::uint32_t SectorNames::id_of(std::string_view name) {
  const auto found = ids_.find(name);
  if (found != ids_.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(names_.size());
  names_.emplace_back(name);
  // The key views the stored name, not the argument, whose text may not outlive the call.
  ids_.emplace(names_.back(), id);
  bytes_ += name.size();
  return id;
}

void SectorNames::clear() {
  ids_.clear();
  names_.clear();
  bytes_ = 0;
}

MarketRows::MarketRows(SymbolTable table) : table_(std::move(table)) { rebuild_columns(); }

bool MarketRows::insert_or_assign(SymbolRow row) {
  const std::optional<std::size_t> position = table_.store(std::move(row));
  if (!position) return false;
  // Read back from the table, as the parameter has been moved from.
  set_columns(*position, this->row(*position));
  // With 100 rows the 265th name sets off a rebuild (2 * 100 + 64 = 264). That leaves at most one
  // name per row, so the next is far off.
  if (sectors_.size() > 2 * table_.size() + kSpareSectorNames ||
      sectors_.bytes() > sector_bytes_limit_)
    rebuild_columns();
  return true;
}

void RowColumns::clear() {
  flags.clear();
  // Each braced list must hold pointers of one type, hence a loop per element type.
  for (auto* column : {&chg, &gap, &dvol}) column->clear();
  for (auto* column : {&vol, &tc, &vpm}) column->clear();
  for (auto* column : {&hodc, &chg_sector}) column->clear();
}

void RowColumns::reserve(std::size_t rows) {
  flags.reserve(rows);
  for (auto* column : {&chg, &gap, &dvol}) column->reserve(rows);
  for (auto* column : {&vol, &tc, &vpm}) column->reserve(rows);
  for (auto* column : {&hodc, &chg_sector}) column->reserve(rows);
}

void MarketRows::clear() {
  table_.clear();
  columns_.clear();
  sectors_.clear();
  sector_bytes_limit_ = kSpareSectorBytes;
}

void MarketRows::reserve(std::size_t rows) {
  table_.reserve(rows);
  columns_.reserve(std::min(rows, table_.max_symbols()));
}

void MarketRows::set_columns(std::size_t position, const SymbolRow& row) {
  // A missing change is stored as 0.0, so this column alone cannot tell it from a true zero.
  const double chg = row.chg.value_or(0.0);
  // The views' filters, answered once per row here rather than on every frame.
  const auto flag = [&](RowTest test, std::uint8_t bit) {
    return passes(test, chg, row.hodc) ? bit : std::uint8_t{0};
  };
  put(columns_.flags, position,
      static_cast<std::uint8_t>(
          (row.last > 0.0 ? RowColumns::kPriced : 0) | flag(RowTest::Gainer, RowColumns::kUp) |
          flag(RowTest::Loser, RowColumns::kDown) | flag(RowTest::NewHigh, RowColumns::kNewHigh)));
  put(columns_.chg, position, chg);
  put(columns_.gap, position, row.gap.value_or(0.0));
  put(columns_.dvol, position, row.dvol);
  put(columns_.vol, position, row.vol);
  put(columns_.tc, position, row.tc);
  put(columns_.vpm, position, row.vpm);
  put(columns_.hodc, position, row.hodc);
  put(columns_.chg_sector, position,
      row.chg && row.sector ? sectors_.id_of(*row.sector) : RowColumns::kNoSector);
}

void MarketRows::rebuild_columns() {
  // Emptied first, so that set_columns() appends from position 0 in table order.
  columns_.clear();
  sectors_.clear();
  columns_.reserve(table_.size());
  for (std::size_t position = 0; position < table_.size(); ++position)
    set_columns(position, row(position));
  // Set above what the rows use now: 1000 bytes of names give 2000 plus the spare, so a rebuild
  // cannot set off another at once.
  sector_bytes_limit_ = 2 * sectors_.bytes() + kSpareSectorBytes;
}

}  // namespace tapewatch
