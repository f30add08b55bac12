#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tapewatch::term {

// A step of starting or giving back the terminal that failed, with its error.
struct StepFailure {
  const char* step;
  std::error_code error;
};

struct Size {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// The terminal's own I/O: raw mode, the screen and mouse modes, the size, waiting
// for and reading input bytes, writing bytes. Knows nothing of cells or events.
// Failures come back as error codes for the caller to report.
class Terminal {
 public:
  Terminal(int input_fd, int output_fd) : in_(input_fd), out_(output_fd) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Raw mode (the settings before it are kept for leave_raw_mode).
  std::error_code enter_raw_mode();
  std::error_code leave_raw_mode();
  // The alternate screen, then mouse reporting, then bracketed paste, flushed.
  std::error_code enter_screen();
  // Bracketed paste off, the normal screen, mouse reporting off (the reverse
  // order), flushed.
  std::error_code leave_screen();
  std::error_code show_cursor();

  // Raw mode, then the alternate screen and the modes.
  std::optional<StepFailure> start();
  // The modes off and the normal screen, the cursor shown, and only then raw mode
  // left: a mouse report sent before the terminal heard "off" still reaches us, not
  // the shell. Stops at the first step that fails.
  std::optional<StepFailure> give_back();

  // Puts the terminal back as far as it goes, ignoring failures: for leaving after
  // an error, so the user's shell is usable and the report readable.
  void restore_best_effort();

  std::optional<Size> size() const;
  // True when input is waiting within `timeout` (0: only what is there now).
  std::error_code wait_input(std::chrono::milliseconds timeout, bool& ready);
  // The bytes waiting now (at least one after wait_input said so), at most
  // kReadBytes of them. End of input (a hung-up terminal) is an error.
  std::error_code read_input(std::string& bytes);
  static constexpr std::size_t kReadBytes = 4096;
  // All of `bytes`, in as few writes as the kernel allows (one, normally).
  std::error_code write(std::string_view bytes);

 private:
  int in_;
  int out_;
  std::optional<termios> saved_;
  bool screen_entered_ = false;
};

// True for the failure of a read or write on a terminal that has gone away (its
// window closed, its ssh connection dropped): the kernel fails both with EIO from
// then on, and read_input reports the end of input the same way. A hang-up, even
// when no SIGHUP ever comes.
inline bool hung_up(const std::error_code& error) { return error == std::errc::io_error; }

// The sequences of entering and leaving, in their order.
inline constexpr std::string_view kEnterScreen =
    "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h\x1b[?2004h";
inline constexpr std::string_view kLeaveScreen =
    "\x1b[?2004l\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";

}  // namespace tapewatch::term
