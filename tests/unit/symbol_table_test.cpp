#include <gtest/gtest.h>

#include <set>
#include <string>

#include "feed/symbol_hash.hpp"
#include "feed/symbol_table.hpp"
#include "support/rows.hpp"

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
  for (const SymbolRow& r : table) {
    EXPECT_EQ(table.find(r.sym), &r) << r.sym;
    EXPECT_TRUE(out.insert(r.sym).second) << "two rows for " << r.sym;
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
  const SymbolRow* first = &*table.begin();
  for (int i = kSymbols - 1; i >= 0; --i) {
    table.insert_or_assign(row_with_vol("S" + std::to_string(i), -i));
  }
  EXPECT_EQ(&*table.begin(), first);  // replaced in place: nothing moved
  EXPECT_EQ(checked_symbols(table).size(), static_cast<std::size_t>(kSymbols));
  for (int i = 0; i < kSymbols; ++i) EXPECT_EQ(table.at("S" + std::to_string(i)).vol, -i);
  EXPECT_EQ(table.find("S5000"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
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
  EXPECT_EQ(table.find("OLD7"), nullptr);
  EXPECT_EQ(table.find("BOTH"), nullptr);
  EXPECT_EQ(table.capacity(), room);

  table.insert_or_assign(row_with_vol("BOTH", 2));
  table.insert_or_assign(row_with_vol("NEW", 3));
  EXPECT_EQ(checked_symbols(table), (std::set<std::string>{"BOTH", "NEW"}));
  EXPECT_EQ(table.at("BOTH").vol, 2);
  EXPECT_EQ(table.find("OLD7"), nullptr);
}

TEST(SymbolTable, EqualityIgnoresStorageOrderButNotContents) {
  SymbolTable a;
  SymbolTable b;
  a.insert_or_assign(row_with_vol("X", 1));
  a.insert_or_assign(row_with_vol("Y", 2));
  b.insert_or_assign(row_with_vol("Y", 2));
  b.insert_or_assign(row_with_vol("X", 1));
  EXPECT_EQ(a, b);
  b.insert_or_assign(row_with_vol("X", 9));
  EXPECT_NE(a, b);
  b.insert_or_assign(row_with_vol("X", 1));
  b.insert_or_assign(row_with_vol("Z", 1));
  EXPECT_NE(a, b);
  EXPECT_EQ(SymbolTable{}, SymbolTable{});
}

}  // namespace
}  // namespace tapewatch
