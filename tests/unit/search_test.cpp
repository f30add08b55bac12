#include <gtest/gtest.h>

#include <unicode/uloc.h>

#include <string>

#include "state/search.hpp"

namespace tapewatch {
namespace {

struct UpperCase {
  std::string in;
  std::string out;
};

class ToUpper : public testing::TestWithParam<UpperCase> {};

TEST_P(ToUpper, FullUnicodeMapping) { EXPECT_EQ(to_upper(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Search, ToUpper,
    testing::Values(UpperCase{"", ""}, UpperCase{"abc-XYZ 09!", "ABC-XYZ 09!"},
                    UpperCase{"stra\xC3\x9F"
                              "e",
                              "STRASSE"},                                 // ß grows to SS
                    UpperCase{"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // été
                    UpperCase{"\xEF\xAC\x81n", "FIN"},                    // the ﬁ ligature
                    UpperCase{"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92"},    // Greek αβ
                    UpperCase{"\xE4\xB8\xAD", "\xE4\xB8\xAD"}));          // no case

// ctest runs each test in a process of its own, so the case map is first opened
// here, under the Turkish default: a map that followed the default locale would
// turn i into İ.
TEST(Search, UpperCasingIgnoresTheProcessLocale) {
  const std::string saved = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(to_upper("i\xC3\xA9"), "I\xC3\x89");  // through ICU, not the ASCII path
  EXPECT_EQ(to_upper("i"), "I");
  uloc_setDefault(saved.c_str(), &status);
}

TEST(Search, IllFormedUtf8NeverFails) {
  for (const std::string& text : {std::string("\xFF\xFE"), std::string("a\xC3"),
                                  std::string("\xE2\x82"), std::string("x\0y", 3)}) {
    const std::string upper = to_upper(text);
    EXPECT_LE(upper.size(), text.size() * 3 + 3);
  }
}

TEST(Search, LongTextGrowsPastTheFirstGuess) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "\xC3\x9F";  // 2 bytes each, 2 bytes upper
  text += "\xC5\x89";                                 // ŉ: 2 bytes, 3 bytes upper
  std::string expected(2000, 'S');
  expected += "\xCA\xBCN";
  EXPECT_EQ(to_upper(text), expected);
}

}  // namespace
}  // namespace tapewatch
