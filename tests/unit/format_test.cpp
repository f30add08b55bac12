// The number texts: rounding from the exact binary value with ties to even, the
// branch chosen before rounding, and the minus sign of values that round to zero.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/format.hpp"

namespace {

using namespace tapewatch::ui;
using namespace tapewatch::term::colors;

struct RealCase {
  double in;
  const char* out;
};

TEST(Format, FixedRoundsTheExactValueTiesToEven) {
  EXPECT_EQ(fixed(3.25, 1), "3.2");  // exact tie, even digit
  EXPECT_EQ(fixed(3.35, 1), "3.4");  // stored just above the tie
  EXPECT_EQ(fixed(2.5, 0), "2");
  EXPECT_EQ(fixed(0.05, 1), "0.1");                      // stored just above the tie
  EXPECT_EQ(fixed(-0.04, 1), "-0.0");                    // keeps its minus sign
  EXPECT_EQ(fixed(1e22, 0), "10000000000000000000000");  // never an exponent
}

TEST(Format, Price) {
  for (const RealCase c : {RealCase{0.0, "-"},
                           {-0.0, "-"},
                           {0.5, "0.5000"},
                           {0.12345, "0.1235"},
                           {0.99999, "1.0000"},
                           {1.0, "1.00"},
                           {12.3449, "12.34"},
                           {12345.678, "12345.68"},
                           {-2.5, "-2.5000"}}) {
    EXPECT_EQ(fmt_price(c.in), c.out) << c.in;
  }
}

TEST(Format, Percent) {
  for (const RealCase c : {RealCase{4.56, "+4.6%"},
                           {0.0, "+0.0%"},
                           {-7.25, "-7.2%"},
                           {-3.25, "-3.2%"},
                           {-0.04, "-0.0%"},
                           {0.04, "+0.0%"},
                           {5.6, "+5.6%"},
                           {-0.0, "+0.0%"}}) {  // a negative zero reads like zero, not "+-0.0%"
    EXPECT_EQ(fmt_pct(c.in), c.out) << c.in;
  }
}

TEST(Format, RelativeVolume) {
  for (const RealCase c :
       {RealCase{3.24, "3.2x"}, {0.0, "0.0x"}, {1.95, "1.9x"}, {2.0, "2.0x"}, {1.99, "2.0x"}}) {
    EXPECT_EQ(fmt_rvol(c.in), c.out) << c.in;
  }
}

TEST(Format, Volume) {
  struct IntCase {
    std::int64_t in;
    const char* out;
  };
  for (const IntCase c : {IntCase{999, "999"},
                          {1000, "1K"},
                          {1499, "1K"},
                          {1500, "2K"},
                          {2500, "2K"},
                          {12345, "12K"},
                          {999999, "1000K"},
                          {1000000, "1.0M"},
                          {1234567, "1.2M"},
                          {25000000, "25.0M"},
                          {0, "0"},
                          {-1, "-1"},
                          {-5000, "-5000"},
                          {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}}) {
    EXPECT_EQ(fmt_volume(c.in), c.out) << c.in;
  }
}

TEST(Format, Dollars) {
  for (const RealCase c : {RealCase{15234567.8, "$15.2M"},
                           {2684.0, "$3K"},
                           {999999.0, "$1000K"},
                           {999.4, "$999"},
                           {999.6, "$1000"},
                           {1000.0, "$1K"},
                           {1000000.0, "$1.0M"},
                           {12.4, "$12"},
                           {-5.0, "$-5"},
                           {950000, "$950K"}}) {
    EXPECT_EQ(fmt_dollars(c.in), c.out) << c.in;
  }
}

TEST(Format, SignColor) {
  EXPECT_EQ(sign_color(-0.04), kRed);  // red although it reads -0.0%
  EXPECT_EQ(sign_color(0.04), kGreen);
  EXPECT_EQ(sign_color(0.0), kWhite);
  EXPECT_EQ(sign_color(-0.0), kWhite);
  EXPECT_EQ(sign_color(std::nan("")), kWhite);
}

TEST(Format, ValuesThatAreNotNumbersStillGiveText) {
  EXPECT_FALSE(fmt_price(std::nan("")).empty());
  EXPECT_FALSE(fmt_pct(-std::numeric_limits<double>::infinity()).empty());
  EXPECT_EQ(fmt_dollars(std::numeric_limits<double>::max()).substr(0, 2), "$1");
}

}  // namespace
