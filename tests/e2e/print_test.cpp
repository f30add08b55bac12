// The real binary with --print against the simulator and a scripted server: the
// printed view holds the rows the service sent, in the view's order, read back by
// Python's own CSV and JSON readers; the table reads as the screen draws it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "feed/encode.hpp"
#include "feed/message.hpp"
#include "print/printed_view.hpp"
#include "scanner-sim/simulator.hpp"
#include "state/apply.hpp"
#include "state/tabs.hpp"
#include "support/run_to_end.hpp"
#include "support/scripted_ws_server.hpp"
#include "support/table_rows.hpp"
#include "support/ws_test_client.hpp"
#include "term/buffer.hpp"
#include "ui/screen.hpp"

namespace tapewatch {
namespace {

using test::FinishedRun;

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    if (word != "│") words.push_back(word);
  }
  return words;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// No byte that could act on a terminal: no control character but the line ends,
// no C1 control and no format character (as UTF-8: C2 80-9F, E2 80 8E-8F/AA-AE...).
void expect_nothing_for_a_terminal(const std::string& out) {
  for (const char c : out) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE(byte < 0x20 && c != '\n' && c != '\r') << "control byte " << int{byte};
    EXPECT_NE(byte, 0x7F);
  }
  for (const char* raw : {"\u200f", "\u202e", "\u2028", "\u0085"}) {
    EXPECT_EQ(out.find(raw), std::string::npos) << "a raw format or C1 character";
  }
}

class PrintRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tapewatch-print-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    for (const char* file : {"/expected.json", "/printed"}) std::remove((dir_ + file).c_str());
    rmdir(dir_.c_str());
  }

  static FinishedRun print(const std::string& binary, const std::vector<std::string>& args) {
    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    return test::run_to_end(std::move(words));
  }

  // What Python's reader of `format` finds in `printed` that differs from
  // `expected`; empty when it reads back exactly.
  std::string read_back_differences(const std::string& format, const WsMessage& expected,
                                    const std::string& printed) {
    std::ofstream(dir_ + "/expected.json") << encode_ws_message(expected);
    std::ofstream(dir_ + "/printed", std::ios::binary) << printed;
    const FinishedRun check = test::run_to_end({"/usr/bin/python3", PRINT_CHECK_SCRIPT, format,
                                                dir_ + "/expected.json", dir_ + "/printed"});
    return check.status == 0 ? "" : "read back: " + check.out + check.err;
  }

  std::string dir_;
};

struct Case {
  const char* transport;  // "wss" or "quic"
  std::vector<std::string> options;
  std::size_t tab;
  std::string search;
  std::size_t max_rows;
  const char* format;
};

class PrintFromTheSimulator : public PrintRun {
 protected:
  // One market that stands still: no update and no new after-hours list while a
  // test runs, so that every client gets the same rows.
  static sim::SimOptions still_market() {
    sim::SimOptions options;
    options.symbols = 120;
    options.update_interval = std::chrono::hours(1);
    options.afterhours_interval = kAfterHoursBeat;
    options.ping_interval = std::chrono::hours(1);
    options.tls = sim::TlsFiles{E2E_PKI_DIR "/server.pem", E2E_PKI_DIR "/server.key"};
    options.quic.port = 0;
    return options;
  }

  static constexpr std::chrono::milliseconds kAfterHoursBeat{1500};

  std::string differences(const Case& c, const sim::Simulator& simulator);
  std::string view_differences(const Case& c, const App& app, const std::string& out);
};

// One case: the printed view against the rows a client of our own got alongside.
// Empty when they agree, else what differs.
std::string PrintFromTheSimulator::differences(const Case& c, const sim::Simulator& simulator) {
  test::WsTestClient reference;
  std::ostringstream roots;
  roots << std::ifstream(E2E_PKI_DIR "/roots.pem").rdbuf();
  if (!reference.connect(simulator.port(), "/api/ws/scanner", test::ClientTls{roots.str()})
           .upgraded) {
    return "no reference";
  }
  std::vector<std::string> args = c.options;
  if (std::string(c.transport) == "quic") {
    args.insert(args.end(), {"--protocol", "quic", "--quic-url", simulator.quic_url()});
  } else {
    args.insert(args.end(), {"--url", simulator.url()});
  }
  const auto started = std::chrono::steady_clock::now();
  const FinishedRun run = print(TAPEWATCH_E2E_CA_BINARY, args);
  // Lists the reference got while the run lasted, and one more for a beat late.
  const auto lasted = std::chrono::steady_clock::now() - started;
  const auto lists_while_running = static_cast<std::size_t>(lasted / kAfterHoursBeat) + 2;
  if (run.status != 0 || !run.err.empty()) return "status " + std::to_string(run.status) + run.err;
  expect_nothing_for_a_terminal(run.out);

  App app{c.max_rows};
  app.tab = c.tab;
  app.search = c.search;
  auto apply_next = [&]() -> std::string {
    const test::Received got = reference.read();
    if (got.kind != test::Received::Kind::text) return "reference: " + got.error;
    auto decoded = decode_ws_message(got.payload);
    if (!std::holds_alternative<WsMessage>(decoded)) return "reference: no feed message";
    apply_message(app, std::move(std::get<WsMessage>(decoded)));
    return "";
  };
  if (std::string problem = apply_next(); !problem.empty()) return problem;  // the snapshot
  if (c.tab != kAfterHoursTab) return view_differences(c, app, run.out);
  // The after-hours list moves every 1.5 s, and each connection gets it on its
  // own beat: the run printed one of the lists the reference got while the run
  // lasted, whichever it was.
  std::string problem = "no after-hours list";
  for (std::size_t seen = 0; seen < lists_while_running; ++seen) {
    if (std::string failed = apply_next(); !failed.empty()) return failed;
    problem = view_differences(c, app, run.out);
    if (problem.empty()) break;
  }
  return problem;
}

// The printed view against the view of `app`: empty when they agree.
std::string PrintFromTheSimulator::view_differences(const Case& c, const App& app,
                                                    const std::string& out) {
  PrintedView view;  // the rows the screen's views hold
  view.after_hours = c.tab == kAfterHoursTab;
  if (view.after_hours) {
    for (const AhRow* row : after_hours_rows(app)) view.ah_rows.push_back(*row);
  } else {
    view.rows = test::get_rows(app);
  }
  const std::size_t count = view.after_hours ? view.ah_rows.size() : view.rows.size();
  if ((count == 0) != (c.search == "no such row")) return "unexpected row count";
  if (std::string(c.format) != "table") {
    return view.after_hours ? read_back_differences(c.format, AfterHoursGainers{view.ah_rows}, out)
                            : read_back_differences(c.format, Snapshot{view.rows}, out);
  }
  // The screen, tall enough for every row of the view on one page: its header and
  // rows hold the same texts as the printed lines.
  term::Buffer screen(200, static_cast<std::uint16_t>(12 + count));
  ui::draw_screen(screen, app);
  const std::vector<std::string> printed = lines_of(out);
  if (printed.size() != count + 1) return "printed " + std::to_string(printed.size()) + " lines";
  for (std::size_t i = 0; i <= count; ++i) {
    const std::string drawn = screen.row_text(static_cast<std::uint16_t>(9 + i));
    if (words_of(printed[i]) != words_of(drawn)) return "line " + printed[i] + " drawn " + drawn;
  }
  return "";
}

TEST_F(PrintFromTheSimulator, EachFormatHoldsTheViewsRows) {
  sim::Simulator simulator(still_market());
  const std::vector<Case> cases{
      {"wss", {"--print", "2"}, 1, "", 50, "table"},
      {"wss", {"--print", "ALL", "--max-rows", "500", "--format", "csv"}, 7, "", 500, "csv"},
      {"quic", {"--print", "gainers", "--format", "json"}, 1, "", 50, "json"},
      {"quic", {"--print", "8", "--search", "a", "--format", "csv"}, 7, "a", 50, "csv"},
      {"wss", {"--print", "losers", "--search", "a", "--format", "table"}, 2, "a", 50, "table"},
      {"wss", {"--print", "9", "--format", "csv"}, kAfterHoursTab, "", 50, "csv"},
      {"quic", {"--print", "Ah", "--format", "json"}, kAfterHoursTab, "", 50, "json"},
      {"wss", {"--print", "ah"}, kAfterHoursTab, "", 50, "table"},
      {"wss",
       {"--print", "volume", "--search", "no such row", "--format", "json"},
       0,
       "no such row",
       50,
       "json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.transport) + " " + c.options[1] + " " + c.format);
    EXPECT_EQ(differences(c, simulator), "");
  }
}

// Texts that would break a CSV record, run as a formula or act on a terminal, and
// numbers at the edges of their forms.
TEST_F(PrintRun, HostileRowsComeOutSafeAndExact) {
  const std::string hostile_rows =
      R"({"sym":"=HACK","name":"A, \"quoted\"\nname\u001b[31m\u200f","last":0.1,"chg":-0.0,)"
      R"("vol":9007199254740993,"rvol":5e-324,"float":-1,"gap":1e21,"hod":1.7976931348623157e308,)"
      R"("hodc":4294967295,"dvol":123456789.125,"mcap":null,"sector":"+1\u0085","tc":0,"vpm":-5},)"
      R"({"sym":"Q\u202eRST","name":"@home","last":2.5,"vol":1,"hod":2.5,"hodc":0,"dvol":2.5,)"
      R"("tc":1,"vpm":1})";
  const std::string hostile_gainers =
      R"({"sym":"-AH","name":"\tTab, \"co\"","last":1.25,"prev":1,"chg":25,"vol":3,"dvol":3.75})";
  test::ScriptedWsServer server({
      {test::WsStep::Text, R"({"type":"snapshot","symbols":[)" + hostile_rows + "]}"},
      {test::WsStep::Text, R"({"type":"afterhours","symbols":[)" + hostile_gainers + "]}"},
  });
  App app{50};
  app.tab = 7;  // all, by symbol
  apply_message(app, std::get<WsMessage>(decode_ws_message(R"({"type":"snapshot","symbols":[)" +
                                                           hostile_rows + "]}")));
  app.ah_rows = std::get<AfterHoursGainers>(
                    std::get<WsMessage>(decode_ws_message(R"({"type":"afterhours","symbols":[)" +
                                                          hostile_gainers + "]}")))
                    .symbols;
  const std::vector<SymbolRow> rows = test::get_rows(app);
  ASSERT_EQ(rows.size(), 2U);
  for (const char* format : {"csv", "json", "table"}) {
    SCOPED_TRACE(format);
    const FinishedRun run =
        print(TAPEWATCH_BINARY, {"--print", "all", "--format", format, "--url", server.url()});
    ASSERT_EQ(run.status, 0) << run.err;
    expect_nothing_for_a_terminal(run.out);
    if (std::string(format) == "table") {
      EXPECT_NE(run.out.find("=HACK"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("Q\uFFFDRST"), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(read_back_differences(format, Snapshot{rows}, run.out), "");
    }
    const FinishedRun ah =
        print(TAPEWATCH_BINARY, {"--print", "9", "--format", format, "--url", server.url()});
    ASSERT_EQ(ah.status, 0) << ah.err;
    expect_nothing_for_a_terminal(ah.out);
    if (std::string(format) != "table") {
      EXPECT_EQ(read_back_differences(format, AfterHoursGainers{app.ah_rows}, ah.out), "");
    }
  }
}

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

TEST_F(PrintRun, NoDataWithinTheWaitSaysWhatHappenedLast) {
  const std::string refused = "ws://127.0.0.1:" + std::to_string(closed_port()) + "/api/ws/scanner";
  test::ScriptedWsServer silent({{test::WsStep::Ping, "still here"}});
  struct {
    std::vector<std::string> args;
    std::string report;  // what stderr must say, the URL aside
  } const cases[]{
      {{"--url", refused, "--print", "1", "--wait", "1", "--api-key", "sekrit-key"},
       "no snapshot from " + refused + "?api_key=… within 1 s: connection refused\n"},
      {{"--url", refused, "--print", "ah", "--wait", "0.5"},
       "no after-hours list from " + refused + " within 0.5 s: connection refused\n"},
      {{"--url", silent.url(), "--print", "2", "--wait", "1"},
       "no snapshot from " + silent.url() + " within 1 s: connected, but none came\n"},
  };
  for (const auto& c : cases) {
    const FinishedRun run = print(TAPEWATCH_BINARY, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tapewatch: " + c.report);
    EXPECT_EQ(run.err.find("sekrit"), std::string::npos);
  }
}

TEST_F(PrintRun, AReaderThatGoesAwayEndsItQuietly) {
  sim::SimOptions options;
  options.symbols = 5000;
  sim::Simulator simulator(options);
  const std::vector<std::string> words{TAPEWATCH_BINARY, "--url",    simulator.url(),
                                       "--print",        "all",      "--max-rows",
                                       "100000",         "--format", "csv"};
  const FinishedRun gone = test::run_to_end(words, {test::OutputTo::closed_pipe, ""});
  EXPECT_EQ(gone.status, 0);
  EXPECT_EQ(gone.err, "");
  // A write that fails for another reason is a failure, and says so.
  const FinishedRun full = test::run_to_end(words, {test::OutputTo::file, "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "tapewatch: cannot write the view: No space left on device\n");
}

TEST_F(PrintRun, UsageErrorsExitTwoBeforeAnyConnection) {
  test::ScriptedWsServer server({{test::WsStep::Text, R"({"type":"snapshot","symbols":[]})"}});
  const std::vector<std::vector<std::string>> cases{
      {"--print", "10"},
      {"--print", "gainer"},
      {"--print", "0"},
      {"--print", "1", "--format", "xml"},
      {"--print", "1", "--wait", "0"},
      {"--print", "1", "--wait", "-1"},
      {"--print", "1", "--wait", "1e3"},
      {"--print", "1", "--wait", "soon"},
      {"--print", "1", "--theme", "dark"},
      {"--format", "csv"},
      {"--search", "AB"},
      {"--wait", "5"},
      {"--print"},
  };
  for (std::vector<std::string> args : cases) {
    args.insert(args.end(), {"--url", server.url()});
    const FinishedRun run = print(TAPEWATCH_BINARY, args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Run with --help for more information."), std::string::npos) << run.err;
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tapewatch
