// The terminal's answers to the start-up questions and pastes: what is never
// keys, however it arrives, and what the decoder never holds without bound.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include "support/input_decoding.hpp"

namespace {

using namespace tapewatch::test;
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
