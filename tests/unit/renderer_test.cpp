// The bytes the renderer sends: checked against a small terminal emulator (the
// screen must show exactly the frame) and for what an unchanged or slightly
// changed frame costs.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/scanner_app.hpp"
#include "support/vt.hpp"
#include "term/buffer.hpp"
#include "term/renderer.hpp"
#include "ui/screen.hpp"

namespace {

using namespace tapewatch;
using namespace tapewatch::term::colors;
using term::Buffer;
using term::Renderer;
using term::Style;

// DEC private mode 2026: the terminal holds back its repaint from the "h" sequence to the "l"
// sequence, so a half-written frame is not shown.
const std::string kBegin = "\x1b[?2026h";
const std::string kEnd = "\x1b[?2026l";

// The bytes between the synchronized-update wrapper.
std::string body(const std::string& frame) {
  // Needs a frame that wrote something: on an empty string the size subtraction on the next line
  // wraps around and substr throws.
  EXPECT_EQ(frame.substr(0, kBegin.size()), kBegin);
  EXPECT_EQ(frame.substr(frame.size() - kEnd.size()), kEnd);
  return frame.substr(kBegin.size(), frame.size() - kBegin.size() - kEnd.size());
}

// Where two buffers differ, for a readable failure.
std::string first_difference(const Buffer& a, const Buffer& b) {
  // Sizes go first because the loops take their bounds from `a` and index both buffers with them.
  // An empty result means equal, which is what the random test compares with.
  if (a.width() != b.width() || a.height() != b.height()) return "sizes differ";
  for (std::uint16_t y = 0; y < a.height(); ++y) {
    for (std::uint16_t x = 0; x < a.width(); ++x) {
      if (!(a.at(x, y) == b.at(x, y))) {
        return "cell " + std::to_string(x) + "," + std::to_string(y) + ": '" +
               std::string(a.at(x, y).glyph.view()) + "' vs '" +
               std::string(b.at(x, y).glyph.view()) + "'\n" + a.row_text(y) + "|\n" +
               b.row_text(y) + "|";
      }
    }
  }
  return "";
}

// The 100 by 30 size has to match the emulator that the first-frame test feeds.
Buffer screen_of(const App& app) {
  Buffer buf(100, 30);
  ui::draw_screen(buf, app);
  return buf;
}

TEST(Renderer, FirstFrameHidesTheCursorClearsAndDrawsEverything) {
  Renderer renderer(true);
  const Buffer frame = screen_of(test::scanner_app());
  const std::string bytes = renderer.frame(frame);
  EXPECT_EQ(body(bytes).substr(0, 6), "\x1b[?25l");
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  test::MiniTerminal vt(100, 30);
  vt.feed(bytes);
  EXPECT_EQ(vt.screen(), frame);
}

TEST(Renderer, UnchangedFrameWritesNothing) {
  Renderer renderer(true);
  const Buffer frame = screen_of(test::scanner_app());
  // The first call is only there to give the renderer a previous frame to compare with.
  renderer.frame(frame);
  // Not even the synchronized-update wrapper is sent, so body() can't be used here.
  EXPECT_EQ(renderer.frame(frame), "");
}

TEST(Renderer, OneChangedCellIsOneShortRun) {
  Renderer renderer(true);
  Buffer frame(20, 5);
  frame.put_text(0, 0, "hello", Style{}, 20);
  renderer.frame(frame);
  frame.put_text(4, 2, "x", Style{}, 20);
  // Cursor addresses are row first and count from 1, so cell x 4, y 2 becomes 3;5.
  EXPECT_EQ(body(renderer.frame(frame)), "\x1b[3;5Hx");
}

TEST(Renderer, ShortGapsAreRewrittenInsteadOfJumped) {
  Renderer renderer(true);
  Buffer frame(20, 1);
  frame.put_text(0, 0, "abcdefghij", Style{}, 20);
  renderer.frame(frame);
  frame.put_text(1, 0, "B", Style{}, 20);
  frame.put_text(4, 0, "E", Style{}, 20);   // two unchanged cells between: rewrite them
  frame.put_text(15, 0, "z", Style{}, 20);  // nine blank cells: a jump is cheaper
  // Rewriting "cd" takes two bytes, a jump over them four. After "E" the cursor stands at x 5, so
  // reaching "z" at x 15 is a move of ten.
  EXPECT_EQ(body(renderer.frame(frame)), "\x1b[1;2HBcdE\x1b[10Cz");
}

TEST(Renderer, StyleCodesOnlyWhereTheStyleChanges) {
  Renderer renderer(true);
  Buffer frame(10, 1);
  renderer.frame(frame);
  frame.put_text(0, 0, "ab", term::fg(kRed), 10);
  frame.put_text(2, 0, "c", Style{kWhite, kRowTint, true, true}, 10);
  frame.put_text(3, 0, "d", Style{}, 10);
  // "a" and "b" share one colour code. For "c" the new foreground replaces the red without a
  // reset; going back to the default style for "d" takes the bare reset.
  EXPECT_EQ(body(renderer.frame(frame)), "\x1b[H\x1b[31mab\x1b[1;4;97;48;2;20;20;28mc\x1b[md");
}

TEST(Renderer, NoColorKeepsBoldAndUnderlineOnly) {
  Renderer renderer(term::colors_enabled("1"));
  const std::string bytes = renderer.frame(screen_of(test::scanner_app()));
  std::size_t count = 0;
  for (std::size_t start = bytes.find("\x1b["); start != std::string::npos;
       start = bytes.find("\x1b[", start + 1)) {
    // The first byte that is neither digit nor semicolon ends the scan. A private sequence such as
    // the cursor hide stops at its "?", so it is skipped below as not being a style code.
    const std::size_t final = bytes.find_first_not_of("0123456789;", start + 2);
    if (final == std::string::npos || bytes[final] != 'm') continue;
    ++count;
    const std::string params = bytes.substr(start + 2, final - start - 2);
    std::size_t at = 0;
    // With <= an empty parameter list is still checked once, as the empty string that a bare reset
    // carries.
    while (at <= params.size()) {
      const std::size_t end = std::min(params.find(';', at), params.size());
      const std::string p = params.substr(at, end - at);
      // Resets, bold, underline and their off codes pass; a colour code such as 31, 97 or 48
      // fails.
      EXPECT_TRUE(p == "" || p == "0" || p == "1" || p == "4" || p == "22" || p == "24") << p;
      at = end + 1;
    }
  }
  EXPECT_GT(count, 0u);  // the bold and underlined cells still get their codes
  EXPECT_TRUE(term::colors_enabled(nullptr));
  EXPECT_TRUE(term::colors_enabled(""));
}

TEST(Renderer, ResizeRedrawsTheWholeScreen) {
  Renderer renderer(true);
  renderer.frame(screen_of(test::scanner_app()));
  Buffer smaller(40, 12);
  ui::draw_screen(smaller, test::scanner_app());
  const std::string bytes = renderer.frame(smaller);
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  // This emulator never saw the larger frame, so the bytes after a resize must draw the whole
  // screen by themselves.
  test::MiniTerminal vt(40, 12);
  vt.feed(bytes);
  EXPECT_EQ(vt.screen(), smaller);
}

// Random frames of narrow, wide and combining characters in random styles: after
// every frame the emulated screen equals the frame, whatever the previous one was.
TEST(Renderer, TerminalAlwaysShowsTheLatestFrame) {
  // A fixed seed lets a failing step be reached again by running the same build.
  std::mt19937 rng(7);
  const std::vector<std::string> texts{"a", "bc", "日", "本x", "e\u0301", " ", "─", "xyz", "😀"};
  const std::vector<Style> styles{Style{}, term::fg(kRed), Style{kWhite, kRowTint, true, false},
                                  Style{kYellow, kDefault, false, true}};
  for (bool colors : {true, false}) {
    Renderer renderer(colors);
    // Emulator, renderer and frame live through all 300 steps, so a cell left stale by one update
    // is still there to be found in the next comparison.
    test::MiniTerminal vt(16, 4);
    Buffer frame(16, 4);
    for (int step = 0; step < 300; ++step) {
      // Zero to five edits; with zero the frame is unchanged, so the empty output is fed as well.
      for (int edits = static_cast<int>(rng() % 6); edits > 0; --edits) {
        frame.put_text(static_cast<std::uint16_t>(rng() % 16),
                       static_cast<std::uint16_t>(rng() % 4), texts[rng() % texts.size()],
                       styles[rng() % styles.size()], 16);
      }
      vt.feed(renderer.frame(frame));
      // Without colours the emulator can show only glyphs, bold and underline, so the expected
      // frame is rebuilt cell by cell with default colours.
      Buffer expected = frame;
      if (!colors) {
        expected = Buffer(16, 4);
        for (std::uint16_t y = 0; y < 4; ++y) {
          for (std::uint16_t x = 0; x < 16; ++x) {
            const term::Cell& c = frame.at(x, y);
            // Writing the wide glyph at its first column already fills this second one.
            if (c.glyph.is_wide_tail()) continue;
            expected.put_text(x, y, c.glyph.view(), Style{{}, {}, c.style.bold, c.style.underlined},
                              16);
          }
        }
      }
      ASSERT_EQ(first_difference(vt.screen(), expected), "")
          << "step " << step << " colors " << colors;
    }
  }
}

}  // namespace
