#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/args.hpp"

namespace tapewatch {
namespace {

struct Parsed {
  ArgsOrExit result;
  std::string out;
  std::string err;
};

Parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "tapewatch");
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  std::ostringstream out;
  std::ostringstream err;
  ArgsOrExit result = parse_args(static_cast<int>(argv.size()), argv.data(), out, err);
  return Parsed{std::move(result), out.str(), err.str()};
}

TEST(Args, DefaultsWithNoArguments) {
  const Parsed p = parse({});
  ASSERT_TRUE(p.result.args);
  const Args& a = *p.result.args;
  EXPECT_EQ(a.url, "wss://api.quillfern.example/api/ws/scanner");
  EXPECT_EQ(a.max_rows, 50U);
  EXPECT_EQ(a.protocol, "ws");
  EXPECT_EQ(a.quic_url, "quic://api.quillfern.example:4433");
  EXPECT_FALSE(a.api_key);
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "");
}

TEST(Args, EveryOptionBothSpellings) {
  const Parsed p = parse({"--url", "ws://127.0.0.1:9/x", "--max-rows=7", "--protocol", "QUIC",
                          "--quic-url=quic://h:1", "--api-key", "k e&y"});
  ASSERT_TRUE(p.result.args);
  const Args expected{"ws://127.0.0.1:9/x", 7, "QUIC", "quic://h:1", "k e&y"};
  EXPECT_EQ(*p.result.args, expected);
}

TEST(Args, ProtocolAndKeyAreTakenAsGiven) {
  for (const std::string protocol : {"quic", "tcp", ""}) {
    const Parsed p = parse({"--protocol", protocol});
    ASSERT_TRUE(p.result.args) << protocol;
    EXPECT_EQ(p.result.args->protocol, protocol);
  }
  const Parsed empty_key = parse({"--api-key="});
  ASSERT_TRUE(empty_key.result.args);
  EXPECT_EQ(empty_key.result.args->api_key, std::optional<std::string>(""));
}

TEST(Args, NoProgramNameAtAll) {
  const char* argv[] = {nullptr};
  std::ostringstream out;
  std::ostringstream err;
  const ArgsOrExit result = parse_args(0, argv, out, err);
  ASSERT_TRUE(result.args);
  EXPECT_EQ(result.args->max_rows, 50U);
}

struct RowCountCase {
  std::string text;
  std::optional<std::size_t> value;
  friend void PrintTo(const RowCountCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }
};

class RowCount : public testing::TestWithParam<RowCountCase> {};

TEST_P(RowCount, OnlyPlusAndDecimalDigitsThatFit) {
  EXPECT_EQ(parse_row_count(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Args, RowCount,
    testing::Values(RowCountCase{"0", 0}, RowCountCase{"50", 50}, RowCountCase{"+7", 7},
                    RowCountCase{"010", 10}, RowCountCase{"007", 7},
                    RowCountCase{std::to_string(kMax), kMax},
                    RowCountCase{"+" + std::to_string(kMax), kMax},
                    RowCountCase{"18446744073709551616", std::nullopt},
                    RowCountCase{"99999999999999999999999", std::nullopt},
                    RowCountCase{"", std::nullopt}, RowCountCase{"+", std::nullopt},
                    RowCountCase{"-5", std::nullopt}, RowCountCase{"-0", std::nullopt},
                    RowCountCase{"ten", std::nullopt}, RowCountCase{"0x10", std::nullopt},
                    RowCountCase{"1e3", std::nullopt}, RowCountCase{" 5", std::nullopt},
                    RowCountCase{"5 ", std::nullopt}, RowCountCase{"++5", std::nullopt},
                    RowCountCase{"5.0", std::nullopt},
                    RowCountCase{"\xD9\xA5", std::nullopt}));  // Arabic-Indic five

}  // namespace
}  // namespace tapewatch
