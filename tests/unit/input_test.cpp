// Bytes from the terminal to events: every case is also fed split at every byte
// boundary, as reads can cut a sequence anywhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/key_encoding.hpp"
#include "term/events.hpp"
#include "term/input.hpp"
#include "term/terminal.hpp"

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
    EXPECT_EQ(decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.expected)
        << "cut at " << cut;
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
        Case{"ControlSpaceAndBackslash",
             std::string("\x00\x1c", 2),
             {ch(' ', kControl), ch('4', kControl)}},
        Case{"EnterTabBackspaces",
             "\r\t\x7f\x08",
             {special(Key::Enter), special(Key::Tab), special(Key::Backspace),
              special(Key::Backspace)}},
        Case{"LoneEsc", "\x1b", {special(Key::Esc)}},
        Case{"AltLetter",
             "\x1b"
             "a",
             {ch('a', kAlt)}},
        Case{"AltUtf8",
             "\x1b"
             "é",
             {ch(U'é', kAlt)}},
        Case{"AltBracketAlone", "\x1b[", {ch('[', kAlt)}},
        Case{"Arrows",
             "\x1b[A\x1b[B\x1b[C\x1b[D",
             {special(Key::Up), special(Key::Down), special(Key::Right), special(Key::Left)}},
        Case{"ApplicationArrows", "\x1bOA\x1bOD", {special(Key::Up), special(Key::Left)}},
        Case{"ControlUp", "\x1b[1;5A", {special(Key::Up, kControl)}},
        Case{"HomeEndForms",
             "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH",
             {special(Key::Home), special(Key::End), special(Key::Home), special(Key::End),
              special(Key::Home)}},
        Case{"PagesInsertDelete",
             "\x1b[5~\x1b[6~\x1b[2~\x1b[3;2~",
             {special(Key::PageUp), special(Key::PageDown), special(Key::Insert),
              special(Key::Delete, kShift)}},
        Case{
            "FunctionKeys", "\x1bOP\x1b[15~\x1b[24~\x1b[1;3Q", {fn(1), fn(5), fn(12), fn(2, kAlt)}},
        Case{"BackTab", "\x1b[Z", {special(Key::BackTab, kShift)}},
        Case{"SgrMouse",
             "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<35;1;1M\x1b[<64;3;4M\x1b[<16;2;2M",
             {mouse(K::Press, 0, 9, 4), mouse(K::Release, 0, 9, 4), mouse(K::Move, 3, 0, 0),
              mouse(K::ScrollUp, 0, 2, 3), mouse(K::Press, 0, 1, 1, kControl)}},
        Case{"UrxvtMouse", "\x1b[32;10;5M", {mouse(K::Press, 0, 9, 4)}},
        Case{"X10Mouse", "\x1b[M !\"", {mouse(K::Press, 0, 0, 1)}},
        Case{"Focus", "\x1b[I\x1b[O", {FocusEvent{true}, FocusEvent{false}}},
        Case{"Paste", "\x1b[200~q\x1b[A\x1b[201~x", {PasteEvent{"q\x1b[A"}, ch('x')}},
        Case{"EmptyPaste", "\x1b[200~\x1b[201~", {PasteEvent{""}}},
        // Invalid input is dropped and decoding goes on with the next byte.
        Case{"InvalidUtf8",
             "\xff"
             "a\xc0\xaf"
             "b\xed\xa0\x80",
             {ch('a'), ch('b')}},
        // A device attributes reply is an event of its own, which the main loop drops.
        Case{"UnknownSequences", "\x1b[99~\x1b[?1;2c\x1b[5Xq", {DeviceAttributesEvent{}, ch('q')}},
        // ESC O before a byte that ends no SS3 sequence was Alt+O; the byte is its own key.
        Case{"Ss3WithoutItsLetter",
             "\x1bOzj\x1bO\x1b[A\x1bO5\r",
             {ch('O', kAlt), ch('z'), ch('j'), ch('O', kAlt), special(Key::Up), ch('O', kAlt),
              ch('5'), special(Key::Enter)}},
        Case{"Ss3WithModifierDigit", "\x1bO2P\x1bO5A", {fn(1, kShift), special(Key::Up, kControl)}},
        Case{"AltOAlone", "\x1bO", {ch('O', kAlt)}},
        // ESC before a key's own sequence is Alt with that key (rxvt's Alt+arrows).
        Case{"EscBeforeSequenceIsAlt",
             "\x1b\x1b[A\x1b\x1bOB\x1b\x1b[5~\x1b\x1b[Z",
             {special(Key::Up, kAlt), special(Key::Down, kAlt), special(Key::PageUp, kAlt),
              special(Key::BackTab, kShift | kAlt)}},
        Case{"AltEsc",
             "\x1b\x1b\x1b\x1bq",
             {special(Key::Esc, kAlt), special(Key::Esc, kAlt), ch('q')}},
        Case{"AltEscAlone", "\x1b\x1b", {special(Key::Esc, kAlt)}},
        // ...but an Esc of its own before a mouse report, an Alt key or no key.
        Case{"EscBeforeNoKeySequence",
             "\x1b\x1b[<0;1;1M\x1b\x1b[1;3A\x1b\x1b[99~q",
             {special(Key::Esc), mouse(K::Press, 0, 0, 0), special(Key::Esc),
              special(Key::Up, kAlt), special(Key::Esc), ch('q')}},
        Case{"EscThenAltBracket", "\x1b\x1b[", {special(Key::Esc), ch('[', kAlt)}},
        Case{"EscBeforePaste", "\x1b\x1b[200~a\x1b[201~", {special(Key::Esc), PasteEvent{"a"}}},
        // Over-long sequences go whole, up to their final byte, however they are cut.
        Case{"SixtyParameterBytesDecode",
             "\x1b[" + std::string(57, '0') + "1;5A",
             {special(Key::Up, kControl)}},
        Case{"SixtyOneParameterBytesDoNot", "\x1b[" + std::string(58, '0') + "1;5Aq", {ch('q')}},
        Case{"OverlongSequence", "\x1b[" + std::string(5000, '1') + "~q", {ch('q')}},
        Case{"OverlongSgrMouse", "\x1b[<" + std::string(100, '1') + "Mq", {ch('q')}},
        Case{"OverlongCutByAnother",
             "\x1b[" + std::string(100, '1') + "\x1b[B",
             {special(Key::Down)}},
        Case{"OverlongAfterEsc",
             "\x1b\x1b[" + std::string(100, ';') + "Aq",
             {special(Key::Esc), ch('q')}},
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

using Clock = InputDecoder::Clock;
using std::chrono::milliseconds;

// A paste never ends on its own: the silent waits of the event reader (one per
// frame) leave it waiting until three seconds after its last byte; then it is
// dropped whole, the start of its end marker too, and keys are keys again.
TEST(Input, PasteWithoutEndIsDroppedAfterThreeSilentSecondsAndKeysWorkAgain) {
  InputDecoder decoder;
  Events out;
  const Clock::time_point t0{};
  decoder.feed("\x1b[200~abc", out, t0);
  decoder.feed("\x1b[20", out, t0 + milliseconds{1000});
  for (int ms = 1100; ms < 4000; ms += 100) decoder.expire(out, t0 + milliseconds{ms});
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.has_pending());
  decoder.expire(out, t0 + milliseconds{4000});
  EXPECT_FALSE(decoder.has_pending());
  decoder.feed("q", out, t0 + milliseconds{4100});
  EXPECT_EQ(out, (Events{ch('q')}));
}

// Over ssh a paste can stop for longer than a frame: its rest is still pasted text,
// and the "q" of "quite" never quits.
TEST(Input, SlowPasteIsOnePasteAndNoKeys) {
  InputDecoder decoder;
  Events out;
  const Clock::time_point t0{};
  decoder.feed("\x1b[200~some pasted ", out, t0);
  for (int ms = 100; ms <= 300; ms += 100) decoder.expire(out, t0 + milliseconds{ms});
  decoder.feed("text, quite long \x1b[201~", out, t0 + milliseconds{300});
  EXPECT_EQ(out, (Events{PasteEvent{"some pasted text, quite long "}}));
  EXPECT_FALSE(decoder.has_pending());
}

// The wait runs from the paste's last byte: a long paste that keeps coming is
// never cut, however long it takes as a whole.
TEST(Input, PasteThatKeepsComingKeepsWaiting) {
  InputDecoder decoder;
  Events out;
  const Clock::time_point t0{};
  decoder.feed("\x1b[200~", out, t0);
  for (int s = 1; s <= 10; ++s) {
    decoder.expire(out, t0 + milliseconds{s * 1000 - 100});
    decoder.feed("q", out, t0 + milliseconds{s * 1000});
  }
  decoder.feed("\x1b[201~", out, t0 + milliseconds{10'500});
  EXPECT_EQ(out, (Events{PasteEvent{"qqqqqqqqqq"}}));
}

// The answers to the start-up questions, in every form terminals give them; an
// answer that does not parse is dropped whole and is never keys.
INSTANTIATE_TEST_SUITE_P(
    Replies, Decoding,
    testing::Values(
        Case{"BackgroundFourDigitsSt",
             "\x1b]11;rgb:ffff/ffff/ffff\x1b\\q",
             {BackgroundColorEvent{0xffff, 0xffff, 0xffff}, ch('q')}},
        Case{"BackgroundTwoDigitsBel",
             "\x1b]11;rgb:fd/f6/e3\x07q",
             {BackgroundColorEvent{0xfdfd, 0xf6f6, 0xe3e3}, ch('q')}},
        Case{"BackgroundOneDigit",
             "\x1b]11;rgb:f/0/8\x07",
             {BackgroundColorEvent{0xffff, 0, 0x8888}}},
        Case{"BackgroundThreeDigits",
             "\x1b]11;rgb:FFF/000/800\x1b\\",
             {BackgroundColorEvent{0xffff, 0, 0x8008}}},
        Case{"BackgroundMixedDigits",
             "\x1b]11;rgb:1/22/333\x07",
             {BackgroundColorEvent{0x1111, 0x2222, 0x3333}}},
        Case{"BackgroundWithAlpha",
             "\x1b]11;rgba:0000/2b2b/3636/ffff\x1b\\",
             {BackgroundColorEvent{0, 0x2b2b, 0x3636}}},
        Case{"BackgroundFiveDigitsIsDropped", "\x1b]11;rgb:fffff/0/0\x07q", {ch('q')}},
        Case{"BackgroundTwoChannelsIsDropped", "\x1b]11;rgb:ff/ff\x07q", {ch('q')}},
        Case{"BackgroundNotHexIsDropped", "\x1b]11;rgb:gg/00/00\x07q", {ch('q')}},
        Case{"BackgroundEmptyChannelIsDropped", "\x1b]11;rgb:ff//00\x07q", {ch('q')}},
        Case{"BackgroundNamedIsDropped", "\x1b]11;white\x07q", {ch('q')}},
        Case{"OtherCommandIsDropped", "\x1b]10;rgb:0/0/0\x1b\\1", {ch('1')}},
        Case{"OverlongCommandIsDropped", "\x1b]11;" + std::string(5000, '1') + "\x07q", {ch('q')}},
        Case{
            "OverlongCommandEndedBySt", "\x1b]11;" + std::string(5000, '1') + "\x1b\\q", {ch('q')}},
        Case{"OverlongCommandCutByAKey",
             "\x1b]11;" + std::string(100, '1') + "\x1b[B",
             {special(Key::Down)}},
        Case{"CommandCutByAKey", "\x1b]11;rgb:\x1b[B", {special(Key::Down)}},
        Case{"DeviceAttributes", "\x1b[?62;22c1", {DeviceAttributesEvent{}, ch('1')}},
        Case{"DeviceAttributesShort", "\x1b[?1;2c", {DeviceAttributesEvent{}}},
        Case{"EscJustBeforeAnAnswer",
             "\x1b\x1b]11;rgb:0/0/0\x07",
             {special(Key::Esc), BackgroundColorEvent{0, 0, 0}}},
        Case{"EscJustBeforeAttributes",
             "\x1b\x1b[?62c",
             {special(Key::Esc), DeviceAttributesEvent{}}},
        Case{"AltEscThenBracket", "\x1b\x1b]x", {special(Key::Esc, kAlt), ch(']'), ch('x')}},
        Case{"AltBracketStaysAKey", "\x1b]", {ch(']', kAlt)}},
        Case{"AltBracketThenLetter", "\x1b]a", {ch(']', kAlt), ch('a')}},
        Case{"AltBracketThenDigits", "\x1b]52q", {ch(']', kAlt), ch('5'), ch('2'), ch('q')}},
        Case{"AltBracketThenOne", "\x1b]1q", {ch(']', kAlt), ch('1'), ch('q')}},
        Case{"AnswerStartWaitsForItsRest", "\x1b]11", {}},
        Case{"AnswerBodyWaitsForItsEnd", "\x1b]11;rgb:ff", {}}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(Input, OverlongCommandHoldsNothingBack) {
  InputDecoder decoder;
  Events out;
  decoder.feed("\x1b]11;", out);
  for (int read = 0; read < 3; ++read) {
    decoder.feed(std::string(4096, 'f'), out);
    EXPECT_LE(decoder.held_bytes(), InputDecoder::kMaxHeldBytes);
  }
  decoder.feed("\x1b", out);
  decoder.feed("\\q", out);
  EXPECT_EQ(out, (Events{ch('q')}));
}

TEST(Input, EndlessSequenceIsDroppedNotHoarded) {
  InputDecoder decoder;
  Events out;
  for (int read = 0; read < 3; ++read) {
    decoder.feed((read == 0 ? "\x1b[" : "") + std::string(4096, '1'), out);
    EXPECT_LE(decoder.held_bytes(), InputDecoder::kMaxHeldBytes);
  }
  decoder.feed("~q", out);  // its final byte ends it; its tail is not keys
  EXPECT_EQ(out, (Events{ch('q')}));
}

TEST(Input, EveryKeyTheDecoderKnowsRoundTrips) {
  std::vector<KeyEvent> keys;
  for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right, Key::Home, Key::End, Key::PageUp,
                Key::PageDown, Key::Insert, Key::Delete}) {
    for (std::uint8_t mods = 0; mods < 16; ++mods) keys.push_back(special(k, mods));
  }
  for (std::uint8_t n = 1; n <= 20; ++n) keys.push_back(fn(n, kShift | kControl));
  for (Key k : {Key::Enter, Key::Tab, Key::Backspace, Key::Esc}) {
    keys.push_back(special(k));
    keys.push_back(special(k, kAlt));
  }
  for (char32_t c : {U'a', U'[', U'O', U'é', U'😀'}) keys.push_back(ch(c, kAlt));
  keys.push_back(special(Key::BackTab, kShift | kAlt));
  keys.push_back(ch('c', kControl | kAlt));
  for (const KeyEvent& key : keys) {
    const std::optional<std::string> bytes = tapewatch::test::encode_key(key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(decode({*bytes}), Events{key}) << testing::PrintToString(*bytes);
  }
}

struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() { ::close(fds[0]), ::close(fds[1]); }
  int fds[2] = {-1, -1};
};

// A real pipe stands in for the terminal, so reads end where the writes did.
class Reader : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(pipe_.fds[0], -1); }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(pipe_.fds[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  std::optional<Event> next() {
    std::error_code error;
    std::optional<Event> e = reader_.next(std::chrono::milliseconds{100}, error);
    EXPECT_FALSE(error) << error.message();
    return e;
  }
  Pipe pipe_;
  Terminal terminal_{pipe_.fds[0], -1};
  EventReader reader_{terminal_};
};

TEST_F(Reader, EscEndingAShortReadIsTheEscKey) {
  write("x\x1b");
  EXPECT_EQ(next(), Event{ch('x')});
  EXPECT_EQ(next(), Event{special(Key::Esc)});
}

// Frames go on while a paste waits for its end: each wait returns empty-handed.
TEST_F(Reader, PasteWaitingForItsEndLetsFramesGoOn) {
  write("\x1b[200~some pasted ");
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(next(), std::nullopt);
  write("text, quite long \x1b[201~");
  EXPECT_EQ(next(), Event{PasteEvent{"some pasted text, quite long "}});
}

TEST_F(Reader, EventsPutBackComeFirstAndInOrder) {
  write("c");
  reader_.put_back({Event{ch('a')}, Event{ch('b')}});
  EXPECT_EQ(next(), Event{ch('a')});
  EXPECT_EQ(next(), Event{ch('b')});
  EXPECT_EQ(next(), Event{ch('c')});
}

TEST_F(Reader, SequenceCutByAFullReadWaitsForItsRest) {
  write(std::string(Terminal::kReadBytes - 1, 'x') + "\x1b");
  for (std::size_t i = 0; i + 1 < Terminal::kReadBytes; ++i) ASSERT_EQ(next(), Event{ch('x')});
  write("[A");
  EXPECT_EQ(next(), Event{special(Key::Up)});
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
