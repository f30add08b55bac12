/*
 * Feeds message texts to apply_ws_message and checks what each one leaves in the App of a
 * SharedApp. A snapshot replaces the symbol table, an update adds or replaces whole rows, and an
 * after-hours text replaces a list of its own. The texts are built from small row strings in which
 * the volume tells which version of a row was kept, and the table is read back as a set of
 * symbols. Each test has its own SharedApp, so only the order of the texts within a test matters.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "state/app.hpp"
#include "state/apply.hpp"
#include "state/views.hpp"
#include "support/feed_texts.hpp"
#include "support/table_rows.hpp"

namespace tapewatch {
namespace {

using test::message;
using test::minimal_row;

// Returns a set, so the order of rows in the table plays no part in a comparison. The set would
// hide a symbol stored twice, but the lookup in the loop shows it: find gives one index and cannot
// match both rows.
std::set<std::string> keys(const App& app) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < app.symbols.size(); ++i) {
    EXPECT_EQ(app.symbols.find(app.symbols.sym(i)), i);  // found under its own symbol
    out.insert(std::string(app.symbols.sym(i)));
  }
  return out;
}

// Only the symbol and the volume vary. The extra text is pasted in just before the closing brace,
// so it has to begin with a comma.
std::string row_with_vol(const std::string& sym, int vol, const std::string& extra = "") {
  return R"({"sym":")" + sym + R"(","last":1.5,"vol":)" + std::to_string(vol) +
         R"(,"hod":2,"hodc":1,"dvol":150,"tc":7,"vpm":3)" + extra + "}";
}

TEST(Apply, SnapshotThenUpdateAddsAndReplaces) {
  SharedApp shared{50};
  apply_ws_message(shared, message("snapshot", row_with_vol("A", 1) + "," + row_with_vol("B", 2)));
  apply_ws_message(shared, message("update", row_with_vol("B", 20) + "," + row_with_vol("C", 3)));
  const App& app = shared.app;
  EXPECT_EQ(keys(app), (std::set<std::string>{"A", "B", "C"}));
  // A is not in the update and keeps volume 1, while B goes from 2 to 20.
  EXPECT_EQ(app.symbols.at("A").vol, 1);
  EXPECT_EQ(app.symbols.at("B").vol, 20);
}

TEST(Apply, SnapshotReplacesTheWholeMapAndLaterDuplicatesWin) {
  SharedApp shared{50};
  apply_ws_message(shared, message("update", row_with_vol("OLD", 1)));
  // The room the table has before the snapshot; replacing the rows must not leave it with less.
  const std::size_t room = shared.app.symbols.capacity();
  apply_ws_message(shared, message("snapshot", row_with_vol("A", 1) + "," + row_with_vol("A", 2)));
  EXPECT_EQ(keys(shared.app), (std::set<std::string>{"A"}));
  EXPECT_EQ(shared.app.symbols.at("A").vol, 2);
  EXPECT_GE(shared.app.symbols.capacity(), room);

  // A snapshot without rows is valid and clears the table; it is not ignored as an empty update
  // is.
  apply_ws_message(shared, message("snapshot", ""));
  EXPECT_TRUE(shared.app.symbols.empty());
  EXPECT_TRUE(test::get_rows(shared.app).empty());
}

// The table is bounded (a million symbols in the program; three here): a
// snapshot keeps its first rows, an update for a new symbol beyond the bound is
// dropped, and known symbols still change.
TEST(Apply, TheSymbolBoundKeepsTheFirstRowsAndKnownSymbolsStillChange) {
  EXPECT_EQ(App(50).symbols.max_symbols(), 1'000'000U);
  SharedApp shared{50};
  shared.app.symbols = SymbolTable(3);
  apply_ws_message(shared,
                   message("snapshot", row_with_vol("A", 1) + "," + row_with_vol("B", 2) + "," +
                                           row_with_vol("C", 3) + "," + row_with_vol("D", 4)));
  EXPECT_EQ(keys(shared.app), (std::set<std::string>{"A", "B", "C"}));
  // The table is full, so E is refused. B follows E in the same text and still goes from 2 to 20:
  // a refused row does not end the update.
  apply_ws_message(shared, message("update", row_with_vol("E", 5) + "," + row_with_vol("B", 20)));
  EXPECT_EQ(keys(shared.app), (std::set<std::string>{"A", "B", "C"}));
  EXPECT_EQ(shared.app.symbols.at("B").vol, 20);
}

TEST(Apply, EmptyUpdateChangesNothing) {
  SharedApp shared{50};
  apply_ws_message(shared, message("snapshot", row_with_vol("A", 1)));
  apply_ws_message(shared, message("update", ""));
  EXPECT_EQ(keys(shared.app), (std::set<std::string>{"A"}));
}

TEST(Apply, UpdateReplacesWholeRowsWithoutMerging) {
  SharedApp shared{50};
  // On this tab A counts as a row while it has a chg of 5.0. The update leaves chg out, so the
  // count of the tab's rows falls from 1 to 0.
  shared.app.tab = 1;  // "2:Gainers"
  apply_ws_message(shared,
                   message("snapshot", row_with_vol("A", 1, R"(,"chg":5.0,"name":"Alpha")")));
  EXPECT_EQ(total_rows(shared.app), 1U);
  apply_ws_message(shared, message("update", row_with_vol("A", 2)));
  const SymbolRow a = shared.app.symbols.at("A");
  EXPECT_FALSE(a.chg);
  EXPECT_FALSE(a.name);
  EXPECT_EQ(total_rows(shared.app), 0U);
}

TEST(Apply, RejectedTextsLeaveNoTrace) {
  SharedApp shared{50};
  // Both the table and the after-hours list are filled first, so a rejected text that cleared
  // either of them would show.
  apply_ws_message(shared, message("snapshot", row_with_vol("A", 1) + "," + row_with_vol("B", 1)));
  apply_ws_message(
      shared, message("afterhours", R"({"sym":"X","last":1,"prev":1,"chg":1,"vol":1,"dvol":1})"));
  const auto symbols_before = shared.app.symbols;
  const auto ah_before = shared.app.ah_rows;
  for (const std::string& text :
       {std::string("not json"), test::kPingExample,
        // one row lacks hodc: the good rows of the snapshot are not applied either
        message("snapshot", row_with_vol("C", 1) +
                                R"(,{"sym":"D","last":1,"vol":1,"hod":1,"dvol":1,"tc":1,"vpm":1})"),
        message("afterhours", R"({"sym":"Y"})"), std::string()}) {
    apply_ws_message(shared, text);
    EXPECT_TRUE(test::same_rows(shared.app.symbols, symbols_before)) << text;
    EXPECT_EQ(shared.app.ah_rows, ah_before) << text;
  }
}

TEST(Apply, GarbageBetweenTwoUpdates) {
  SharedApp shared{50};
  apply_ws_message(shared, message("update", row_with_vol("A", 1)));
  // Breaks off inside the symbols array. It must neither undo A nor keep B from being added.
  apply_ws_message(shared, "{\"type\":\"update\",\"symbols\":[");
  apply_ws_message(shared, message("update", row_with_vol("B", 2)));
  EXPECT_EQ(keys(shared.app), (std::set<std::string>{"A", "B"}));
}

TEST(Apply, AfterHoursReplacesTheListKeepingOrderAndDuplicates) {
  SharedApp shared{50};
  apply_ws_message(shared, message("update", row_with_vol("A", 1)));
  auto ah = [](const char* sym) {
    return R"({"sym":")" + std::string(sym) + R"(","last":1,"prev":1,"chg":1,"vol":1,"dvol":1})";
  };
  apply_ws_message(shared, message("afterhours", ah("X") + "," + ah("Y") + "," + ah("X")));
  ASSERT_EQ(shared.app.ah_rows.size(), 3U);
  // Joined into one string, the symbols show order and duplicates at once: a list without
  // duplicates would give XY, a sorted one XXY.
  EXPECT_EQ(shared.app.ah_rows[0].sym + shared.app.ah_rows[1].sym + shared.app.ah_rows[2].sym,
            "XYX");
  EXPECT_EQ(keys(shared.app), (std::set<std::string>{"A"}));  // symbols untouched

  apply_ws_message(shared, message("afterhours", ""));
  EXPECT_TRUE(shared.app.ah_rows.empty());
  EXPECT_EQ(keys(shared.app), (std::set<std::string>{"A"}));
}

TEST(Apply, OnlyTheDataFieldsChange) {
  SharedApp shared{7};
  App& app = shared.app;
  app.search = "a";
  app.search_mode = true;
  app.tab = 3;
  app.scroll = 9;
  app.connected = true;
  apply_ws_message(shared, message("snapshot", row_with_vol("A", 1)));
  apply_ws_message(shared, message("afterhours", ""));
  EXPECT_EQ(app.search, "a");
  EXPECT_TRUE(app.search_mode);
  EXPECT_EQ(app.tab, 3U);
  // The scroll stays at 9 although the snapshot holds a single row: applying data does not fit the
  // scroll to the new row count.
  EXPECT_EQ(app.scroll, 9U);
  EXPECT_EQ(app.max_rows, 7U);
  EXPECT_TRUE(app.connected);
}

// Case matters, so abc and ABC are two symbols, and the empty string is a symbol like the others.
// A negative last price and a zero hodc do not keep Z out.
TEST(Apply, KeysAreExactAndRowsAreNotValidated) {
  SharedApp shared{50};
  apply_ws_message(
      shared,
      message("update",
              minimal_row("abc") + "," + minimal_row("ABC") + "," + minimal_row("") + "," +
                  R"({"sym":"Z","last":-3,"vol":1,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1})"));
  EXPECT_EQ(keys(shared.app), (std::set<std::string>{"", "ABC", "Z", "abc"}));
}

}  // namespace
}  // namespace tapewatch
