// The real binary in a narrow terminal: what the user types after / shows on the
// tab line, and the selected view stays in sight.
#include <gtest/gtest.h>

#include "support/tmux.hpp"

#include <string>

namespace {

using Tmux = tapewatch::test::TmuxTest;

// At 80 columns: the other tabs show as digits, so view 8 shows selected, the
// search shows as it is typed, and a typed q is seen going into it.
TEST_F(Tmux, EightyColumnsShowTheSelectedViewAndTheSearch) {
  start(80, 30);
  ASSERT_TRUE(wait_for_text("0/0"));
  EXPECT_EQ(line(7).rfind("│[1:Volume] 2 3 4 5 6 7 8 9   ", 0), 0u) << line(7);
  keys("8");
  ASSERT_TRUE(wait_for_text("107m[8:All]", true));
  keys("/");
  ASSERT_TRUE(wait_for_text("│1 2 3 4 5 6 7 [8:All] 9  Search: _ "));
  keys("q");
  ASSERT_TRUE(wait_for_text("[8:All] 9  Search: q_ "));
  keys("Enter");
  ASSERT_TRUE(wait_for_text("[8:All] 9  Filter: q "));
  EXPECT_EQ(pane_flag("pane_dead"), "0\n");
  EXPECT_EQ(screen().find("EXIT="), std::string::npos);
}

// At 40 columns a long search keeps its end and the cursor beside the selected tab.
TEST_F(Tmux, FortyColumnsKeepTheEndOfALongSearch) {
  start(40, 30);
  ASSERT_TRUE(wait_for_text("│[1:Volume] 2 3 4 5 6 7 8 9 "));  // the footer's position is cut off
  keys("-l '/semiconductor equipment'");
  ASSERT_TRUE(wait_for_text("│[1:Volume]  Search: …ductor equipment_│"));
}

}  // namespace
