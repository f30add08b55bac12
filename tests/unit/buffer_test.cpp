// The cell grid: text cut by display width at a region's right edge, wide
// characters never half drawn, control characters never passed through.
#include <gtest/gtest.h>

#include <cstdint>

#include "term/buffer.hpp"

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

TEST(Buffer, CombiningMarksJoinTheirCharacter) {
  Buffer buf(3, 1);
  buf.put_text(0, 0, "e\u0301x", Style{}, 3);
  EXPECT_EQ(buf.at(0, 0).glyph.view(), "e\u0301");
  EXPECT_EQ(buf.row_text(0), "e\u0301x ");
  buf.put_text(0, 0, "abe\u0301", Style{}, 3);  // a mark after the last cell that fits
  EXPECT_EQ(buf.at(2, 0).glyph.view(), "e\u0301");
}

}  // namespace
