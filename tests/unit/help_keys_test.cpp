// The help box and the keys: ? opens it in normal mode, any key then closes it and
// does nothing else (control-c still quits), and in search mode ? is typed.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/keys.hpp"
#include "state/app.hpp"
#include "support/key_events.hpp"
#include "support/rows.hpp"

namespace tapewatch {
namespace {

using term::Key;
using term::KeyEvent;

using test::ch;
using test::key;

// A view of 30 rows, scrolled, on tab 3, with a filter in force.
App busy_app() {
  App app{50};
  for (int i = 0; i < 30; ++i) {
    SymbolRow r = test::row("S" + std::to_string(i));
    r.gap = i;
    app.symbols.insert_or_assign(r);
  }
  app.tab = 3;
  app.scroll = 4;
  app.search = "s";
  return app;
}

// The view fields, to see that a key changed nothing but the box.
struct ViewFields {
  std::size_t tab;
  std::size_t scroll;
  std::string search;
  bool search_mode;
  bool operator==(const ViewFields&) const = default;
};
ViewFields view_of(const App& app) { return {app.tab, app.scroll, app.search, app.search_mode}; }

TEST(HelpKeys, QuestionMarkOpensTheBoxAndChangesNothingElse) {
  App app = busy_app();
  const ViewFields before = view_of(app);
  EXPECT_FALSE(handle_key(ch(U'?'), app, 5));
  EXPECT_TRUE(app.help_open);
  EXPECT_EQ(view_of(app), before);
}

struct Closing {
  const char* name;
  KeyEvent key;
  bool quits;
};

// Keys that would otherwise quit, switch tabs, scroll, search or clear the filter.
const std::vector<Closing> kClosingKeys{
    {"q", ch(U'q'), false},
    {"ControlC", ch(U'c', term::kControl), true},
    {"ControlAltC", ch(U'c', term::kControl | term::kAlt), true},
    {"Digit", ch(U'9'), false},
    {"Slash", ch(U'/'), false},
    {"J", ch(U'j'), false},
    {"K", ch(U'k'), false},
    {"QuestionMark", ch(U'?'), false},
    {"Unbound", ch(U'x'), false},
    {"Esc", key(Key::Esc), false},
    {"Down", key(Key::Down), false},
    {"Up", key(Key::Up), false},
    {"PageDown", key(Key::PageDown), false},
    {"PageUp", key(Key::PageUp), false},
    {"Enter", key(Key::Enter), false},
    {"Backspace", key(Key::Backspace), false},
    {"Function", key(Key::Function), false},
};

class HelpClosing : public testing::TestWithParam<Closing> {};

TEST_P(HelpClosing, AnyKeyClosesTheBoxAndDoesNothingElse) {
  App app = busy_app();
  app.help_open = true;
  const ViewFields before = view_of(app);
  EXPECT_EQ(handle_key(GetParam().key, app, 5), GetParam().quits);
  EXPECT_FALSE(app.help_open);
  EXPECT_EQ(view_of(app), before);
  // Through the event path too, where control-c quits the same way.
  app.help_open = true;
  const Action action = handle_event(term::Event{GetParam().key}, app, 5);
  EXPECT_EQ(action, GetParam().quits ? Action::Quit : Action::Stay);
  EXPECT_FALSE(app.help_open);
  EXPECT_EQ(view_of(app), before);
}

INSTANTIATE_TEST_SUITE_P(Keys, HelpClosing, testing::ValuesIn(kClosingKeys),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// After the box closes, the same key means what it always meant.
TEST(HelpKeys, KeysActAgainOnceTheBoxIsClosed) {
  App app = busy_app();
  app.help_open = true;
  handle_key(ch(U'9'), app, 5);
  EXPECT_EQ(app.tab, 3U);
  handle_key(ch(U'9'), app, 5);
  EXPECT_EQ(app.tab, 8U);
  app.help_open = true;
  EXPECT_FALSE(handle_key(ch(U'q'), app, 5));
  EXPECT_TRUE(handle_key(ch(U'q'), app, 5));
}

TEST(HelpKeys, QuestionMarkIsTypedInSearchMode) {
  App app = busy_app();
  app.search_mode = true;
  EXPECT_FALSE(handle_key(ch(U'?'), app, 5));
  EXPECT_EQ(app.search, "s?");
  EXPECT_EQ(app.scroll, 0U);
  EXPECT_FALSE(app.help_open);
}

// Control-Z keeps suspending with the box open; the box is still there afterwards.
// Mouse reports, focus changes and pastes neither close it nor act.
TEST(HelpKeys, OtherEventsLeaveTheBoxOpen) {
  const std::vector<term::Event> events = {
      term::Event{ch(U'z', term::kControl)}, term::PasteEvent{"q9/"},
      term::MouseEvent{term::MouseEvent::Kind::Press, 0, 3, 4, term::kNoModifier},
      term::FocusEvent{false}};
  for (const term::Event& event : events) {
    App app = busy_app();
    app.help_open = true;
    const ViewFields before = view_of(app);
    const Action action = handle_event(event, app, 5);
    EXPECT_EQ(action, std::holds_alternative<KeyEvent>(event) ? Action::Suspend : Action::Stay);
    EXPECT_TRUE(app.help_open);
    EXPECT_EQ(view_of(app), before);
  }
}

// The connection box: i opens it in normal mode, and it closes like the help box.
TEST(ConnectionBoxKeys, IOpensTheBoxAndChangesNothingElse) {
  App app = busy_app();
  const ViewFields before = view_of(app);
  EXPECT_FALSE(handle_key(ch(U'i'), app, 5));
  EXPECT_TRUE(app.connection_box_open);
  EXPECT_FALSE(app.help_open);
  EXPECT_EQ(view_of(app), before);
}

class ConnectionBoxClosing : public testing::TestWithParam<Closing> {};

TEST_P(ConnectionBoxClosing, AnyKeyClosesTheBoxAndDoesNothingElse) {
  App app = busy_app();
  app.connection_box_open = true;
  const ViewFields before = view_of(app);
  const Action action = handle_event(term::Event{GetParam().key}, app, 5);
  EXPECT_EQ(action, GetParam().quits ? Action::Quit : Action::Stay);
  EXPECT_FALSE(app.connection_box_open);
  EXPECT_FALSE(app.help_open);  // "?" only closed it
  EXPECT_EQ(view_of(app), before);
}

INSTANTIATE_TEST_SUITE_P(Keys, ConnectionBoxClosing, testing::ValuesIn(kClosingKeys),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ConnectionBoxKeys, IIsTypedInSearchModeAndClosesAnOpenBox) {
  App app = busy_app();
  app.search_mode = true;
  EXPECT_FALSE(handle_key(ch(U'i'), app, 5));
  EXPECT_EQ(app.search, "si");
  EXPECT_FALSE(app.connection_box_open);

  App with_help = busy_app();
  with_help.help_open = true;
  handle_key(ch(U'i'), with_help, 5);  // closes the help, opens nothing
  EXPECT_FALSE(with_help.help_open);
  EXPECT_FALSE(with_help.connection_box_open);
}

// Control-Z, pastes and the mouse leave the box open.
TEST(ConnectionBoxKeys, OtherEventsLeaveTheBoxOpen) {
  for (const term::Event& event :
       {term::Event{ch(U'z', term::kControl)}, term::Event{term::PasteEvent{"q9/"}},
        term::Event{term::FocusEvent{false}}}) {
    App app = busy_app();
    app.connection_box_open = true;
    (void)handle_event(event, app, 5);
    EXPECT_TRUE(app.connection_box_open);
  }
}

}  // namespace
}  // namespace tapewatch
