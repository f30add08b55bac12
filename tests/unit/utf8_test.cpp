/*
 * Checks UTF-8 encoding and the removal of a string's last character against literal byte
 * sequences, for valid code points as well as surrogates, values past U+10FFFF and broken tails.
 */
#include <gtest/gtest.h>

#include <string>

#include "term/utf8.hpp"

namespace tapewatch::term {
namespace {

TEST(Utf8, AppendEncodesEveryLength) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  // One code point for each length from one to four bytes, then the largest valid one. A surrogate
  // and 0x110000 cannot be encoded, so both come out as EF BF BD, which is U+FFFD.
  for (const Case& c :
       {Case{U'a', "a"}, Case{U'\u00E9', "\xC3\xA9"}, Case{U'\u20AC', "\xE2\x82\xAC"},
        Case{U'\U0001F600', "\xF0\x9F\x98\x80"}, Case{U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
        Case{static_cast<char32_t>(0xD800), "\xEF\xBF\xBD"},
        Case{static_cast<char32_t>(0x110000), "\xEF\xBF\xBD"}}) {
    std::string out;
    append_utf8(out, c.c);
    EXPECT_EQ(out, c.bytes) << static_cast<unsigned>(c.c);
  }
}

TEST(Utf8, PopRemovesOneWholeCharacter) {
  struct Case {
    std::string before;
    std::string after;
  };
  for (const Case& c :
       {Case{"", ""}, Case{"ab", "a"}, Case{"a\xC3\xA9", "a"}, Case{"a\xE2\x82\xAC", "a"},
        Case{"\xF0\x9F\x98\x80", ""}, Case{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // Broken tails lose one byte at a time, never the text before.
        Case{"a\xA9", "a"}, Case{"ab\x80\x80\x80\x80", "ab\x80\x80\x80"},
        Case{"a\xE2\x82", "a\xE2"}}) {
    std::string text = c.before;
    pop_utf8_char(text);
    EXPECT_EQ(text, c.after);
  }
}

}  // namespace
}  // namespace tapewatch::term
