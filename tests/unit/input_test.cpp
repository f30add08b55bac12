// Bytes from the terminal to events, keys and mouse reports: every case is also
// fed split at every byte boundary, as reads can cut a sequence anywhere.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/input_decoding.hpp"
#include "support/key_encoding.hpp"

namespace {

using namespace tapewatch::test;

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
}  // namespace
