// Display widths and the decoder under them: what a cell count and a cut by
// columns rest on.
#include <gtest/gtest.h>

#include "term/width.hpp"

namespace {

using namespace tapewatch::term;

TEST(Width, DisplayWidthCountsWideAndZeroWidthCharacters) {
  EXPECT_EQ(display_width("abc"), 3u);
  EXPECT_EQ(display_width("日本"), 4u);
  EXPECT_EQ(display_width("e\u0301"), 1u);  // e + combining acute
  EXPECT_EQ(display_width("↑↓●▲─│"), 6u);
  EXPECT_EQ(display_width("\xff"), 1u);  // invalid byte: one replacement character
}

TEST(Width, DecodeRejectsOverlongSurrogateAndTruncatedForms) {
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "\xf4\x90\x80\x80", "\x80"}) {
    const Decoded d = decode_utf8(bad);
    EXPECT_EQ(d.ch, U'\uFFFD') << bad;
    EXPECT_EQ(d.length, 1u) << bad;
  }
  EXPECT_EQ(decode_utf8("€").ch, U'€');
  EXPECT_EQ(decode_utf8("😀").length, 4u);
}

}  // namespace
