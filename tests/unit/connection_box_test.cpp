// The connection box: what it says at a fixed clock, how it is drawn over the
// screen, that server texts in it cannot steer the terminal, and that a frame is
// composed again when one of its clocks moves, with no input and no feed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/args.hpp"
#include "app/main_loop.hpp"
#include "app/start_feed.hpp"
#include "state/app.hpp"
#include "support/frame.hpp"
#include "support/scanner_app.hpp"
#include "term/buffer.hpp"
#include "term/width.hpp"
#include "ui/connection_box.hpp"
#include "ui/screen.hpp"
#include "wire/connection_url.hpp"

namespace tapewatch {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;
using term::Buffer;

// Local time is UTC in these tests, so the time of day is fixed.
class InUtc : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) saved_ = tz;
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// 2026-12-17 14:02:11 UTC on the wall clock; an arbitrary steady origin.
const std::chrono::system_clock::time_point kWall =
    std::chrono::system_clock::from_time_t(1797516131);
const std::chrono::steady_clock::time_point kSteady{std::chrono::hours(1000)};

FeedClock at(std::chrono::steady_clock::duration later) {
  return {kWall + std::chrono::duration_cast<std::chrono::system_clock::duration>(later),
          kSteady + later};
}

// A feed that failed three times and is waiting for its fourth attempt.
App failing_app() {
  App app = test::scanner_app();
  app.connection_box_open = true;
  app.feed.transport = "WebSocket";
  app.feed.url = "wss://scanner.example/api/ws/scanner?api_key=…";
  app.feed.changed_at = kSteady - 133s;
  app.feed.attempts = 3;
  app.feed.last_end = AttemptEnd{AttemptEndKind::key_refused,
                                 "the service refused the API key (HTTP 401 Unauthorized)"};
  app.feed.next_attempt_at = kSteady + 2500ms;
  return app;
}

TEST(SpokenDuration, FormsByLength) {
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {-5, "0 s"},
      {0, "0 s"},
      {59, "59 s"},
      {60, "1 min 0 s"},
      {133, "2 min 13 s"},
      {3599, "59 min 59 s"},
      {3600, "1 h 0 min"},
      {3 * 3600 + 5 * 60 + 59, "3 h 5 min"},
      {86399, "23 h 59 min"},
      {86400, "1 d 0 h"},
      {2 * 86400 + 3 * 3600 + 59, "2 d 3 h"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(ui::spoken_duration(seconds(count)), text);
}

TEST_F(InUtc, DisconnectedBoxAtAFixedClock) {
  Buffer buf(100, 30);
  ui::draw_screen(buf, failing_app(), at(0s));
  // Centred on the table frame, as the help box is.
  const term::Rect box{15, 13, 70, 9};
  EXPECT_EQ(test::text_of(buf, box),
            (std::vector<std::string>{
                "┌ Connection ────────────────────────────────────────────────────────┐",
                "│ Transport  WebSocket                                               │",
                "│ URL        wss://scanner.example/api/ws/scanner?api_key=…          │",
                "│ Status     Disconnected for 2 min 13 s                             │",
                "│ Last ended the service refused the API key (HTTP 401 Unauthorized) │",
                "│ Next       attempt in 3 s                                          │",
                "│ Attempts   3                                                       │",
                "│ Messages   0                                                       │",
                "└──────────────────────────────────────────────────── any key closes ┘",
            }));
  // Labels in cyan, the state in red; the rest of the screen is the frame without
  // the box.
  EXPECT_EQ(buf.at(17, 14).style.fg, term::colors::kCyan);
  EXPECT_EQ(buf.at(28, 16).style.fg, term::colors::kRed);
  Buffer closed(100, 30);
  App without = failing_app();
  without.connection_box_open = false;
  ui::draw_screen(closed, without, at(0s));
  for (std::uint16_t y = 0; y < 30; ++y) {
    if (y >= box.y && y < box.bottom()) {
      EXPECT_EQ(test::text_of(buf, {0, y, 15, 1}), test::text_of(closed, {0, y, 15, 1})) << y;
      EXPECT_EQ(test::text_of(buf, {85, y, 15, 1}), test::text_of(closed, {85, y, 15, 1})) << y;
    } else {
      EXPECT_EQ(buf.row_text(y), closed.row_text(y)) << y;
    }
  }
}

TEST_F(InUtc, ConnectedBoxSaysSinceWhenAndCountsMessages) {
  App app = failing_app();
  app.connected = true;
  app.feed.connected_at = kWall;
  app.feed.changed_at = kSteady;
  app.feed.next_attempt_at.reset();
  app.feed.attempts = 4;
  for (int i = 0; i < 1234; ++i) app.feed.note_message(kSteady + 5s);
  const std::string text = ui::connection_box_text(app, at(65s));
  EXPECT_EQ(text,
            "Transport  WebSocket\n"
            "URL        wss://scanner.example/api/ws/scanner?api_key=…\n"
            "Status     Connected since 14:02:11\n"
            "Last ended the service refused the API key (HTTP 401 Unauthorized)\n"
            "Attempts   4\n"
            "Messages   1234, the last 1 min 0 s ago\n");
}

TEST_F(InUtc, BeforeAnyAttemptHasEnded) {
  App app{50};
  app.feed.transport = "QUIC";
  app.feed.url = "quic://scanner.example:4433";
  app.feed.changed_at = kSteady;
  app.feed.attempts = 1;
  EXPECT_EQ(ui::connection_box_text(app, at(9s)),
            "Transport  QUIC\n"
            "URL        quic://scanner.example:4433\n"
            "Status     Disconnected for 9 s\n"
            "Last ended no attempt has ended yet\n"
            "Next       attempt under way\n"
            "Attempts   1\n"
            "Messages   0\n");
}

// A server's reason with an escape sequence, a bidirectional override and a line
// break: each is one replacement character, and nothing spills out of the box.
TEST_F(InUtc, ServerTextsAreDrawnHarmless) {
  App app = failing_app();
  app.feed.last_end =
      AttemptEnd{AttemptEndKind::closed, "the service closed the feed: bye\x1b[2J\u202Eevil\nnext"};
  Buffer buf(100, 30);
  ui::draw_screen(buf, app, at(0s));
  bool found = false;
  for (std::uint16_t y = 0; y < 30; ++y) {
    found = found || buf.row_text(y).find(
                         "│ Last ended the service closed the feed: "
                         "bye\uFFFD[2J\uFFFDevil\uFFFDnext │") != std::string::npos;
  }
  EXPECT_TRUE(found);
  for (std::uint16_t y = 0; y < 30; ++y) {
    for (std::uint16_t x = 0; x < 100; ++x) {
      const std::string glyph(buf.at(x, y).glyph.view());
      for (const char c : glyph)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << x << "," << y;
    }
  }
}

// A small screen gets the box cut to it, never drawn outside.
TEST_F(InUtc, SmallScreensClipTheBox) {
  for (const int width : {0, 1, 2, 10, 40, 60}) {
    for (const int height : {0, 1, 3, 8, 12}) {
      Buffer buf(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
      ui::draw_screen(buf, failing_app(), at(0s));
      for (std::uint16_t y = 0; y < buf.area().height; ++y) {
        EXPECT_EQ(term::display_width(buf.row_text(y)), static_cast<std::size_t>(width));
      }
    }
  }
  Buffer buf(40, 12);
  ui::draw_screen(buf, failing_app(), at(0s));
  EXPECT_EQ(buf.row_text(1), "┌ Connection ──────────────────────────┐");
  EXPECT_EQ(buf.row_text(2), "│ Transport  WebSocket                 │");
}

// While the box is open a frame is composed again as soon as a shown clock moves,
// though nothing else did; while it is closed the clock plays no part.
TEST_F(InUtc, FramesFollowTheBoxClocks) {
  SharedApp shared{50};
  {
    const std::lock_guard lock(shared.mutex);
    shared.app = failing_app();
  }
  FeedClock now = at(0s);
  FrameDrawer drawer(true);
  drawer.set_clock([&now] { return now; });
  const term::Size size{100, 30};

  EXPECT_FALSE(drawer.frame(shared, size).empty());
  EXPECT_EQ(drawer.composed(), 1u);
  now = at(300ms);  // every shown time still reads the same
  EXPECT_TRUE(drawer.frame(shared, size).empty());
  now = at(1s);  // "2 min 14 s", "attempt in 2 s": only those cells are sent
  const std::string moved = drawer.frame(shared, size);
  EXPECT_NE(moved.find('4'), std::string::npos);
  EXPECT_NE(moved.find('2'), std::string::npos);
  EXPECT_EQ(drawer.composed(), 2u);
  EXPECT_TRUE(drawer.frame(shared, size).empty());
  // A message arriving moves the count, without touching App::changes.
  shared.app.feed.note_message(now.steady);
  EXPECT_FALSE(drawer.frame(shared, size).empty());
  EXPECT_EQ(drawer.composed(), 3u);

  {
    const std::lock_guard lock(shared.mutex);
    shared.app.connection_box_open = false;
    ++shared.app.changes;
  }
  EXPECT_FALSE(drawer.frame(shared, size).empty());
  now = at(90s);
  EXPECT_TRUE(drawer.frame(shared, size).empty());
  EXPECT_EQ(drawer.composed(), 4u);
}

// The feed task's records: attempts, the reason, since when the flag holds.
TEST(FeedStatus, TheTaskRecordsEachChange) {
  SharedApp shared{50};
  attempt_started(shared);
  set_connected(shared, true, at(10s));
  EXPECT_EQ(shared.app.feed.connected_at, at(10s).wall);
  EXPECT_EQ(shared.app.feed.changed_at, at(10s).steady);
  set_connected(shared, true, at(20s));  // no change: since when stays
  EXPECT_EQ(shared.app.feed.changed_at, at(10s).steady);
  attempt_ended(shared, AttemptEnd{AttemptEndKind::closed, "gone"}, kSteady + 35s, at(30s));
  EXPECT_FALSE(shared.app.connected);
  EXPECT_EQ(shared.app.feed.changed_at, at(30s).steady);
  EXPECT_EQ(shared.app.feed.next_attempt_at, kSteady + 35s);
  EXPECT_EQ(shared.app.feed.last_end->text, "gone");
  attempt_started(shared);
  EXPECT_EQ(shared.app.feed.attempts, 2u);
  EXPECT_FALSE(shared.app.feed.next_attempt_at.has_value());
}

// What the box says of the settings: the transport the protocol setting picks, the
// URL with the key masked, and a hint when "quic" was written in other letters.
TEST(DescribeFeed, TransportUrlAndHint) {
  struct Case {
    const char* protocol;
    std::optional<std::string> key;
    const char* transport;
    const char* url;
    const char* hint;
  };
  const std::vector<Case> cases{
      {"websocket", "s3cret key", "WebSocket", "wss://feed.example/api/ws/scanner?x=1&api_key=…",
       ""},
      {"websocket", std::nullopt, "WebSocket", "wss://feed.example/api/ws/scanner?x=1", ""},
      {"quic", "s3cret key", "QUIC", "quic://feed.example:4433", ""},
      {"QUIC", "s3cret key", "WebSocket", "wss://feed.example/api/ws/scanner?x=1&api_key=…",
       "--protocol QUIC selects the WebSocket; QUIC needs \"quic\""},
      {"Quic", std::nullopt, "WebSocket", "wss://feed.example/api/ws/scanner?x=1",
       "--protocol Quic selects the WebSocket; QUIC needs \"quic\""},
      {"quic ", std::nullopt, "WebSocket", "wss://feed.example/api/ws/scanner?x=1", ""},
  };
  for (const Case& c : cases) {
    Args args;
    args.url = "wss://feed.example/api/ws/scanner?x=1";
    args.quic_url = "quic://feed.example:4433";
    args.protocol = c.protocol;
    args.api_key = c.key;
    FeedStatus status;
    describe_feed(args, status);
    EXPECT_EQ(status.transport, c.transport) << c.protocol;
    EXPECT_EQ(status.url, c.url) << c.protocol;
    EXPECT_EQ(status.hint, c.hint) << c.protocol;
  }
}

TEST(MaskApiKey, EveryKeyParameterIsMasked) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"wss://h/p", "wss://h/p"},
      {"wss://h/p?api_key=abc", "wss://h/p?api_key=…"},
      {"wss://h/p?a=1&api_key=abc&b=2#api_key=frag", "wss://h/p?a=1&api_key=…&b=2#api_key=frag"},
      {"wss://h/p?my_api_key=abc", "wss://h/p?my_api_key=abc"},
      {"wss://h/p?api_key=&api_key=x", "wss://h/p?api_key=…&api_key=…"},
      {"wss://h/p?", "wss://h/p?"},
      {"notaurl?api_key=s%20k", "notaurl?api_key=…"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(mask_api_key(url), shown) << url;
  EXPECT_EQ(mask_api_key(build_connection_url("wss://h/p", "k&ey#1")), "wss://h/p?api_key=…");
}

}  // namespace
}  // namespace tapewatch
