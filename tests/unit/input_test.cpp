// Bytes from the terminal to events: every case is also fed split at every byte
// boundary, as reads can cut a sequence anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/input.hpp"

namespace {

using namespace tapewatch::term;

using Events = std::vector<Event>;

KeyEvent ch(char32_t c, std::uint8_t mods = kNoModifier) { return KeyEvent::character(c, mods); }
KeyEvent special(Key k, std::uint8_t mods = kNoModifier) { return KeyEvent::special(k, mods); }
KeyEvent fn(std::uint8_t n, std::uint8_t mods = kNoModifier) {
  KeyEvent e = KeyEvent::special(Key::Function, mods);
  e.function = n;
  return e;
}
MouseEvent mouse(MouseEvent::Kind kind, std::uint8_t button, std::uint16_t col, std::uint16_t row,
                 std::uint8_t mods = kNoModifier) {
  return MouseEvent{kind, button, col, row, mods};
}

// Feeds the pieces as separate reads, then says nothing more is waiting.
Events decode(const std::vector<std::string>& reads) {
  InputDecoder decoder;
  Events out;
  for (const std::string& bytes : reads) decoder.feed(bytes, out);
  decoder.flush(out);
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  Events expected;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class Decoding : public testing::TestWithParam<Case> {};

TEST_P(Decoding, WholeAndSplitAtEveryByte) {
  const Case& c = GetParam();
  EXPECT_EQ(decode({c.bytes}), c.expected);
  for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
    EXPECT_EQ(decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.expected) << "cut at " << cut;
  }
  std::vector<std::string> bytewise;
  for (char b : c.bytes) bytewise.emplace_back(1, b);
  EXPECT_EQ(decode(bytewise), c.expected) << "one byte per read";
}

using K = MouseEvent::Kind;

INSTANTIATE_TEST_SUITE_P(
    Input, Decoding,
    testing::Values(
        Case{"Ascii", "q1/", {ch('q'), ch('1'), ch('/')}},
        Case{"Utf8", "é€😀", {ch(U'é'), ch(U'€'), ch(U'😀')}},
        Case{"ControlC", "\x03", {ch('c', kControl)}},
        Case{"ControlSpaceAndBackslash", std::string("\x00\x1c", 2), {ch(' ', kControl), ch('4', kControl)}},
        Case{"EnterTabBackspaces", "\r\t\x7f\x08", {special(Key::Enter), special(Key::Tab),
                                                   special(Key::Backspace), special(Key::Backspace)}},
        Case{"LoneEsc", "\x1b", {special(Key::Esc)}},
        Case{"AltLetter", "\x1b" "a", {ch('a', kAlt)}},
        Case{"AltUtf8", "\x1b" "é", {ch(U'é', kAlt)}},
        Case{"AltBracketAlone", "\x1b[", {ch('[', kAlt)}},
        Case{"Arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {special(Key::Up), special(Key::Down),
                                                    special(Key::Right), special(Key::Left)}},
        Case{"ApplicationArrows", "\x1bOA\x1bOD", {special(Key::Up), special(Key::Left)}},
        Case{"ControlUp", "\x1b[1;5A", {special(Key::Up, kControl)}},
        Case{"HomeEndForms", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH", {special(Key::Home), special(Key::End),
                                 special(Key::Home), special(Key::End), special(Key::Home)}},
        Case{"PagesInsertDelete", "\x1b[5~\x1b[6~\x1b[2~\x1b[3;2~", {special(Key::PageUp),
                                 special(Key::PageDown), special(Key::Insert), special(Key::Delete, kShift)}},
        Case{"FunctionKeys", "\x1bOP\x1b[15~\x1b[24~\x1b[1;3Q", {fn(1), fn(5), fn(12), fn(2, kAlt)}},
        Case{"BackTab", "\x1b[Z", {special(Key::BackTab, kShift)}},
        Case{"SgrMouse", "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<35;1;1M\x1b[<64;3;4M\x1b[<16;2;2M",
             {mouse(K::Press, 0, 9, 4), mouse(K::Release, 0, 9, 4), mouse(K::Move, 3, 0, 0),
              mouse(K::ScrollUp, 0, 2, 3), mouse(K::Press, 0, 1, 1, kControl)}},
        Case{"UrxvtMouse", "\x1b[32;10;5M", {mouse(K::Press, 0, 9, 4)}},
        Case{"X10Mouse", "\x1b[M !\"", {mouse(K::Press, 0, 0, 1)}},
        Case{"Focus", "\x1b[I\x1b[O", {FocusEvent{true}, FocusEvent{false}}},
        Case{"Paste", "\x1b[200~q\x1b[A\x1b[201~x", {PasteEvent{"q\x1b[A"}, ch('x')}},
        Case{"EmptyPaste", "\x1b[200~\x1b[201~", {PasteEvent{""}}},
        // Invalid input is dropped and decoding goes on with the next byte.
        Case{"InvalidUtf8", "\xff" "a\xc0\xaf" "b\xed\xa0\x80", {ch('a'), ch('b')}},
        Case{"UnknownSequences", "\x1b[99~\x1b[?1;2c\x1b[5Xq\x1bOzj", {ch('q'), ch('j')}},
        Case{"SequenceCutByAnother", "\x1b[1;\x1b[B", {special(Key::Down)}},
        Case{"StrayPasteEnd", "\x1b[201~k", {ch('k')}},
        Case{"BadSgrMouse", "\x1b[<1;2M\x1b[<a", {ch('a')}}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(Input, UnfinishedSequenceWaitsForItsRestAcrossFlush) {
  InputDecoder decoder;
  Events out;
  decoder.feed("\x1b[<0;1", out);
  decoder.flush(out);  // nothing waiting yet: a mouse report is still coming
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.has_pending());
  decoder.feed(";1M", out);
  EXPECT_EQ(out, (Events{mouse(K::Press, 0, 0, 0)}));
}

TEST(Input, ExpiryDropsWhatCanNeverBeFinished) {
  InputDecoder decoder;
  Events out;
  decoder.feed("\x1b[1;5", out);
  decoder.expire(out);
  decoder.feed("q", out);  // a key after a silent wait is a key, not a sequence's end
  EXPECT_EQ(out, (Events{ch('q')}));
  EXPECT_FALSE(decoder.has_pending());
}

TEST(Input, PasteWithoutEndIsDeliveredOnExpiryAndKeysWorkAgain) {
  InputDecoder decoder;
  Events out;
  decoder.feed("\x1b[200~abc\x1b[20", out);
  EXPECT_TRUE(out.empty());
  decoder.expire(out);
  decoder.feed("q", out);
  EXPECT_EQ(out, (Events{PasteEvent{"abc\x1b[20"}, ch('q')}));
}

TEST(Input, EndlessSequenceIsDroppedNotHoarded) {
  InputDecoder decoder;
  Events out;
  decoder.feed("\x1b[" + std::string(10000, '1'), out);
  decoder.feed("~q", out);
  EXPECT_EQ(out, (Events{ch('~'), ch('q')}));
}

TEST(Input, HugePasteIsCappedButEndsWhereTheTerminalSays) {
  InputDecoder decoder;
  Events out;
  decoder.feed("\x1b[200~", out);
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 20; ++i) decoder.feed(chunk, out);
  decoder.feed("\x1b[201~q", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<PasteEvent>(out[0]).text.size(), 1u << 20);
  EXPECT_EQ(out[1], Event{ch('q')});
}

}  // namespace
