// Frames are composed only when something they show moved; the bytes sent are the
// same as when every frame is composed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/main_loop.hpp"
#include "state/apply.hpp"
#include "support/feed_texts.hpp"
#include "support/scanner_app.hpp"
#include "term/buffer.hpp"
#include "term/key_event.hpp"
#include "term/renderer.hpp"
#include "ui/screen.hpp"

namespace tapewatch {
namespace {

using term::KeyEvent;

// The frame loop as it was before skipping: every frame composed and rendered.
std::string composed_always(term::Renderer& renderer, SharedApp& shared, term::Size size) {
  term::Buffer frame(size.width, size.height);
  const std::lock_guard lock(shared.mutex);
  ui::draw_screen(frame, shared.app);
  return renderer.frame(frame);
}

struct Loop {
  SharedApp shared{50};
  term::Size size{100, 30};
  FrameDrawer drawer{true};
  term::Renderer reference{true};

  void input(const term::Event& event) {
    const std::lock_guard lock(shared.mutex);
    handle_input(event, shared.app, 20);
  }
};

struct Case {
  const char* name;
  std::function<void(Loop&)> change;
  bool composed;
};

TEST(FrameDrawer, ComposesOnlyAfterAChangeAndSendsWhatAFullLoopWould) {
  const std::string update =
      test::message("update", R"({"sym":"ABCD","last":13.5,"vol":5,"hod":14,"hodc":2,)"
                              R"("dvol":70,"tc":1,"vpm":1,"chg":9.5})");
  const std::vector<Case> cases{
      {"nothing", [](Loop&) {}, false},
      {"a ping", [](Loop& l) { apply_ws_message(l.shared, test::kPingExample); }, false},
      {"a text that does not decode", [](Loop& l) { apply_ws_message(l.shared, "{"); }, false},
      {"the same connection flag", [](Loop& l) { set_connected(l.shared, false); }, false},
      {"an update", [&update](Loop& l) { apply_ws_message(l.shared, update); }, true},
      {"a snapshot", [](Loop& l) { apply_ws_message(l.shared, test::kSnapshotExample); }, true},
      {"after-hours gainers", [](Loop& l) { apply_ws_message(l.shared, test::kAfterHoursExample); },
       true},
      {"connected", [](Loop& l) { set_connected(l.shared, true); }, true},
      {"a tab key", [](Loop& l) { l.input(KeyEvent::character(U'2')); }, true},
      {"a scroll key", [](Loop& l) { l.input(KeyEvent::character(U'j')); }, true},
      {"a search", [](Loop& l) { l.input(KeyEvent::character(U'/')); }, true},
      {"a key that changes nothing", [](Loop& l) { l.input(KeyEvent::character(U'x')); }, true},
      {"a mouse report", [](Loop& l) { l.input(term::MouseEvent{}); }, true},
      {"a focus change", [](Loop& l) { l.input(term::FocusEvent{true}); }, true},
      {"a paste", [](Loop& l) { l.input(term::PasteEvent{"abc"}); }, true},
      {"a narrower terminal", [](Loop& l) { l.size.width = 60; }, true},
      {"a shorter terminal", [](Loop& l) { l.size.height = 12; }, true},
      {"a suspend and resume",
       [](Loop& l) {
         l.drawer.forget();
         l.reference.forget();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    loop.shared.app = test::scanner_app();
    EXPECT_EQ(loop.drawer.frame(loop.shared, loop.size),
              composed_always(loop.reference, loop.shared, loop.size));
    EXPECT_EQ(loop.drawer.frame(loop.shared, loop.size), "");  // nothing moved yet
    EXPECT_EQ(composed_always(loop.reference, loop.shared, loop.size), "");
    EXPECT_EQ(loop.drawer.composed(), 1U);

    c.change(loop);
    EXPECT_EQ(loop.drawer.frame(loop.shared, loop.size),
              composed_always(loop.reference, loop.shared, loop.size));
    EXPECT_EQ(loop.drawer.composed(), c.composed ? 2U : 1U);
    EXPECT_EQ(loop.drawer.frame(loop.shared, loop.size), "");
    EXPECT_EQ(loop.drawer.composed(), c.composed ? 2U : 1U);
  }
}

// After a suspend the terminal holds whatever the shell left: the whole frame is
// sent again, though nothing in the App moved.
TEST(FrameDrawer, RedrawsWholeAfterForget) {
  Loop loop;
  loop.shared.app = test::scanner_app();
  const std::string first = loop.drawer.frame(loop.shared, loop.size);
  loop.drawer.forget();
  EXPECT_EQ(loop.drawer.frame(loop.shared, loop.size), first);
}

}  // namespace
}  // namespace tapewatch

namespace tapewatch {
namespace {

// A replay's clock moves while nothing else does: a frame comes when the second
// it shows changes, and only then.
TEST(FrameDrawer, ComposesWhenOnlyAReplaysClockMoves) {
  Loop loop;
  loop.shared.app = test::scanner_app();
  const auto start = std::chrono::steady_clock::now();
  auto real = start;
  loop.drawer.set_clock([&real] { return FeedClock{std::chrono::system_clock::now(), real}; });
  ReplayState& replay = loop.shared.app.replay.emplace();
  replay.anchor = RecordedTime(std::chrono::hours(24 * 365 * 57));  // on a whole second
  replay.anchor_real = start;
  replay.speed = 2;

  EXPECT_NE(loop.drawer.frame(loop.shared, loop.size), "");
  real += std::chrono::milliseconds(400);  // 0.8 s recorded: the same second
  EXPECT_EQ(loop.drawer.frame(loop.shared, loop.size), "");
  real += std::chrono::milliseconds(200);  // 1.2 s recorded
  EXPECT_NE(loop.drawer.frame(loop.shared, loop.size), "");
  EXPECT_EQ(loop.drawer.composed(), 2U);

  loop.shared.app.replay->reanchor(real);
  loop.shared.app.replay->paused = true;
  ++loop.shared.app.changes;  // as the key that paused it does
  EXPECT_NE(loop.drawer.frame(loop.shared, loop.size), "");
  real += std::chrono::seconds(5);  // paused: the clock stays
  EXPECT_EQ(loop.drawer.frame(loop.shared, loop.size), "");
  EXPECT_EQ(loop.drawer.composed(), 3U);
}

}  // namespace
}  // namespace tapewatch
