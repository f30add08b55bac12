// Table-cell texts: the plain rule's text while it fits the field, a shorter form
// of the same value (rounded, never cut) when it does not, '#'s when none fits.
// Each table walks a threshold from just below it, through it, to the carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "ui/fit.hpp"
#include "ui/format.hpp"

namespace {

using namespace tapewatch::ui;

template <typename Value>
struct FitCase {
  Value in;
  std::size_t field;
  const char* out;
};

template <typename Value, typename Fit>
void expect_fits(std::initializer_list<FitCase<Value>> cases, Fit fit) {
  for (const FitCase<Value>& c : cases) {
    const std::string text = fit(c.in, c.field);
    EXPECT_EQ(text, c.out) << c.in << " in " << c.field;
    EXPECT_LE(text.size(), c.field) << c.in;
  }
}

TEST(Fit, PriceLosesDecimalsRoundedThenShowsNoRoom) {
  expect_fits<double>({{9999.99, 7, "9999.99"},  // the widest 2-decimal price
                       {9999.994, 7, "9999.99"},
                       {9999.995, 7, "10000.0"},  // stored above the tie: carries
                       {10000.0, 7, "10000.0"},
                       {12345.67, 7, "12345.7"},  // rounded, not cut to 12345.6
                       {12345.65, 7, "12345.6"},  // stored below the tie
                       {99999.94, 7, "99999.9"},
                       {99999.96, 7, "100000"},  // the carry needs a whole digit
                       {123456.78, 7, "123457"},
                       {9999999.4, 7, "9999999"},
                       {9999999.5, 7, "#######"},  // a tie to even: 10000000
                       {12345678.9, 7, "#######"},
                       {0.5, 7, "0.5000"},
                       {0.99999, 7, "1.0000"},  // the 4-decimal rule still chooses
                       {0.0, 7, "-"},
                       {-2.5, 7, "-2.5000"},
                       {-12.5, 7, "-12.500"},
                       {-12345.6789, 7, "-12346"},
                       {-999999.5, 7, "#######"}},
                      fit_price);
}

TEST(Fit, PercentLosesItsDecimal) {
  expect_fits<double>({{999.94, 7, "+999.9%"},
                       {999.95, 7, "+1000%"},  // +1000.0% would be 8 wide
                       {1234.5, 7, "+1234%"},  // an exact tie goes to even
                       {-999.9, 7, "-999.9%"},
                       {-1000.0, 7, "-1000%"},
                       {99999.4, 7, "+99999%"},
                       {99999.5, 7, "#######"},
                       {-99999.4, 7, "-99999%"},
                       {-100000.0, 7, "#######"},
                       {-0.04, 7, "-0.0%"},
                       {0.0, 7, "+0.0%"}},
                      fit_pct);
}

TEST(Fit, RelativeVolumeLosesItsDecimal) {
  expect_fits<double>({{999.94, 6, "999.9x"},
                       {999.95, 6, "1000x"},
                       {1234.5, 6, "1234x"},
                       {99999.4, 6, "99999x"},
                       {99999.5, 6, "######"}},
                      fit_rvol);
}

TEST(Fit, ShareCountsFromTenThousandMillionReadInBillions) {
  expect_fits<std::int64_t>(
      {{9'999'949'999, 7, "9999.9M"},
       {9'999'950'000, 7, "10.0B"},  // 10000.0M would be 8 wide
       {10'000'000'000, 7, "10.0B"},
       {123'456'789'012, 7, "123.5B"},
       {9'999'949'999'999, 7, "9999.9B"},
       {9'999'950'000'000, 7, "10000B"},
       {999'999'499'999'999, 7, "999999B"},
       {std::numeric_limits<std::int64_t>::max(), 7, "#######"},
       {999'999, 7, "1000K"},
       {-999'999, 7, "-999999"},  // a negative count is a plain integer while it fits
       {-1'234'567, 7, "#######"},
       // The 6-wide VPM column reaches billions from a thousand million.
       {999'949'999, 6, "999.9M"},
       {999'950'000, 6, "1.0B"},
       {1'000'000'000, 6, "1.0B"},
       {-99'999, 6, "-99999"},
       {-123'456, 6, "######"}},
      fit_volume);
}

TEST(Fit, DollarsFromAThousandMillionReadInBillions) {
  expect_fits<double>({{999'940'000.0, 7, "$999.9M"},
                       {999'950'000.0, 7, "$1.0B"},  // $1000.0M would be 8 wide
                       {999'960'000.0, 7, "$1.0B"},
                       {1e9, 7, "$1.0B"},
                       {5'156'300'000.0, 7, "$5.2B"},
                       {6.25e9, 7, "$6.2B"},  // an exact tie goes to even
                       {999.94e9, 7, "$999.9B"},
                       {999.96e9, 7, "$1000B"},
                       {99'999.4e9, 7, "$99999B"},
                       {1e14, 7, "#######"},
                       {999'999.0, 7, "$1000K"},
                       {-5.0, 7, "$-5"},
                       {-5e6, 7, "#######"}},
                      fit_dollars);
}

TEST(Fit, CountsReadAsShareCountsWhenTooLong) {
  expect_fits<std::uint32_t>({{0, 6, "0"},
                              {999'999, 6, "999999"},
                              {1'000'000, 6, "1.0M"},
                              {std::numeric_limits<std::uint32_t>::max(), 6, "4.3B"}},
                             fit_count);
}

// Wherever the plain rule's text fits, the cell shows exactly that text.
TEST(Fit, TextsThatFitAreThePlainRulesOwn) {
  for (const double x : {0.1234, 1.0, 12.34, 250.0, 9999.99, -0.5, -9.9999}) {
    EXPECT_EQ(fit_price(x, 7), fmt_price(x));
  }
  for (const double x : {0.0, -0.04, 3.25, -100.0, 999.94}) {
    EXPECT_EQ(fit_pct(x, 7), fmt_pct(x));
    EXPECT_EQ(fit_rvol(x, 7), fmt_rvol(x));
  }
  for (const std::int64_t v : {0LL, 999LL, 1'500LL, 999'999LL, 25'000'000LL, 999'949'999LL}) {
    EXPECT_EQ(fit_volume(v, 7), fmt_volume(v));
  }
  for (const double d : {0.0, 999.6, 2'684'000.0, 15'234'567.8, 999'940'000.0}) {
    EXPECT_EQ(fit_dollars(d, 7), fmt_dollars(d));
  }
}

}  // namespace
