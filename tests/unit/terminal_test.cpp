// The terminal's start-up and shutdown against a real pseudo-terminal: what the
// program writes arrives on the master side, its termios settings are read back
// from the slave side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "term/terminal.hpp"

namespace tapewatch::term {
namespace {

using namespace std::chrono_literals;

struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave_name = ptsname(master);
    slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Whatever the master can read within `wait`.
  std::string read_master(std::chrono::milliseconds wait) const {
    std::string out;
    pollfd fd{master, POLLIN, 0};
    std::array<char, 4096> buf;
    while (poll(&fd, 1, static_cast<int>(wait.count())) > 0) {
      const ssize_t n = ::read(master, buf.data(), buf.size());
      if (n <= 0) break;
      out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
  }

  bool slave_is_raw() const {
    termios now{};
    tcgetattr(slave, &now);
    return (now.c_lflag & (ICANON | ECHO)) == 0;
  }

  int master = -1;
  int slave = -1;
  std::string slave_name;
};

TEST(Terminal, StartEntersRawModeThenTheScreen) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  Terminal terminal(pty.slave, pty.slave);
  ASSERT_FALSE(terminal.start());
  EXPECT_TRUE(pty.slave_is_raw());
  EXPECT_EQ(pty.read_master(100ms), kEnterScreen);
}

TEST(Terminal, GiveBackSwitchesTheModesOffBeforeLeavingRawMode) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  Terminal terminal(pty.slave, pty.slave);
  ASSERT_FALSE(terminal.start());
  // A full pty holds the leaving sequences back: the write that sends them blocks
  // until the master reads, and raw mode must still be on while it does. The
  // kernel frees room in the background: full means a byte still does not fit
  // after a pause.
  const int filler = open(pty.slave_name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'x');
  for (const std::size_t size : {block.size(), std::size_t{1}}) {
    for (int quiet = 0; quiet < 10;) {
      if (::write(filler, block.data(), size) > 0) {
        quiet = 0;
      } else {
        ++quiet;
        std::this_thread::sleep_for(20ms);
      }
    }
  }
  close(filler);
  std::optional<StepFailure> failure;
  std::thread giving_back([&] { failure = terminal.give_back(); });
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(pty.slave_is_raw()) << "raw mode left while mouse reporting was still on";
  const std::string sent = pty.read_master(300ms);
  giving_back.join();
  EXPECT_FALSE(failure);
  const std::string tail = std::string(kLeaveScreen) + std::string(kShowCursor);
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  EXPECT_FALSE(pty.slave_is_raw());
}

}  // namespace
}  // namespace tapewatch::term
