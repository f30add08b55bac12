// Pasted text: typed into the search in search mode, never keys in normal mode.
#include <gtest/gtest.h>

#include <string>

#include "app/keys.hpp"
#include "state/app.hpp"
#include "support/key_events.hpp"

namespace tapewatch {
namespace {

struct PasteCase {
  const char* name;
  std::string search_before;
  std::string pasted;
  std::string search_after;
  bool scrolls_to_top = true;  // whenever the search text changed
  // GoogleTest finds this friend through the argument's type and prints the case name in messages,
  // in place of a dump of the object's bytes.
  friend void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }
};

class PasteInSearch : public testing::TestWithParam<PasteCase> {};

TEST_P(PasteInSearch, JoinsTheSearchOnOneLine) {
  const PasteCase& c = GetParam();
  App app{10};
  app.search_mode = true;
  app.search = c.search_before;
  // Starting from 7 lets the last check tell a reset to 0 from a scroll position left alone.
  app.scroll = 7;
  EXPECT_EQ(handle_event(term::PasteEvent{c.pasted}, app, 19), Action::Stay);
  EXPECT_EQ(app.search, c.search_after);
  EXPECT_TRUE(app.search_mode);
  EXPECT_EQ(app.scroll, c.scrolls_to_top ? 0U : 7U);
}

// The fields are filled in order, so a case that leaves out the last one expects the scroll reset.
// Names become part of the test name and so must be unique, with no blanks or punctuation. In
// ControlCharactersGo the escape byte goes but the "[A" after it stays as ordinary text. The
// invalid byte's literal is split in two because "\xffB" would read the B as a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Keys, PasteInSearch,
    testing::Values(PasteCase{"Symbol", "", "AAPL", "AAPL"},
                    PasteCase{"AfterTypedText", "Te", "chnology", "Technology"},
                    PasteCase{"LineBreaksGo", "", "AA\r\nPL\n", "AAPL"},
                    PasteCase{"ControlCharactersGo", "", "A\tB\x1b[AC\x7f\u0085D", "AB[ACD"},
                    // Bidirectional overrides and zero-width joiners would reorder or hide text.
                    PasteCase{"FormatCharactersGo", "", "AB\u202eCD\u200dE\u2028F", "ABCDEF"},
                    PasteCase{"Utf8Kept", "", "Énergie €", "Énergie €"},
                    PasteCase{"InvalidBytesReplaced", "",
                              "A\xff"
                              "B",
                              "A\uFFFDB"},
                    // A "q" or a digit pasted is text, as typed ones are in search mode.
                    PasteCase{"QuitAndViewKeysAreText", "", "q1/", "q1/"},
                    PasteCase{"Empty", "AB", "", "AB", false},
                    PasteCase{"OnlyLineBreaks", "AB", "\r\n", "AB", false}),
    [](const testing::TestParamInfo<PasteCase>& p) { return p.param.name; });

// Tab 2 is neither the first view nor one named in the paste, so a "1" taken as a key would show
// as tab 0.
TEST(PasteInNormalMode, ChangesNothing) {
  App app{10};
  app.search = "AB";
  app.tab = 2;
  app.scroll = 3;
  EXPECT_EQ(handle_event(term::PasteEvent{"q1/x"}, app, 19), Action::Stay);
  EXPECT_EQ(app.search, "AB");
  EXPECT_FALSE(app.search_mode);
  EXPECT_EQ(app.tab, 2U);
  EXPECT_EQ(app.scroll, 3U);
}

// The pasted "q" must neither leave the program nor close the help.
TEST(PasteInNormalMode, HelpStaysOpen) {
  App app{10};
  app.help_open = true;
  EXPECT_EQ(handle_event(term::PasteEvent{"q"}, app, 19), Action::Stay);
  EXPECT_TRUE(app.help_open);
}

}  // namespace
}  // namespace tapewatch
