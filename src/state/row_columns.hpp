#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "feed/rows.hpp"

namespace tapewatch {

// Every number of every row, one vector per field, each entry at its row's
// storage position: a frame streams through the few bytes a row it reads instead
// of whole rows. An absent optional number is kept as 0 with its bit in `present`
// clear; 0 is also how the views sort an absent chg or gap, and it is neither up
// nor down.
struct RowColumns {
  // Which optional numbers a row has.
  static constexpr std::uint8_t kHasChg = 1;
  static constexpr std::uint8_t kHasRvol = 2;
  static constexpr std::uint8_t kHasFloat = 4;
  static constexpr std::uint8_t kHasGap = 8;
  static constexpr std::uint8_t kHasMcap = 16;
  // The answers to the tests a frame makes of every row, one bit each, worked out
  // from the fields above when a row is stored: counting and filtering read one
  // byte a row.
  static constexpr std::uint8_t kPriced = 1;   // last above 0 (NaN is not)
  static constexpr std::uint8_t kUp = 2;       // chg present and above 0
  static constexpr std::uint8_t kDown = 4;     // chg present and below 0
  static constexpr std::uint8_t kNewHigh = 8;  // hodc not 0
  static constexpr std::uint32_t kNoSector = UINT32_MAX;

  std::vector<std::uint8_t> present;
  std::vector<std::uint8_t> tests;
  std::vector<double> last;
  std::vector<double> chg;
  std::vector<std::int64_t> vol;
  std::vector<double> rvol;
  std::vector<std::int64_t> float_;
  std::vector<double> gap;
  std::vector<double> hod;
  std::vector<std::uint32_t> hodc;
  std::vector<double> dvol;
  std::vector<double> mcap;
  std::vector<std::uint32_t> sector;  // an id of the table's SectorNames, or kNoSector
  std::vector<std::int64_t> tc;
  std::vector<std::int64_t> vpm;

  std::size_t size() const { return present.size(); }
  // The sector whose average the row's change joins: kNoSector without a chg.
  std::uint32_t chg_sector(std::size_t i) const {
    return (present[i] & kHasChg) != 0 ? sector[i] : kNoSector;
  }

  // Stores the numbers of `row` at `position`, at most size(), with its sector id.
  void put(std::size_t position, const SymbolRow& row, std::uint32_t sector_id);
  // Reads the numbers at `position` back into `row`; its texts are not here.
  void get(std::size_t position, SymbolRow& row) const;
  void clear();  // keeps the room, for the next snapshot
  void reserve(std::size_t rows);
};

}  // namespace tapewatch
