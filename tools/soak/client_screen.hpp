#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/child_process.hpp"
#include "support/vt.hpp"

namespace tapewatch::soak {

// A tapewatch in a pseudo-terminal, with the screen it shows kept up to date from
// what it writes. Bytes count only once their frame is whole (each frame ends
// with the end of a synchronized update), so a half-written frame is never read.
class ClientOnScreen {
 public:
  ClientOnScreen(std::string name, std::vector<std::string> args, std::uint16_t columns,
                 std::uint16_t rows);
  ~ClientOnScreen();
  ClientOnScreen(const ClientOnScreen&) = delete;
  ClientOnScreen& operator=(const ClientOnScreen&) = delete;

  const std::string& name() const { return name_; }
  pid_t pid() const { return child_.pid; }
  bool started() const { return child_.pid > 0; }
  int terminal_fd() const { return ended_ ? -1 : child_.master; }  // -1: poll skips it

  // Reads what the client has written, without waiting; false once it has gone.
  bool take_output();
  // Whole frames drawn so far.
  std::uint64_t frames() const { return frames_; }

  bool connected() const;
  // The HOD count on the marker row, when the screen shows that row.
  std::optional<std::uint32_t> marker() const;
  std::string screen_text() const;

  // How the process ended ("exit status 1", "signal 11"), reaping it; empty while it runs.
  std::string how_it_ended();

  void type(const std::string& keys) const;
  // Quits with q and waits for the client to end (killing it after a while).
  void quit();

 private:
  std::string name_;
  bench::PtyChild child_;
  test::MiniTerminal terminal_;
  std::string pending_;  // bytes of the frame being written
  std::uint64_t frames_ = 0;
  bool ended_ = false;
};

// Waits up to `wait` for any of the clients to write, then lets each take its output.
void take_output(std::span<ClientOnScreen* const> clients, std::chrono::milliseconds wait);

}  // namespace tapewatch::soak
