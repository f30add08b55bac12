#pragma once

// Runs a program to its end with pipes for its standard output and error and
// nothing on its input: what it printed where, and how it exited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

extern char** environ;

namespace tapewatch::test {

struct FinishedRun {
  int status = -1;  // the exit status, or -1 when it did not exit by itself
  std::string out;
  std::string err;
};

// Where the program's standard output goes: a pipe the caller reads, a pipe
// whose reading end is closed before the program writes (a reader that went
// away), or a file opened for writing (/dev/full, say).
struct OutputTo {
  enum Kind { pipe, closed_pipe, file } kind = pipe;
  std::string path;
};

// `words` starts with the program's path.
inline FinishedRun run_to_end(std::vector<std::string> words, const OutputTo& output = {}) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  int err_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output.kind == OutputTo::file) {
    posix_spawn_file_actions_addopen(&actions, 1, output.path.c_str(), O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (output.kind != OutputTo::pipe) {  // nobody reads the program's output
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  EXPECT_EQ(spawned, 0) << words.front();
  FinishedRun run;
  // Both pipes at once, so that neither fills while the other is read.
  std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&run.out, &run.err};
  int open_count = out_pipe[0] >= 0 ? 2 : 1;
  while (open_count > 0 && poll(fds.data(), fds.size(), 10000) > 0) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (const pollfd& left : fds) {
    if (left.fd >= 0) close(left.fd);
  }
  int wstatus = 0;
  if (spawned == 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
    run.status = WEXITSTATUS(wstatus);
  }
  return run;
}

}  // namespace tapewatch::test
