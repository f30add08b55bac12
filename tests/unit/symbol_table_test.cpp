#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "state/symbol_hash.hpp"
#include "state/symbol_table.hpp"
#include "support/rows.hpp"
#include "support/table_rows.hpp"

namespace tapewatch {
namespace {

SymbolRow row_with_vol(const std::string& sym, std::int64_t vol) {
  SymbolRow r = test::row(sym);
  r.vol = vol;
  return r;
}

// Every stored row is found under its own symbol and nowhere else.
std::set<std::string> checked_symbols(const SymbolTable& table) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string sym(table.sym(i));
    EXPECT_EQ(table.find(sym), i) << sym;
    EXPECT_EQ(table.row(i).sym, sym);
    EXPECT_TRUE(out.insert(sym).second) << "two rows for " << sym;
  }
  EXPECT_EQ(out.size(), table.size());
  return out;
}

// Enough symbols to grow the index many times, then every one stored again:
// each symbol keeps exactly one row, now the newer one.
TEST(SymbolTable, RestoringKnownSymbolsReplacesInPlaceAcrossIndexGrowth) {
  SymbolTable table;
  constexpr int kSymbols = 5000;
  for (int i = 0; i < kSymbols; ++i)
    table.insert_or_assign(row_with_vol("S" + std::to_string(i), i));
  for (int i = kSymbols - 1; i >= 0; --i) {
    table.insert_or_assign(row_with_vol("S" + std::to_string(i), -i));
  }
  for (int i = 0; i < kSymbols; ++i)  // replaced in place: nothing moved
    EXPECT_EQ(table.find("S" + std::to_string(i)), static_cast<std::size_t>(i));
  EXPECT_EQ(checked_symbols(table).size(), static_cast<std::size_t>(kSymbols));
  for (int i = 0; i < kSymbols; ++i) EXPECT_EQ(table.at("S" + std::to_string(i)).vol, -i);
  EXPECT_EQ(table.find("S5000"), std::nullopt);
  EXPECT_EQ(table.find(""), std::nullopt);
  EXPECT_THROW((void)table.at("nope"), std::out_of_range);
}

// The reference vectors of SipHash-2-4 (key 00..0f, message 00..n-1) prove
// the shared rounds; SipHash-1-3 under the same key differs, and the process's
// own key is not the all-zero one nor the reference one.
TEST(SymbolHash, ReferenceVectorsAndAKeyOfItsOwn) {
  constexpr std::uint64_t kKey0 = 0x0706050403020100ULL;
  constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  for (char c = 0; c < 15; ++c) message.push_back(c);
  EXPECT_EQ(siphash24("", kKey0, kKey1), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(siphash24(message.substr(0, 1), kKey0, kKey1), 0x74f839c593dc67fdULL);
  EXPECT_EQ(siphash24(message.substr(0, 8), kKey0, kKey1), 0x93f5f5799a932462ULL);
  EXPECT_EQ(siphash24(message, kKey0, kKey1), 0xa129ca6149be45e5ULL);
  EXPECT_NE(siphash13("AAPL", kKey0, kKey1), siphash24("AAPL", kKey0, kKey1));
  EXPECT_NE(symbol_hash("AAPL"), siphash13("AAPL", kKey0, kKey1));
  EXPECT_NE(symbol_hash("AAPL"), siphash13("AAPL", 0, 0));
  EXPECT_EQ(symbol_hash("AAPL"), symbol_hash("AAPL"));
}

// After clear, no row of before can be found or walked over, and symbols that
// come back are new rows rather than stale ones.
TEST(SymbolTable, ClearLeavesNoStaleRowAndKeepsItsRoom) {
  SymbolTable table;
  for (int i = 0; i < 300; ++i) table.insert_or_assign(row_with_vol("OLD" + std::to_string(i), 1));
  table.insert_or_assign(row_with_vol("BOTH", 1));
  const std::size_t room = table.capacity();
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find("OLD7"), std::nullopt);
  EXPECT_EQ(table.find("BOTH"), std::nullopt);
  EXPECT_EQ(table.capacity(), room);

  table.insert_or_assign(row_with_vol("BOTH", 2));
  table.insert_or_assign(row_with_vol("NEW", 3));
  EXPECT_EQ(checked_symbols(table), (std::set<std::string>{"BOTH", "NEW"}));
  EXPECT_EQ(table.at("BOTH").vol, 2);
  EXPECT_EQ(table.find("OLD7"), std::nullopt);
}

// The tests compare tables with same_rows: it must see every field, and only
// the rows under each symbol, not where they are stored.
TEST(SymbolTable, SameRowsIgnoresStorageOrderButNotContents) {
  SymbolTable a;
  SymbolTable b;
  a.insert_or_assign(row_with_vol("X", 1));
  a.insert_or_assign(row_with_vol("Y", 2));
  b.insert_or_assign(row_with_vol("Y", 2));
  b.insert_or_assign(row_with_vol("X", 1));
  EXPECT_TRUE(test::same_rows(a, b));
  b.insert_or_assign(row_with_vol("X", 9));
  EXPECT_FALSE(test::same_rows(a, b));
  b.insert_or_assign(row_with_vol("X", 1));
  b.insert_or_assign(row_with_vol("Z", 1));
  EXPECT_FALSE(test::same_rows(a, b));
  EXPECT_TRUE(test::same_rows(SymbolTable{}, SymbolTable{}));
}

// Every field of a row is stored once, in columns and shared texts: each reads
// back exactly as stored, absent apart from present, reals bit for bit, across
// updates that shorten, lengthen, drop and bring back the texts.
TEST(SymbolTable, EveryFieldReadsBackAsStored) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  SymbolRow full;
  full.sym = "FULL";
  full.name = "Full Holdings Corporation";
  full.last = 12.5, full.chg = -0.0, full.vol = kMax, full.rvol = kNaN, full.float_ = kMin;
  full.gap = 1e-310, full.hod = -kInf, full.hodc = UINT32_MAX, full.dvol = -kNaN;
  full.mcap = 0.0, full.sector = "Technology", full.tc = kMin, full.vpm = -1;
  SymbolRow bare;  // every optional field absent, every text empty
  SymbolRow empties = test::row("E");
  empties.name = "", empties.sector = "", empties.chg = 0.0, empties.float_ = 0;
  SymbolRow utf8 = test::row("\xC3\x89T\xE2\x82\xAC");
  utf8.name = std::string("nul\0inside", 10), utf8.sector = "Technology";

  SymbolTable table;
  std::vector<SymbolRow> stored{full, bare, empties, utf8};
  for (const SymbolRow& row : stored) ASSERT_TRUE(table.insert_or_assign(row));
  const auto expect_all = [&](const char* step) {
    ASSERT_EQ(table.size(), stored.size()) << step;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      EXPECT_TRUE(test::same_row(table.row(i), stored[i])) << step << " row " << i;
      EXPECT_TRUE(test::same_row(table.at(stored[i].sym), stored[i])) << step << " row " << i;
    }
  };
  expect_all("stored");

  // Shorter, longer, absent and present again, many times over: the texts left
  // behind are packed away and the others stay.
  for (int round = 0; round < 3000; ++round) {
    stored[0].name = std::string(static_cast<std::size_t>(round % 97), 'n') + std::to_string(round);
    stored[0].chg = round % 2 == 0 ? std::optional<double>() : std::optional<double>(-0.0);
    stored[1].name = round % 3 == 0 ? std::optional<std::string>() : std::optional<std::string>("");
    stored[3].sector = "Sector " + std::to_string(round);
    ASSERT_TRUE(table.insert_or_assign(stored[round % 2 == 0 ? 0 : 1]));
    ASSERT_TRUE(table.insert_or_assign(stored[3]));
  }
  ASSERT_TRUE(table.insert_or_assign(stored[0]));
  ASSERT_TRUE(table.insert_or_assign(stored[1]));
  expect_all("after updates");
  EXPECT_LE(table.sectors().size(), 2 * table.size() + 64);

  // A full table drops new symbols and still takes rows of the ones it holds.
  SymbolTable bounded(2);
  EXPECT_TRUE(bounded.insert_or_assign(full));
  EXPECT_TRUE(bounded.insert_or_assign(bare));
  EXPECT_FALSE(bounded.insert_or_assign(utf8));
  EXPECT_EQ(bounded.find(utf8.sym), std::nullopt);
  full.vol = 1;
  EXPECT_TRUE(bounded.insert_or_assign(full));
  EXPECT_TRUE(test::same_row(bounded.at("FULL"), full));
}

}  // namespace
}  // namespace tapewatch
