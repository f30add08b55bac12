/*
 * Runs the command-line parser on made-up argument lists and compares the settings, the exit
 * status and the text written to each stream. Most cases go through one helper that adds the
 * program name and captures both streams. The key file cases put real files, pipes and a socket in
 * a temporary folder and read the key through the option, or call the reader directly where they
 * need a short wait. Pipe writers that must overlap with the reader run on threads of their own.
 * Row counts are checked apart from the option, one text at a time.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "app/key_file.hpp"

namespace tapewatch {
namespace {

// One run of the parser: the args or an exit status, with all that was written to the two streams.
struct Parsed {
  ArgsOrExit result;
  std::string out;
  std::string err;
};

// Takes the words by value because it puts the program name in front. The pointers in argv point
// into those strings, so words must not change once the loop has begun.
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
  // No key is a state of its own, different from the empty key that --api-key= sets.
  EXPECT_FALSE(a.api_key);
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "");
}

TEST(Args, EveryOptionBothSpellings) {
  const Parsed p = parse({"--url", "ws://127.0.0.1:9/x", "--max-rows=7", "--protocol", "QUIC",
                          "--quic-url=quic://h:1", "--api-key", "k e&y"});
  ASSERT_TRUE(p.result.args);
  // Filled in the order of the members: URL, row limit, protocol, QUIC address, key. The protocol
  // keeps its capitals and the key its space and ampersand, so nothing is normalised or encoded
  // while parsing.
  const Args expected{"ws://127.0.0.1:9/x", 7, "QUIC", "quic://h:1", "k e&y"};
  EXPECT_EQ(*p.result.args, expected);
}

// The parser does not hold the protocol against a list of names: tcp and even an empty value come
// through unchanged.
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
  // The process id and the test's name are part of the folder's name, so test processes running
  // side by side do not share files.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tapewatch-key-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Binary mode keeps line ends as given, which the CRLF cases rely on. The stream is a temporary,
  // closed at the end of its statement, so the bytes are in the file before the path is returned.
  // The number in the name keeps several files of one test apart.
  std::string write(const std::string& bytes) {
    const auto path = folder_ / ("key" + std::to_string(files_++));
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // A listening Unix socket in the folder, which no one can open as a file.
  std::string socket_file() {
    const std::string path = (folder_ / "socket").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // It is bind that creates the file, and the file stays after the descriptor is closed. Opening
    // it fails with ENXIO, whose text, "No such device or address", is what the error case below
    // expects.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
    return path;
  }

  // Makes only the name. Each test decides whether and when a writer opens it.
  std::string fifo() {
    const auto path = folder_ / ("fifo" + std::to_string(files_++));
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path.string();
  }

  std::filesystem::path folder_;
  int files_ = 0;
};

// How password managers hand a key over: a pipe, as `<(pass show x)` makes, read
// through its /dev/fd name.
TEST_F(KeyFile, APipeHandsTheKeyOver) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // Fifteen bytes fit in the pipe's buffer, so writing before anyone reads does not block, and
  // they can still be read after the write end is closed. The read end has to stay open until
  // parse returns, because the /dev/fd path names that very descriptor.
  ASSERT_EQ(::write(ends[1], "piped-key\nrest\n", 15), 15);
  ::close(ends[1]);
  const Parsed p = parse({"--api-key-file", "/dev/fd/" + std::to_string(ends[0])});
  ::close(ends[0]);
  ASSERT_TRUE(p.result.args) << p.err;
  EXPECT_EQ(p.result.args->api_key, std::optional<std::string>("piped-key"));
}

// A named pipe whose writer comes after the program has opened it, and writes its
// line in two pieces.
TEST_F(KeyFile, AFifoWriterThatComesLaterIsWaitedFor) {
  const std::string path = fifo();
  // Needs its own thread: opening a FIFO for writing blocks until a reader opens it, and the
  // reader is the parse call below.
  std::thread writer([&path] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "fifo", 4), 4);
    // The pause makes it likely that the reader gets "fifo" by itself and has to come back for the
    // rest of the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(fd, "-key\n", 5), 5);
    ::close(fd);
  });
  const Parsed p = parse({"--api-key-file", path});
  // Joined before the assertions: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  writer.join();
  ASSERT_TRUE(p.result.args) << p.err;
  EXPECT_EQ(p.result.args->api_key, std::optional<std::string>("fifo-key"));
}

// Start-up never hangs on a pipe: a writer that never comes, or one that never ends
// its line, runs out the wait.
TEST_F(KeyFile, APipeWithoutALineRunsOutTheWait) {
  const std::string silent = fifo();
  // Nobody opens the write end, so an ordinary blocking open would never return here. The direct
  // call allows a wait of 200 ms.
  const auto nothing = read_key_file(silent, std::chrono::milliseconds(200));
  ASSERT_TRUE(std::holds_alternative<KeyFileError>(nothing));
  EXPECT_EQ(std::get<KeyFileError>(nothing).reason, "no line came through the pipe within 200 ms");

  const std::string unfinished = fifo();
  // Holds the writer back. If it closed its end early, the reader would meet the end of the stream
  // instead of an open pipe with half a line in it.
  std::promise<void> read_done;
  std::thread writer([&unfinished, done = read_done.get_future()] {
    const int fd = ::open(unfinished.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "half", 4), 4);
    done.wait();  // the pipe stays open until the reader has given up
    ::close(fd);
  });
  const auto half = read_key_file(unfinished, std::chrono::milliseconds(200));
  // Must come before the join: the writer waits for this value, so the other order would hang.
  read_done.set_value();
  writer.join();
  ASSERT_TRUE(std::holds_alternative<KeyFileError>(half));
  EXPECT_EQ(std::get<KeyFileError>(half).reason, "no line came through the pipe within 200 ms");
}

// The key from a file is the same setting as the key on the command line, so it
// is percent-encoded in the URL and JSON-escaped in the auth line just the same.
TEST_F(KeyFile, FirstLineIsTheKey) {
  // The key ends at a line feed, at CRLF or at the end of the file; spaces and non-ASCII bytes
  // belong to it. The limit of 4096 bytes counts the key alone: 4096 letters followed by CRLF are
  // accepted, though the line takes 4098 bytes.
  const struct {
    std::string bytes;
    std::string key;
  } cases[] = {{"k e&y\"\\#\n", "k e&y\"\\#"},
               {"abc", "abc"},
               {"abc\r\nsecond line\n", "abc"},
               {" spaced \n", " spaced "},
               {std::string(4096, 'k') + "\n", std::string(4096, 'k')},
               {std::string(4096, 'k') + "\r\nmore", std::string(4096, 'k')},
               {std::string(4096, 'k'), std::string(4096, 'k')},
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
  // With 4097 letters the key is one byte over the limit; the much longer files give the same
  // message with or without a line end. Devices are refused for their type, so /dev/null is not
  // reported as an empty file. The last case is a clash of two options, not a bad file.
  const struct {
    std::vector<std::string> words;
    std::string reason;
  } cases[] = {
      {{"--api-key-file", write("")}, "the file is empty"},
      {{"--api-key-file", write("\nkey on the second line\n")}, "the first line is empty"},
      {{"--api-key-file", write("\r\n")}, "the first line is empty"},
      {{"--api-key-file", (folder_ / "missing").string()}, "No such file or directory"},
      {{"--api-key-file", folder_.string()}, "Is a directory"},
      {{"--api-key-file", write(std::string(4097, 'k') + "\n")}, "longer than 4096 bytes"},
      {{"--api-key-file", write(std::string(300'000, 'k') + "\n")}, "longer than 4096 bytes"},
      {{"--api-key-file", write(std::string(300'000, 'k'))}, "longer than 4096 bytes"},
      {{"--api-key-file", "/dev/zero"}, "not a regular file or a pipe but a character device"},
      {{"--api-key-file", "/dev/null"}, "not a regular file or a pipe but a character device"},
      {{"--api-key-file", socket_file()}, "No such device or address"},
      {{"--api-key-file=" + write("k\n"), "--api-key", "k"}, "--api-key"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.words);
    EXPECT_FALSE(p.result.args) << c.reason;
    EXPECT_EQ(p.result.exit_status, 2) << c.reason;
    EXPECT_EQ(p.out, "");
    EXPECT_NE(p.err.find("--api-key-file"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find(c.reason), std::string::npos) << p.err;
    // With two words, the second is the path, and the message has to name it. The clash of options
    // has three words and is left out.
    if (c.words.size() == 2) {
      EXPECT_NE(p.err.find(c.words[1]), std::string::npos) << p.err;
    }
  }
}

// What is wrong, in plain words, in CLI11's layout; still a usage error.
TEST(Args, UsageErrorsSayWhatIsWrong) {
  // The first mistake in the list is the one reported: "extra" before -u gives the message about
  // "extra". After a bare -- even --url is a plain argument. A word that starts with a dash is not
  // taken as the value of --api-key, so --help after it is neither a key nor a request for help.
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--url", "a", "--url", "b"}, "--url given twice"},
      {{"--url=a", "--url=b"}, "--url given twice"},
      {{"--max-rows", "5", "--protocol", "ws", "--max-rows=6"}, "--max-rows given twice"},
      {{"--api-key=", "--api-key", "k"}, "--api-key given twice"},
      {{"-u", "x"}, "unknown option -u"},
      {{"--url", "a", "--verbose"}, "unknown option --verbose"},
      {{"--verbose=3"}, "unknown option --verbose"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--url", "a", "extra", "-u"}, "unexpected argument 'extra'"},
      {{"--", "--url"}, "unexpected argument '--url'"},
      {{"--url"}, "--url needs a value"},
      {{"--api-key", "--help"},
       "--api-key needs a value; write one that starts with \"-\" as --api-key=VALUE"},
      {{"--max-rows", "ten"},
       "invalid value 'ten' for '--max-rows <MAX_ROWS>': expected a non-negative decimal integer "
       "no larger than " +
           std::to_string(std::numeric_limits<std::size_t>::max())},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.words);
    EXPECT_FALSE(p.result.args) << c.message;
    EXPECT_EQ(p.result.exit_status, 2) << c.message;
    EXPECT_EQ(p.out, "");
    // Compares the whole text, so a second message beside the first would fail the case.
    EXPECT_EQ(p.err, c.message + "\nRun with --help for more information.\n");
  }
  // Help asked for beside a mistake is still help, as before.
  const Parsed help = parse({"--verbose", "--help"});
  // Help ends with status 0 and goes to the output stream, while mistakes end with 2 and go to the
  // error stream.
  EXPECT_EQ(help.result.exit_status, 0);
  EXPECT_NE(help.out.find("Usage: tapewatch"), std::string::npos) << help.out;
}

TEST(Args, NoProgramNameAtAll) {
  // A process can be started with an empty argument list. The count is then 0 and the first
  // pointer null, so the parser must not read a program name; the defaults apply.
  const char* argv[] = {nullptr};
  std::ostringstream out;
  std::ostringstream err;
  const ArgsOrExit result = parse_args(0, argv, out, err);
  ASSERT_TRUE(result.args);
  EXPECT_EQ(result.args->max_rows, 50U);
}

// An empty value means the text must be refused. PrintTo puts the text in quotes, so an empty one
// or one with a space at either end can be told apart in the test output.
struct RowCountCase {
  std::string text;
  std::optional<std::size_t> value;
  friend void PrintTo(const RowCountCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }
};

class RowCount : public testing::TestWithParam<RowCountCase> {};

TEST_P(RowCount, OnlyPlusAndDecimalDigitsThatFit) {
  EXPECT_EQ(parse_row_count(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// The largest count accepted. The cases use it both as text and as the expected number.
constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

// Leading zeros do not mean octal: 010 is 10. The first refused number, 18446744073709551616, is 2
// to the power 64, one more than a 64-bit size_t holds. A single plus is allowed, but a minus is
// refused even before zero, and so are spaces on either side.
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
  // Unlike the protocol, the theme is held against a fixed list and its case matters: "Light" is
  // refused although "light" is accepted, and an empty value does not fall back to auto.
  for (const std::string bad : {"Light", "", "solarized"}) {
    const Parsed p = parse({"--theme", bad});
    EXPECT_FALSE(p.result.args) << bad;
    EXPECT_EQ(p.result.exit_status, 2) << bad;
    EXPECT_NE(p.err.find("--theme"), std::string::npos) << p.err;
  }
}

}  // namespace
}  // namespace tapewatch
