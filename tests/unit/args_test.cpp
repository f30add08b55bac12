#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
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

// A key file in a temporary folder of its own, removed with the fixture.
class KeyFile : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tapewatch-key-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const std::string& bytes) {
    const auto path = folder_ / ("key" + std::to_string(files_++));
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  std::filesystem::path folder_;
  int files_ = 0;
};

// The key from a file is the same setting as the key on the command line, so it
// is percent-encoded in the URL and JSON-escaped in the auth line just the same.
TEST_F(KeyFile, FirstLineIsTheKey) {
  const struct {
    std::string bytes;
    std::string key;
  } cases[] = {{"k e&y\"\\#\n", "k e&y\"\\#"},
               {"abc", "abc"},
               {"abc\r\nsecond line\n", "abc"},
               {" spaced \n", " spaced "},
               {"\xC3\xA9t\xC3\xA9\n", "\xC3\xA9t\xC3\xA9"}};
  for (const auto& c : cases) {
    const Parsed from_file = parse({"--api-key-file", write(c.bytes)});
    ASSERT_TRUE(from_file.result.args) << from_file.err;
    EXPECT_EQ(from_file.result.args->api_key, std::optional<std::string>(c.key));
    EXPECT_EQ(*from_file.result.args, *parse({"--api-key", c.key}).result.args);
    EXPECT_EQ(from_file.err, "");
  }
}

TEST_F(KeyFile, NoKeyIsAUsageErrorNamingTheFileAndTheReason) {
  const struct {
    std::vector<std::string> words;
    std::string reason;
  } cases[] = {
      {{"--api-key-file", write("")}, "the file is empty"},
      {{"--api-key-file", write("\nkey on the second line\n")}, "the first line is empty"},
      {{"--api-key-file", write("\r\n")}, "the first line is empty"},
      {{"--api-key-file", (folder_ / "missing").string()}, "No such file or directory"},
      {{"--api-key-file", folder_.string()}, "Is a directory"},
      {{"--api-key-file=" + write("k\n"), "--api-key", "k"}, "--api-key"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.words);
    EXPECT_FALSE(p.result.args) << c.reason;
    EXPECT_EQ(p.result.exit_status, 2) << c.reason;
    EXPECT_EQ(p.out, "");
    EXPECT_NE(p.err.find("--api-key-file"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find(c.reason), std::string::npos) << p.err;
    if (c.words.size() == 2) {
      EXPECT_NE(p.err.find(c.words[1]), std::string::npos) << p.err;
    }
  }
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

TEST(Args, ThemeAutoDarkOrLight) {
  EXPECT_EQ(parse({}).result.args->theme, ThemeChoice::Auto);
  const std::vector<std::pair<std::string, ThemeChoice>> given{
      {"auto", ThemeChoice::Auto}, {"dark", ThemeChoice::Dark}, {"light", ThemeChoice::Light}};
  for (const auto& [text, theme] : given) {
    const Parsed p = parse({"--theme", text});
    ASSERT_TRUE(p.result.args) << text;
    EXPECT_EQ(p.result.args->theme, theme) << text;
  }
  for (const std::string bad : {"Light", "", "solarized"}) {
    const Parsed p = parse({"--theme", bad});
    EXPECT_FALSE(p.result.args) << bad;
    EXPECT_EQ(p.result.exit_status, 2) << bad;
    EXPECT_NE(p.err.find("--theme"), std::string::npos) << p.err;
  }
}

}  // namespace
}  // namespace tapewatch
