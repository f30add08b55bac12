// The panel's lists keep the first three of a stable descending order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ui/summary.hpp"

namespace {

using tapewatch::ui::TopThree;

TEST(TopThree, SameAsAStableSortCutToThree) {
  std::mt19937 rng(3);
  const std::vector<std::string> names{"A", "B", "C", "D", "E", "F", "G", "H"};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::pair<std::string_view, int>> values;
    for (std::size_t i = 0; i < rng() % 8; ++i)
      values.emplace_back(names[i], static_cast<int>(rng() % 4));
    TopThree<int> top;
    for (const auto& [sym, v] : values) top.offer(sym, v);
    std::stable_sort(values.begin(), values.end(),
                     [](auto& a, auto& b) { return a.second > b.second; });
    values.resize(std::min<std::size_t>(values.size(), 3));
    std::vector<std::pair<std::string_view, int>> got;
    for (const auto& e : top) got.emplace_back(e.sym, e.value);
    EXPECT_EQ(got, values) << "round " << round;
  }
}

TEST(Summary, SectorTextCutAtACharacterBoundary) {
  EXPECT_EQ(tapewatch::ui::cut_to_bytes("Communication Services", 12), "Communicatio");
  EXPECT_EQ(tapewatch::ui::cut_to_bytes("Énergie renouv", 12), "Énergie ren");  // É is 2 bytes
  EXPECT_EQ(tapewatch::ui::cut_to_bytes("abcdefghijk€", 12), "abcdefghijk");  // € would end at 14
  EXPECT_EQ(tapewatch::ui::cut_to_bytes("short", 12), "short");
}

}  // namespace
