// The cell grid: text cut by display width at a region's right edge, wide
// characters never half drawn, control characters never passed through.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "term/buffer.hpp"
#include "term/width.hpp"

namespace {

using namespace tapewatch::term;

TEST(Buffer, TextIsCutAtTheRegionEdgeNeverWrapped) {
  Buffer buf(10, 2);
  const std::uint16_t end = buf.put_text(2, 0, "abcdefghij", Style{}, 6);
  EXPECT_EQ(end, 6);
  EXPECT_EQ(buf.row_text(0), "  abcd    ");
  EXPECT_EQ(buf.row_text(1), "          ");
  buf.put_text(8, 1, "xyz", Style{}, 200);  // an end past the buffer is the buffer's edge
  EXPECT_EQ(buf.row_text(1), "        xy");
}

TEST(Buffer, WideCharacterThatDoesNotFitIsNotHalfDrawn) {
  Buffer buf(5, 1);
  buf.fill(buf.area(), Style{colors::kDefault, colors::kRowTint, false, false});
  EXPECT_EQ(buf.put_text(0, 0, "a日本", Style{}, 4), 3);
  EXPECT_EQ(buf.row_text(0), "a日  ");
  EXPECT_EQ(buf.at(3, 0).style.bg, colors::kRowTint);  // the cell left over keeps its background
}

TEST(Buffer, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  Buffer buf(4, 1);
  buf.put_text(0, 0, "日本", Style{}, 4);
  buf.put_text(1, 0, "x", Style{}, 4);  // over the right half of 日
  EXPECT_EQ(buf.row_text(0), " x本");
  buf.put_text(2, 0, "y", Style{}, 4);  // over the left half of 本
  EXPECT_EQ(buf.row_text(0), " xy ");
}

TEST(Buffer, ControlCharactersShowAsReplacement) {
  Buffer buf(6, 1);
  buf.put_text(0, 0, "a\x1b[2Jb\x7f", Style{}, 6);
  EXPECT_EQ(buf.row_text(0), "a\uFFFD[2Jb");
  Buffer invalid(3, 1);
  invalid.put_text(0, 0, "\xff\xfe", Style{}, 3);
  EXPECT_EQ(invalid.row_text(0), "\uFFFD\uFFFD ");
}

// Bidirectional controls, invisible marks and separators would take no cell
// and reorder or break the rest of the line in the terminal: each shows as one
// replacement character, as control characters do.
TEST(Buffer, FormatCharactersAndSeparatorsShowAsReplacement) {
  for (const char* format :
       {"\u202E", "\u202A", "\u2066", "\u2067", "\u2068", "\u2069", "\u200E", "\u200F", "\u061C",
        "\u2028", "\u2029", "\u00AD", "\u200B", "\uFEFF", "\U000E0001"}) {
    Buffer buf(6, 1);
    buf.put_text(0, 0, std::string("1") + format + "23", Style{}, 6);
    EXPECT_EQ(display_width(std::string("1") + format + "23"), 4U);  // as drawn
    EXPECT_EQ(buf.row_text(0), "1\uFFFD23  ")
        << "U+" << std::hex << static_cast<std::uint32_t>(decode_utf8(format).ch);
  }
  Buffer ordinary(6, 1);
  ordinary.put_text(0, 0, "\u00E9\u00A9\u05D0\u0301", Style{}, 6);  // letters, a sign, a mark
  EXPECT_EQ(ordinary.row_text(0), "\u00E9\u00A9\u05D0\u0301   ");
}

TEST(Buffer, CombiningMarksJoinTheirCharacter) {
  Buffer buf(3, 1);
  buf.put_text(0, 0, "e\u0301x", Style{}, 3);
  EXPECT_EQ(buf.at(0, 0).glyph.view(), "e\u0301");
  EXPECT_EQ(buf.row_text(0), "e\u0301x ");
  buf.put_text(0, 0, "abe\u0301", Style{}, 3);  // a mark after the last cell that fits
  EXPECT_EQ(buf.at(2, 0).glyph.view(), "e\u0301");
}

}  // namespace
