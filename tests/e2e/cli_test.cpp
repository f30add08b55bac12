// Runs the real tapewatch binary with pipes for its standard streams: every
// command-line outcome must end with the right status and the right text on the
// right stream, before the terminal is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/run_to_end.hpp"

namespace {

using Outcome = tapewatch::test::FinishedRun;

// Puts the binary's path, a macro set by the build, in front of the arguments as the first word,
// and returns the status and both output streams for the tests to compare.
Outcome run_tapewatch(const std::vector<std::string>& args) {
  std::vector<std::string> words{TAPEWATCH_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return tapewatch::test::run_to_end(std::move(words));
}

// Terminal control sequences begin with the ESC byte, so its absence shows that no colour or
// cursor command went into the text.
bool has_escape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

TEST(CommandLine, VersionOnStdout) {
  for (const char* flag : {"--version", "-V"}) {
    const Outcome r = run_tapewatch({flag});
    EXPECT_EQ(r.status, 0) << flag;
    // The whole output is compared, line feed included, so a change of the version or of the
    // identifier in brackets has to be made here too.
    EXPECT_EQ(r.out, "tapewatch 0.9.175 (0c5d9e13)\n") << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
}

TEST(CommandLine, HelpListsEveryOptionInOrder) {
  for (const char* flag : {"--help", "-h"}) {
    const Outcome r = run_tapewatch({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string& h = r.out;
    EXPECT_NE(h.find("Terminal UI for QuillFern market scanner"), std::string::npos) << h;
    EXPECT_NE(h.find("Usage: tapewatch"), std::string::npos) << h;
    // Each piece is searched for from the end of the one before, so the list must follow the order
    // of the help text. An option added to the help does not fail this test until it is listed
    // here.
    const std::vector<std::string> in_order{
        "--url URL=wss://api.quillfern.example/api/ws/scanner",
        "WebSocket URL (quillfern-api or direct sievehub)",
        "--max-rows MAX_ROWS=50",
        "--protocol PROTOCOL=ws",
        "Transport protocol: \"ws\" or \"quic\"",
        "--quic-url QUIC_URL=quic://api.quillfern.example:4433",
        "QUIC endpoint URL",
        "--api-key API_KEY",
        "API key for quillfern-api authentication",
        "--api-key-file PATH",
        "File whose first line is the API key, kept out of the process list",
        "--print VIEW",
        "--format FORMAT=table",
        "--search TEXT",
        "--wait SECONDS=10",
        "--record FILE",
        "Append every message of the feed to FILE as JSON Lines"};
    std::size_t at = 0;
    for (const auto& piece : in_order) {
      const std::size_t found = h.find(piece, at);
      // This has to be an ASSERT: with npos the next line would compute a meaningless start for
      // the following search.
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << h;
      at = found + piece.size();
    }
  }
}

// Valid command lines get past the parse to the terminal; with none (standard
// input from /dev/null, output to pipes) that fails at once: status 1, the report
// on stderr, and nothing written to the would-be screen.
TEST(CommandLine, ValidCommandLinesWithoutATerminalEndWithError) {
  // The list holds the edges of what the parser takes: a leading plus, zero, the largest 64-bit
  // number (2^64 - 1), empty joined values for --protocol and --api-key, and a value that itself
  // contains "=". A key that starts with two dashes is given in the joined form; "-k" passes even
  // as a separate word.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--max-rows", "+7"},
                                               {"--max-rows=0"},
                                               {"--protocol", "quic", "--url", "ws://ignored"},
                                               {"--api-key", "secret"},
                                               {"--max-rows", "18446744073709551615"},
                                               {"--protocol="},
                                               {"--api-key="},
                                               {"--url=ws://a/b?c=d="},
                                               {"--api-key=--odd"},
                                               {"--api-key", "-k"}}) {
    const Outcome r = run_tapewatch(args);
    // Status 1 means that the command line was accepted and the run failed later; a usage error
    // ends with 2.
    EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    // Exactly one line feed: the report is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(has_escape(r.err));
  }
}

// A recording with nothing to replay ends the run before the terminal is touched,
// with the reason, and what was skipped on the way.
TEST(CommandLine, NothingToReplayEndsWithStatusOne) {
  const std::string path = testing::TempDir() + "tapewatch_cli_recording.jsonl";
  // A valid first line of a recording. By itself it is not enough to replay, since at least one
  // event must follow it.
  const std::string start =
      R"({"t":"2026-12-17T14:00:00.000000Z","start":{"version":"0.1.0","transport":"WebSocket","url":"wss://h/x"}})"
      "\n";
  // Each pair is the content of the file and the note expected at the end of the message: an empty
  // file, a line that is no record, a start line alone, and a start line followed by a record that
  // breaks off without a line feed. A broken last line is reported as cut off, not as unreadable.
  for (const auto& [bytes, skipped] : std::vector<std::pair<std::string, std::string>>{
           {"", ""},
           {"no recording\n", " (skipped 1 line that could not be read)"},
           {start, ""},
           {start + R"({"t":"2026-12-17T14:00:01.000000Z","atte)", " (skipped 1 line cut off)"}}) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the binary opens it.
    std::ofstream(path, std::ios::trunc) << bytes;
    // The speed must make no difference to the outcome, whether it is 1, 0 or a fraction.
    for (const char* speed : {"1", "0", "2.5"}) {
      const Outcome r = run_tapewatch({"--replay", path, "--speed", speed});
      EXPECT_EQ(r.status, 1) << bytes;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "tapewatch: nothing to replay in '" + path +
                           "': no start line with events after it" + skipped + "\n");
    }
  }
  std::remove(path.c_str());
}

// A replay printed at a moment: the view as it stood then, read through the same
// decoding as the screen's, at once.
TEST(CommandLine, ReplayPrintsTheViewAsItStoodAtAMoment) {
  const std::string path = testing::TempDir() + "tapewatch_cli_print.jsonl";
  std::string lines =
      R"({"t":"2026-12-17T14:00:00.000000Z","start":{"version":"0.1.0","transport":"WebSocket","url":"wss://h/x"}})"
      "\n";
  // One message a second, from 14:00:01 to 14:01:59, each with its own number as the last price.
  // The printed price therefore tells which message was applied last: s = 75 is stamped 14:01:15
  // and carries 75. The first is a snapshot and the others are updates.
  for (int s = 1; s < 120; ++s) {
    char line[200];
    // The message is JSON inside a JSON string, hence the escaped quotes, which the raw literal
    // keeps as they stand. A line takes about 170 characters; snprintf would cut one that outgrows
    // the 200-byte buffer, so a longer template needs a larger one.
    std::snprintf(
        line, sizeof line,
        R"({"t":"2026-12-17T14:%02d:%02d.000000Z","msg":"{\"type\":\"%s\",\"symbols\":[{\"sym\":\"CLK\",\"last\":%d,\"vol\":1,\"hod\":1,\"hodc\":1,\"dvol\":1,\"tc\":1,\"vpm\":1}]}"})"
        "\n",
        s / 60, s % 60, s == 1 ? "snapshot" : "update", s);
    lines += line;
  }
  std::ofstream(path, std::ios::trunc) << lines;
  // Prints the recording in the given time zone. TZ is set just for the run, because a bare clock
  // time after --at is read as local time, and is unset afterwards so that it does not reach later
  // tests.
  const auto printed_at = [&path](const char* zone, std::vector<std::string> at) {
    ::setenv("TZ", zone, 1);
    std::vector<std::string> args{"--replay", path, "--print", "all", "--format", "csv"};
    args.insert(args.end(), at.begin(), at.end());
    const Outcome r = run_tapewatch(args);
    ::unsetenv("TZ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  };
  const std::string at_90 = printed_at("UTC", {"--at", "14:01:30"});
  // 14:01:30 is 90 seconds after the start, and the message stamped with that very second already
  // counts. The leading line feed ties the match to the start of a row.
  EXPECT_NE(at_90.find("\nCLK,,90,"), std::string::npos) << at_90;
  // New York is five hours behind UTC in December, so 09:01:30 there is the same moment and must
  // print the same bytes.
  EXPECT_EQ(printed_at("America/New_York", {"--at", "09:01:30"}), at_90);
  // A full timestamp brings its own offset: 15:01:30.5+01:00 is 14:01:30.5 UTC, which lies between
  // messages 90 and 91, so 90 still stands.
  EXPECT_EQ(printed_at("UTC", {"--at=2026-12-17T15:01:30.5+01:00"}), at_90);
  // A time after the last message gives the final state, message 119.
  EXPECT_NE(printed_at("UTC", {"--at", "23:59:59"}).find("\nCLK,,119,"),
            std::string::npos);  // the end
  std::remove(path.c_str());
}

// One refused command line. The name becomes part of the test's name, so it must be unique and
// hold only characters that googletest allows there. The expected text is a fragment of the
// report, not the whole of it.
struct UsageError {
  const char* name;
  std::vector<std::string> args;
  const char* expected_in_err;
  // googletest finds this function through the argument's type and prints the short name in place
  // of the raw bytes of the struct.
  friend void PrintTo(const UsageError& c, std::ostream* os) { *os << c.name; }
};

class UsageErrors : public testing::TestWithParam<UsageError> {};

TEST_P(UsageErrors, ReportedOnStderrWithStatusTwo) {
  const Outcome r = run_tapewatch(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // A fragment that ends in "\n" also fixes the end of its line, so nothing may follow it there.
  EXPECT_NE(r.err.find(GetParam().expected_in_err), std::string::npos) << r.err;
  EXPECT_FALSE(has_escape(r.err));
}

// Several entries are the counterparts of accepted lines above: 18446744073709551616 is one more
// than the largest row count, and "--help" as a separate word is refused as a key where
// "--api-key=--odd" passes. Some also fix which complaint wins: --replay with a key file that does
// not exist must report the clash of options, not the missing file. A new entry needs a name of
// its own; the last argument takes it for the test's name.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrors,
    testing::Values(
        UsageError{"NegativeMaxRows", {"--max-rows", "-5"}, "--max-rows <MAX_ROWS>"},
        UsageError{"NegativeMaxRowsJoined", {"--max-rows=-5"}, "--max-rows <MAX_ROWS>"},
        UsageError{"WordMaxRows", {"--max-rows", "ten"}, "'ten'"},
        UsageError{"EmptyMaxRows", {"--max-rows="}, "invalid value '' for '--max-rows <MAX_ROWS>'"},
        UsageError{"EmptyMaxRowsSeparate", {"--max-rows", ""}, "--max-rows"},
        UsageError{"OverflowMaxRows", {"--max-rows", "18446744073709551616"}, "--max-rows"},
        UsageError{"HexMaxRows", {"--max-rows", "0x10"}, "--max-rows"},
        UsageError{"UnknownOption", {"--verbose"}, "--verbose"},
        UsageError{"ShortFormOfLongOption", {"-u", "x"}, "-u"},
        UsageError{"MissingValue", {"--url"}, "--url"},
        UsageError{"ValueSwallowingAnOption", {"--api-key", "--help"}, "--api-key"},
        UsageError{"ValueSwallowingAJoinedOption", {"--url", "--max-rows=5"}, "--url"},
        UsageError{"ValueSwallowingShortHelp", {"--url", "-h"}, "--url"},
        UsageError{"ValueSwallowingUnknownOption", {"--protocol", "--fast"}, "--protocol"},
        UsageError{"PositionalArgument", {"extra"}, "extra"},
        UsageError{"OptionTwice", {"--protocol", "ws", "--protocol", "quic"}, "--protocol"},
        UsageError{"KeyTwice", {"--api-key=a", "--api-key=b"}, "--api-key"},
        UsageError{"UrlTwiceInPlainWords", {"--url", "a", "--url", "b"}, "--url given twice\n"},
        UsageError{"UnknownShortOptionInPlainWords", {"-u", "x"}, "unknown option -u\n"},
        UsageError{"KeyFileIsADevice", {"--api-key-file", "/dev/zero"}, "a character device"},
        UsageError{"KeyFileMissing", {"--api-key-file", "/nonexistent/key"}, "/nonexistent/key"},
        UsageError{"KeyFileMissingValue", {"--api-key-file"}, "--api-key-file"},
        UsageError{"KeyInFileAndOnCommandLine",
                   {"--api-key", "k", "--api-key-file", "/dev/null"},
                   "not both"},
        UsageError{"RecordToADirectory",
                   {"--record", "/"},
                   "--record: cannot append to '/': Is a directory\n"},
        UsageError{"RecordInAMissingFolder",
                   {"--record", "/nonexistent/day.jsonl.zst"},
                   "--record: cannot append to '/nonexistent/day.jsonl.zst': No such file or "
                   "directory\n"},
        UsageError{"RecordWithoutAFile", {"--record"}, "--record"},
        UsageError{"RecordWithReplay",
                   {"--record", "/tmp/x.jsonl", "--replay", "/dev/null"},
                   "--record cannot be used with --replay\n"},
        UsageError{"RecordWithPrint",
                   {"--print", "1", "--record", "/tmp/x.jsonl"},
                   "--record cannot be used with --print\n"},
        UsageError{"SpeedWithPrint",
                   {"--replay", "/dev/null", "--at", "14:00", "--print", "1", "--speed", "2"},
                   "--speed cannot be used with --print\n"},
        UsageError{"WaitWithReplay",
                   {"--replay", "/dev/null", "--at", "14:00", "--print", "1", "--wait", "2"},
                   "--wait cannot be used with --replay\n"},
        UsageError{"ReplayPrintWithoutAt",
                   {"--replay", "/dev/null", "--print", "1"},
                   "--replay with --print needs --at"},
        UsageError{"ReplayWithUrl",
                   {"--replay", "/dev/null", "--url", "ws://x"},
                   "--replay cannot be used with --url"},
        UsageError{"ReplayWithProtocol",
                   {"--protocol", "quic", "--replay", "/dev/null"},
                   "--replay cannot be used with --protocol"},
        UsageError{"ReplayWithQuicUrl",
                   {"--replay", "/dev/null", "--quic-url", "quic://h:1"},
                   "--replay cannot be used with --quic-url"},
        UsageError{"ReplayWithKey",
                   {"--replay", "/dev/null", "--api-key", "k"},
                   "--replay cannot be used with --api-key"},
        UsageError{"ReplayWithKeyFile",
                   {"--replay", "/dev/null", "--api-key-file", "/nonexistent/key"},
                   "--replay cannot be used with --api-key-file"},
        UsageError{"SpeedWithoutReplay", {"--speed", "2"}, "--speed needs --replay"},
        UsageError{
            "NegativeSpeed", {"--replay", "/dev/null", "--speed", "-1"}, "'-1' for '--speed"},
        UsageError{"WordSpeed", {"--replay", "/dev/null", "--speed", "fast"}, "'fast' for"},
        UsageError{"ExponentSpeed", {"--replay", "/dev/null", "--speed", "1e3"}, "'1e3' for"},
        UsageError{"DotSpeed", {"--replay", "/dev/null", "--speed", "."}, "'.' for"},
        UsageError{"AtWithoutReplay", {"--at", "14:00:00"}, "--at needs --replay and --print"},
        UsageError{"AtWithoutPrint",
                   {"--replay", "/dev/null", "--at", "14:00:00"},
                   "--at needs --replay and --print"},
        UsageError{"BadAt",
                   {"--replay", "/dev/null", "--print", "all", "--at", "noon"},
                   "'noon' for '--at <TIME>'"},
        UsageError{"ReplayMissing",
                   {"--replay", "/nonexistent/day.jsonl"},
                   "cannot open '/nonexistent/day.jsonl': No such file or directory"}),
    [](const testing::TestParamInfo<UsageError>& p) { return p.param.name; });

}  // namespace
