// The scanner-sim executable as scripts use it: the port on stdout, SIGTERM to stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "replay_recording.hpp"
#include "support/decoded.hpp"
#include "support/run_to_end.hpp"
#include "support/test_pki.hpp"
#include "support/ws_test_client.hpp"

// Runs the scanner-sim binary as a child process and checks what a calling script can see of it:
// its output and its exit status. Tests that read stdout while the process runs start it on a
// pipe, and must then close the stream and reap the child themselves. The others let it run to its
// end and compare the collected status, stdout and stderr. Arguments go to the child as a vector,
// so no shell quoting is involved.
extern char** environ;

namespace tapewatch::sim {
namespace {

// Starts scanner-sim with its stdout on a pipe that `out` reads.
pid_t start(std::vector<std::string> arguments, FILE*& out) {
  arguments.insert(arguments.begin(), SCANNER_SIM_BINARY);
  std::vector<char*> argv;
  // These pointers refer into the strings of `arguments`, so the vector must stay unchanged until
  // the spawn; posix_spawn finds the end of the list by the null entry.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipe_ends[2];
  EXPECT_EQ(pipe(pipe_ends), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  pid_t child = 0;
  EXPECT_EQ(posix_spawn(&child, SCANNER_SIM_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end: while it is open, a read from `out` never meets end
  // of file, and the loops that read until null would hang.
  close(pipe_ends[1]);
  out = fdopen(pipe_ends[0], "r");
  return child;
}

// Blocks until the child ends and reaps it. Death by a signal gives -1, so the status 0 expected
// after SIGTERM proves that the program caught the signal and exited by itself.
int wait_for_exit(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ScannerSimCli, PrintsItsPortServesAndStopsOnSigterm) {
  FILE* out = nullptr;
  const pid_t child = start({"--port", "0", "--symbols", "25", "--seed", "3"}, out);
  char line[128] = {};
  // This read blocks until the program has printed its line, so it is also the wait for startup;
  // the client below connects once, without retrying.
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line, "listening on 127.0.0.1:%u\n", &port), 1) << line;

  test::WsTestClient client;
  ASSERT_TRUE(client.connect(static_cast<std::uint16_t>(port), "/api/ws/scanner").upgraded);
  const auto message = test::decoded(client.read().payload);
  ASSERT_TRUE(message && std::holds_alternative<Snapshot>(*message));
  EXPECT_EQ(std::get<Snapshot>(*message).symbols.size(), 25U);

  kill(child, SIGTERM);
  EXPECT_EQ(wait_for_exit(child), 0);
  // The child is gone by now and its end of the pipe with it, so this read returns null at end of
  // file instead of blocking.
  EXPECT_EQ(fgets(line, sizeof line, out), nullptr) << "nothing more on stdout";
  fclose(out);
}

TEST(ScannerSimCli, HelpAndMistakesExitLikeOtherTools) {
  const std::vector<std::pair<std::vector<std::string>, int>> cases{
      {{"--help"}, 0},
      {{"--rate", "-1"}, 2},
      {{"--tls-cert", "/nonexistent.pem"}, 2},
      {{"--no-such-option"}, 2}};
  for (const auto& [arguments, expected] : cases) {
    FILE* out = nullptr;
    const pid_t child = start(arguments, out);
    char buffer[4096];
    // Drained before the wait, since a child whose output filled the pipe would block in its write
    // and never exit.
    while (fgets(buffer, sizeof buffer, out) != nullptr) {
    }
    fclose(out);
    EXPECT_EQ(wait_for_exit(child), expected) << arguments.front();
  }
}

using Finished = test::FinishedRun;

// Puts the program's path in front, as start does. The qualified call is needed: an unqualified
// one would find this function again and recurse.
Finished run_to_end(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), SCANNER_SIM_BINARY);
  return test::run_to_end(std::move(arguments));
}

// The synthetic market's options do not go with a replayed recording, nor the
// replay's with the synthetic market.
TEST(ScannerSimCli, ReplayMistakesAreUsageErrorsNamingBothOptions) {
  // A recording that exists, so that a refusal cannot come from a missing file; it is removed when
  // the test ends.
  const test::ReplayRecording recording("cli");
  const std::string& file = recording.path();
  struct Case {
    std::vector<std::string> arguments;
    std::string named;  // both in the message
    std::string also_named = "--replay";
  };
  // With --speed or --loop alone the message must name --replay, the option that is absent. For a
  // speed of -1 the second text is the bad value instead.
  const std::vector<Case> cases{{{"--replay", file, "--symbols", "5"}, "--symbols"},
                                {{"--seed", "3", "--replay", file}, "--seed"},
                                {{"--replay", file, "--rate", "0"}, "--rate"},
                                {{"--replay", file, "--flood-rows", "2"}, "--flood-rows"},
                                {{"--replay", file, "--flood-count", "2"}, "--flood-count"},
                                {{"--replay", file, "--marker-ms", "100"}, "--marker-ms"},
                                {{"--speed", "2"}, "--speed"},
                                {{"--loop"}, "--loop"},
                                {{"--replay", file, "--speed", "-1"}, "--speed", "-1"},
                                {{"--replay", "/nonexistent.jsonl"}, "/nonexistent.jsonl"}};
  for (const auto& [arguments, named, also_named] : cases) {
    const Finished run = run_to_end(arguments);
    EXPECT_EQ(run.status, 2) << named;
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(also_named), std::string::npos) << run.err;
  }
}

TEST(ScannerSimCli, HelpUsesTheInstalledName) {
  const Finished help = run_to_end({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(help.out.rfind("A local scanner service", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Usage: tapewatch-sim [OPTIONS]"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("scanner-sim"), std::string::npos) << help.out;
}

// A port that another socket holds: one plain sentence, exit status 1.
TEST(ScannerSimCli, APortInUseIsOnePlainSentence) {
  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(tcp, 1), 0);
  // bind does not write the chosen port back, so `address` still holds port 0 and the UDP socket
  // gets a free port of its own; getsockname then tells both.
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto port_of = [](int fd) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return std::to_string(ntohs(bound.sin_port));
  };
  const std::string tcp_port = port_of(tcp);
  const std::string udp_port = port_of(udp);
  test::TestPki pki;
  const test::CertFiles cert = pki.issue("server");

  // The second case gives --port 0, so that only the UDP port can collide.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--port", tcp_port},
       "tapewatch-sim: cannot listen on 127.0.0.1:" + tcp_port + ": Address already in use\n"},
      {{"--port", "0", "--tls-cert", cert.chain, "--tls-key", cert.key, "--quic-port", udp_port},
       "tapewatch-sim: cannot listen for QUIC on 127.0.0.1:" + udp_port +
           ": Address already in use\n"},
  };
  for (const auto& c : cases) {
    const Finished run = run_to_end(c.arguments);
    EXPECT_EQ(run.status, 1) << c.err;
    // The whole of stderr is compared, so an extra line fails too; the empty stdout shows that no
    // port was announced.
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  close(tcp);
  close(udp);
}

}  // namespace
}  // namespace tapewatch::sim
