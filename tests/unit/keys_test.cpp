/*
 * Drives the key and event handlers directly on an App built in memory and checks how scroll, tab,
 * search and search mode change, with no terminal involved. A table of scroll walks covers
 * movement and its clamping, and single tests cover tab digits, quitting, search editing and the
 * routing of whole events. The handlers depend on the state left by earlier keys, so a test that
 * sends several keys to one App relies on their order. The page size is passed in with each call,
 * because the scroll limit is the current view's row count minus that size, and never below zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/keys.hpp"
#include "state/app.hpp"
#include "state/tabs.hpp"
#include "state/views.hpp"
#include "support/key_events.hpp"
#include "support/rows.hpp"
#include "support/table_rows.hpp"

namespace tapewatch {
namespace {

using term::Key;
using term::KeyEvent;

using test::ch;
using test::key;

// An App whose "1:Volume" view holds `n` rows.
App app_with_rows(std::size_t n) {
  // The argument becomes max_rows, so n must stay at or below 1000 for the view to hold n rows.
  App app{1000};
  for (std::size_t i = 0; i < n; ++i) {
    // Each row needs its own symbol: insert_or_assign replaces a row whose symbol is already
    // there, and the count would fall short.
    auto r = test::row("S" + std::to_string(i));
    app.symbols.insert_or_assign(r);
  }
  return app;
}

// One key press and the scroll position expected right after it, so a walk that goes wrong fails
// at the first bad step and not just at its end.
struct Step {
  KeyEvent key;
  std::size_t scroll_after;
};

// A starting position and the keys pressed from it. Row count and page size stay fixed for the
// whole walk, and each step starts from the scroll the previous one left.
struct ScrollWalk {
  const char* name;
  std::size_t rows;
  std::size_t page_size;
  std::size_t start;
  std::vector<Step> steps;
  // GoogleTest finds this friend by argument lookup and prints the case's name in failures instead
  // of a dump of the struct's bytes.
  friend void PrintTo(const ScrollWalk& c, std::ostream* os) { *os << c.name; }
};

class Scrolling : public testing::TestWithParam<ScrollWalk> {};

// Down keys give min(scroll + move, limit) and up keys give max(scroll - move, 0). With 100 rows
// and a page of 19 the limit is 81, so a page down from 76 lands on 81, not 95, and a page up from
// there gives 62. The limit is not applied on the way up, which is why a scroll left at 50 with a
// limit of 1 goes to 49 and not to 1.
TEST_P(Scrolling, ClampsDownAgainstTheLimitAndUpAgainstZero) {
  const ScrollWalk& walk = GetParam();
  App app = app_with_rows(walk.rows);
  // Set directly, so a walk can begin beyond the limit, as after a view has shrunk.
  app.scroll = walk.start;
  for (std::size_t i = 0; i < walk.steps.size(); ++i) {
    EXPECT_FALSE(handle_key(walk.steps[i].key, app, walk.page_size));
    EXPECT_EQ(app.scroll, walk.steps[i].scroll_after) << "step " << i;
  }
}

const KeyEvent kPgDn = KeyEvent::special(Key::PageDown);
const KeyEvent kPgUp = KeyEvent::special(Key::PageUp);
const KeyEvent kDown = KeyEvent::special(Key::Down);
const KeyEvent kUp = KeyEvent::special(Key::Up);
const KeyEvent kJ = KeyEvent::character(U'j');
const KeyEvent kK = KeyEvent::character(U'k');

INSTANTIATE_TEST_SUITE_P(
    Keys, Scrolling,
    testing::Values(
        ScrollWalk{"PageDownWalk100Rows",
                   100,
                   19,
                   0,
                   {{kPgDn, 19},
                    {kPgDn, 38},
                    {kPgDn, 57},
                    {kPgDn, 76},
                    {kPgDn, 81},
                    {kPgDn, 81},
                    {kPgUp, 62}}},
        ScrollWalk{"DownStopsAtLimit", 100, 19, 80, {{kDown, 81}, {kJ, 81}, {kUp, 80}}},
        ScrollWalk{"ViewShorterThanPage", 10, 19, 0, {{kDown, 0}, {kPgDn, 0}, {kJ, 0}}},
        ScrollWalk{
            "LastRowAtBottomOf30RowTerminal", 40, 18, 0, {{kPgDn, 18}, {kPgDn, 22}, {kDown, 22}}},
        // A view that shrank below scroll: down pulls it back to the limit.
        ScrollWalk{"ShrunkViewDownPullsBack", 20, 19, 50, {{kDown, 1}}},
        ScrollWalk{"ShrunkViewUpOnlyStepsBack", 20, 19, 50, {{kUp, 49}, {kK, 48}}},
        ScrollWalk{"ShrunkViewPageDownPullsBack", 20, 19, 50, {{kPgDn, 1}}},
        ScrollWalk{"UpStopsAtZero", 100, 19, 1, {{kK, 0}, {kUp, 0}, {kPgUp, 0}}},
        ScrollWalk{"PageUpStopsAtZero", 100, 19, 5, {{kPgUp, 0}}},
        // Page size 0: the limit is the row count itself and pages do not move.
        ScrollWalk{"PageSizeZero",
                   3,
                   0,
                   0,
                   {{kDown, 1}, {kDown, 2}, {kDown, 3}, {kDown, 3}, {kPgDn, 3}, {kPgUp, 3}}},
        ScrollWalk{"PageSizeZeroPullsBackTooLargeScroll", 3, 0, 9, {{kPgDn, 3}}},
        ScrollWalk{"EmptyView", 0, 0, 0, {{kDown, 0}, {kPgDn, 0}}},
        ScrollWalk{"HugeScrollDoesNotOverflow", 5, 19, SIZE_MAX, {{kUp, SIZE_MAX - 1}}}),
    [](const testing::TestParamInfo<ScrollWalk>& p) { return p.param.name; });

// With 30 symbols stored but one gainer, the limit on the second tab is 1 for a page size of 0.
// Counting all symbols would let the second press reach 2.
TEST(Keys, DownCountsTheCurrentTabAfterItsFilter) {
  App app = app_with_rows(30);
  // Rows are changed by editing a copy and storing it again under the same symbol, which replaces
  // the old row.
  SymbolRow gainer = app.symbols.at("S3");
  gainer.chg = 5.0;  // the only gainer
  app.symbols.insert_or_assign(gainer);
  app.tab = 1;
  handle_key(kDown, app, 0);
  EXPECT_EQ(app.scroll, 1U);
  handle_key(kDown, app, 0);
  EXPECT_EQ(app.scroll, 1U);
}

// The App is capped at 2 rows, yet four presses reach 4: the after-hours view is counted by the
// size of ah_rows, without the cap.
TEST(Keys, DownCountsTheAfterHoursViewWithoutMaxRows) {
  App app{2};
  app.tab = kAfterHoursTab;
  app.ah_rows.resize(5);
  for (int i = 0; i < 4; ++i) handle_key(kDown, app, 0);
  EXPECT_EQ(app.scroll, 4U);
  handle_key(kPgDn, app, 3);  // limit 5 - 3
  EXPECT_EQ(app.scroll, 2U);
}

// The lower-case search matches upper-case symbols. The first page down goes to 5, and the second
// would reach 10 but stops at 11 - 5 = 6.
TEST(Keys, DownCountsTheViewNarrowedBySearch) {
  App app = app_with_rows(30);  // S0..S29: "S2" matches S2 and S20..S29
  app.search = "s2";
  handle_key(kPgDn, app, 5);
  handle_key(kPgDn, app, 5);
  EXPECT_EQ(app.scroll, 6U);  // 11 rows, page 5
}

// A digit selects the tab at digit - 1, so 1 gives index 0 and 9 gives index 8. Scroll and search
// are set again before each digit to show that the first is reset and the second kept.
TEST(Keys, DigitsSelectTabsAndScrollToTop) {
  App app = app_with_rows(5);
  for (char32_t digit = U'1'; digit <= U'9'; ++digit) {
    app.scroll = 3;
    app.search = "kept";
    EXPECT_FALSE(handle_key(ch(digit), app, 19));
    EXPECT_EQ(app.tab, static_cast<std::size_t>(digit - U'1'));
    EXPECT_EQ(app.scroll, 0U);
    EXPECT_EQ(app.search, "kept");  // changing tabs keeps the search
  }
  app.scroll = 3;
  handle_key(ch(U'9'), app, 19);  // the selected tab again still scrolls to top
  EXPECT_EQ(app.tab, kAfterHoursTab);
  EXPECT_EQ(app.scroll, 0U);
  // There is no tab for 0, so the selection stays where the previous key put it.
  handle_key(ch(U'0'), app, 19);
  EXPECT_EQ(app.tab, kAfterHoursTab);
}

// Quitting is the true result of handle_key. Extra modifiers on q do not matter, but c needs
// Control, and capitals do not count. Every key is then sent again in search mode, where none of
// them may quit.
TEST(Keys, QuitKeysOnlyInNormalMode) {
  struct Case {
    KeyEvent key;
    bool quits;
  };
  for (const Case& c :
       {Case{ch(U'q'), true}, Case{ch(U'c', term::kControl), true},
        Case{ch(U'q', term::kControl | term::kAlt), true}, Case{ch(U'c'), false},
        Case{ch(U'Q'), false}, Case{ch(U'C', term::kControl), false}, Case{key(Key::Enter), false},
        Case{key(Key::Backspace), false}, Case{key(Key::Function), false}}) {
    App app{50};
    EXPECT_EQ(handle_key(c.key, app, 19), c.quits);
    app.search_mode = true;
    EXPECT_FALSE(handle_key(c.key, app, 19));
  }
}

// A release of q quits just as a press does, so handle_key gives no protection against acting
// twice on one keystroke when releases are reported as well.
TEST(Keys, EventKindIsNotLookedAt) {
  App app{50};
  KeyEvent release = ch(U'q');
  release.kind = term::KeyKind::Release;
  EXPECT_TRUE(handle_key(release, app, 19));
}

TEST(Keys, OtherKeysChangeNothingInNormalMode) {
  App app = app_with_rows(5);
  app.tab = 2;
  // With 5 rows and a page of 19 the limit is 0, so a key wrongly treated as a downward move would
  // pull this 1 back to 0 and be noticed.
  app.scroll = 1;
  app.search = "x";
  for (const KeyEvent& k :
       {key(Key::Enter), key(Key::Backspace), key(Key::Left), key(Key::Right), key(Key::Home),
        key(Key::End), key(Key::Tab), key(Key::Delete), key(Key::Insert), key(Key::Function),
        ch(U'0'), ch(U'Q'), ch(U'x'), ch(U'c')}) {
    EXPECT_FALSE(handle_key(k, app, 19));
    EXPECT_EQ(app.tab, 2U);
    EXPECT_EQ(app.scroll, 1U);
    EXPECT_EQ(app.search, "x");
    EXPECT_FALSE(app.search_mode);
  }
}

// Follows one search through its life: slash opens it, typing and Backspace edit it, Enter leaves
// search mode but keeps the text as a filter, and Esc then clears it and brings all rows back.
TEST(Keys, SearchTypingBackspaceEnterThenEsc) {
  App app = app_with_rows(5);
  app.scroll = 2;
  handle_key(ch(U'/'), app, 19);
  EXPECT_TRUE(app.search_mode);
  EXPECT_EQ(app.search, "");
  EXPECT_EQ(app.scroll, 0U);

  for (char32_t c : {U'a', U'b'}) handle_key(ch(c), app, 19);
  handle_key(key(Key::Backspace), app, 19);
  EXPECT_EQ(app.search, "a");
  SymbolRow alpha = app.symbols.at("S1");
  alpha.name = "Alpha";
  app.symbols.insert_or_assign(alpha);
  // Moved off the top by hand, since typing has already reset the scroll to 0 and Enter's effect
  // on it would not show.
  app.scroll = 4;
  handle_key(key(Key::Enter), app, 19);
  EXPECT_FALSE(app.search_mode);
  EXPECT_EQ(app.search, "a");      // stays in force as a filter
  EXPECT_EQ(total_rows(app), 1U);  // only S1, through its name
  EXPECT_EQ(app.scroll, 4U);       // Enter does not scroll

  handle_key(key(Key::Esc), app, 19);
  EXPECT_FALSE(app.search_mode);
  EXPECT_EQ(app.search, "");
  EXPECT_EQ(app.scroll, 0U);
  EXPECT_EQ(total_rows(app), 5U);
}

// In search mode characters lose their command meaning: 9 selects no tab, j and k do not scroll,
// and Control with c adds a plain c. Each one typed also returns the view to the top.
TEST(Keys, SearchModeTypesEveryCharacterWhateverTheModifiers) {
  App app{50};
  app.search_mode = true;
  for (const KeyEvent& k : {ch(U'q'), ch(U'c', term::kControl), ch(U'/'), ch(U'j'), ch(U'k'),
                            ch(U'9'), ch(U'\u00E9'), ch(U'\U0001F600', term::kAlt)}) {
    app.scroll = 7;
    EXPECT_FALSE(handle_key(k, app, 19));
    EXPECT_EQ(app.scroll, 0U);
  }
  // The search is stored as UTF-8, so the last two characters take two and four bytes.
  EXPECT_EQ(app.search, "qc/jk9\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(app.tab, 0U);
  EXPECT_TRUE(app.search_mode);
}

// Backspace must remove a whole UTF-8 sequence, or the search would end in a broken character. The
// text shrinks from 7 bytes to 3, then 1, then 0.
TEST(Keys, SearchBackspaceRemovesWholeCharacters) {
  App app{50};
  app.search_mode = true;
  app.search = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, é, 😀
  handle_key(key(Key::Backspace), app, 19);
  EXPECT_EQ(app.search, "a\xC3\xA9");
  handle_key(key(Key::Backspace), app, 19);
  EXPECT_EQ(app.search, "a");
  handle_key(key(Key::Backspace), app, 19);
  EXPECT_EQ(app.search, "");
  app.scroll = 5;
  handle_key(key(Key::Backspace), app, 19);  // empty already: still scrolls to top
  EXPECT_EQ(app.search, "");
  EXPECT_EQ(app.scroll, 0U);
}

TEST(Keys, SearchModeIgnoresNavigationKeys) {
  App app = app_with_rows(50);
  app.search_mode = true;
  app.search = "S";
  // With 50 rows and a page of 19 the limit is 31, so there is room to move both ways and an
  // unwanted scroll would show.
  app.scroll = 3;
  for (Key k : {Key::Up, Key::Down, Key::PageUp, Key::PageDown, Key::Home, Key::End, Key::Tab,
                Key::Delete, Key::Left, Key::Right, Key::Function}) {
    EXPECT_FALSE(handle_key(key(k), app, 19));
  }
  EXPECT_EQ(app.scroll, 3U);
  EXPECT_EQ(app.search, "S");
  EXPECT_TRUE(app.search_mode);
}

TEST(Keys, EscInNormalModeClearsTheFilter) {
  App app{50};
  app.search = "abc";
  app.scroll = 9;
  EXPECT_FALSE(handle_key(key(Key::Esc), app, 19));
  EXPECT_EQ(app.search, "");
  EXPECT_EQ(app.scroll, 0U);
  EXPECT_FALSE(app.search_mode);
}

// The keys run in order through opening a search, typing, keeping it, paging, changing tab,
// clearing and quitting, so both modes are covered. The rows are compared with a copy taken
// beforehand.
TEST(Keys, NeverTouchesTheData) {
  App app = app_with_rows(3);
  app.connected = true;
  app.ah_rows.resize(2);
  const auto symbols = app.symbols;
  for (const KeyEvent& k : {ch(U'/'), ch(U'x'), key(Key::Enter), key(Key::PageDown), ch(U'9'),
                            key(Key::Esc), ch(U'q')}) {
    handle_key(k, app, 1);
  }
  EXPECT_TRUE(test::same_rows(app.symbols, symbols));
  EXPECT_EQ(app.ah_rows.size(), 2U);
  EXPECT_TRUE(app.connected);
}

// Mouse reports, focus changes and pastes leave every field as it was, in both
// modes; a paste holding quit, tab, search and scroll keys among them. (In search
// mode a paste with text joins the search: paste_keys_test.)
TEST(Keys, EventsOtherThanKeysChangeNothingInEitherMode) {
  const std::vector<term::Event> events = {
      term::PasteEvent{"q9/jk\x1b[B\r\x1b"}, term::PasteEvent{""},
      term::MouseEvent{term::MouseEvent::Kind::ScrollDown, 0, 3, 4, term::kNoModifier},
      term::FocusEvent{true}};
  for (const bool search_mode : {false, true}) {
    for (const term::Event& event : events) {
      // Skips the one pairing that does change the search. The literal must equal the paste in the
      // list above, or that event would run and fail here; the empty paste is still checked in
      // both modes.
      if (search_mode && event == term::Event{term::PasteEvent{"q9/jk\x1b[B\r\x1b"}}) continue;
      // Built anew for every event, so a change made by one cannot hide or cause a failure in the
      // next.
      App app = app_with_rows(30);
      app.connected = true;
      app.tab = 2;
      app.scroll = 4;
      app.search = "ab";
      app.search_mode = search_mode;
      const auto symbols = app.symbols;
      EXPECT_EQ(handle_event(event, app, 5), Action::Stay);
      EXPECT_TRUE(test::same_rows(app.symbols, symbols));
      EXPECT_EQ(app.search, "ab");
      EXPECT_EQ(app.search_mode, search_mode);
      EXPECT_EQ(app.tab, 2U);
      EXPECT_EQ(app.scroll, 4U);
      EXPECT_EQ(app.max_rows, 1000U);
      EXPECT_TRUE(app.connected);
      EXPECT_TRUE(app.ah_rows.empty());
    }
  }
}

// handle_event turns handle_key's false into Stay and its true into Quit.
TEST(Keys, KeyEventsGoToHandleKey) {
  App app{50};
  EXPECT_EQ(handle_event(term::Event{ch(U'9')}, app, 5), Action::Stay);
  EXPECT_EQ(app.tab, 8U);
  EXPECT_EQ(handle_event(term::Event{ch(U'q')}, app, 5), Action::Quit);
}

// Suspend is a third outcome that handle_key's bool cannot express, so it is checked through
// handle_event. In search mode the same key is ordinary text, and the final search holds one z
// because the two presses in normal mode typed nothing.
TEST(Keys, ControlZSuspendsInNormalModeAndIsTypedInSearchMode) {
  App app{50};
  EXPECT_EQ(handle_event(term::Event{ch(U'z', term::kControl)}, app, 5), Action::Suspend);
  EXPECT_EQ(handle_event(term::Event{ch(U'z')}, app, 5), Action::Stay);
  app.search_mode = true;
  EXPECT_EQ(handle_event(term::Event{ch(U'z', term::kControl)}, app, 5), Action::Stay);
  EXPECT_EQ(app.search, "z");
  EXPECT_TRUE(app.search_mode);
}

}  // namespace
}  // namespace tapewatch
