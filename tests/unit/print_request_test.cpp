// What a print run's options read as, and the printed table's exact form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>

#include "app/args.hpp"
#include "print/output.hpp"
#include "print/print_request.hpp"
#include "print/printed_view.hpp"
#include "print/write_view.hpp"
#include "support/rows.hpp"

namespace tapewatch {
namespace {

// A digit reads as the tab index one lower, so "9" gives 8, and names match in any mix of case
// shown here. An empty optional marks text that must be refused whole: a shortened name, a leading
// blank, or the full-width digit １, which is not ASCII.
TEST(PrintRequest, ViewsFormatsAndWaits) {
  const struct {
    const char* text;
    std::optional<std::size_t> tab;
  } views[]{{"1", 0},          {"9", 8},        {"volume", 0}, {"GAINERS", 1},  {"Losers", 2},
            {"gaps", 3},       {"active", 4},   {"hod", 5},    {"vol-min", 6},  {"all", 7},
            {"AH", 8},         {"0", {}},       {"10", {}},    {"gainer", {}},  {"", {}},
            {"vol_min", {}},   {" 1", {}},      {"１", {}}};
  for (const auto& v : views) EXPECT_EQ(parse_view(v.text), v.tab) << v.text;

  EXPECT_EQ(parse_print_format("table"), PrintFormat::Table);
  EXPECT_EQ(parse_print_format("CSV"), PrintFormat::Csv);
  EXPECT_EQ(parse_print_format("Json"), PrintFormat::Json);
  EXPECT_EQ(parse_print_format("tsv"), std::nullopt);

  // Waits are plain decimals above zero and up to 1000000 inclusive. Signs, exponents, hex, "inf",
  // "nan" and leading blanks are listed because the standard strtod would take them.
  const struct {
    const char* text;
    std::optional<double> seconds;
  } waits[]{{"10", 10.0},  {"0.5", 0.5},  {".5", 0.5},   {"3.", 3.0},    {"1000000", 1e6},
            {"0", {}},     {"0.0", {}},   {"-1", {}},    {"+1", {}},     {"1e3", {}},
            {"1000001", {}}, {"", {}},    {".", {}},     {"1.2.3", {}},  {"inf", {}},
            {"nan", {}},   {" 1", {}},    {"0x10", {}}};
  for (const auto& w : waits) EXPECT_EQ(parse_wait_seconds(w.text), w.seconds) << w.text;
}

TEST(PrintRequest, TheCommandLineAsksForOnePrint) {
  std::ostringstream out;
  std::ostringstream err;
  // The count passed to parse_args below must match this array's nine entries.
  const char* argv[]{"tapewatch", "--print", "Gainers", "--format", "json",
                     "--search",  "ab",      "--wait",  "2.5"};
  const ArgsOrExit parsed = parse_args(9, argv, out, err);
  // A fatal check, since the next statement dereferences the parsed arguments.
  ASSERT_TRUE(parsed.args) << err.str();
  EXPECT_EQ(parsed.args->print,
            (PrintRequest{1, PrintFormat::Json, "ab", std::chrono::duration<double>(2.5)}));
  const char* plain[]{"tapewatch"};
  EXPECT_EQ(parse_args(1, plain, out, err).args->print, std::nullopt);
}

// The table as written: each column as wide as its widest text, the symbol
// left-aligned and whole, numbers right-aligned in their plain forms, no blank
// at a line's end.
TEST(PrintTable, ColumnsAsWideAsTheirWidestText) {
  PrintedView view;
  // Between them the two rows set the widths: "123456.79" makes Last nine columns wide, while VPM
  // keeps the three of its header. Fields not set here show how a missing value prints, "-" for a
  // ratio or percentage and 0 for a count.
  SymbolRow wide = test::row("LONGSYMBOL");
  wide.last = 123456.789, wide.chg = 12345.67, wide.vol = 5'000'000'000, wide.hod = 123456.8;
  wide.hodc = 1'234'567, wide.dvol = 9.9e12, wide.vpm = 7;
  SymbolRow small = test::row("A\x1b");
  small.last = 0.5, small.rvol = 2.25, small.gap = -1.0, small.hod = 0.5, small.dvol = 12;
  view.rows = {wide, small};
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdOutput out(fds[1]);
  write_view(view, PrintFormat::Table, out);
  // With the write end closed, the read below returns at once even if nothing was written, instead
  // of blocking. Writing first and reading afterwards in one thread works because the table is
  // small enough for the pipe to hold.
  close(fds[1]);
  std::string text(4096, '\0');
  text.resize(static_cast<std::size_t>(read(fds[0], text.data(), text.size())));
  close(fds[0]);
  EXPECT_EQ(text,
            "Sym         Last       Chg%       Vol      RVol  Gap%   HOD        HOD#     "
            "$Vol         VPM\n"
            "LONGSYMBOL  123456.79  +12345.7%  5000.0M     -      -  123456.80  1234567  "
            "$9900000.0M    7\n"
            "A\uFFFD             0.5000          -        0  2.2x  -1.0%     0.5000        0  "
            "        $12    0\n");
}

}  // namespace
}  // namespace tapewatch
