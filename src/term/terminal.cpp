/*
 * Puts the terminal into raw mode and the alternate screen, undoes both, and moves bytes over the
 * input and output descriptors. Entering leaves a trace, the saved settings and a flag for the
 * screen, and the way back consults it to learn what there is to undo. Input takes two calls, a
 * wait and then a read; both, like the write, start again when a signal interrupts them.
 */
#include "term/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tapewatch::term {

namespace {

// Call it straight after the failing call, before anything else can overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::error_code Terminal::enter_raw_mode() {
  // Both ends must be the terminal: keys come from one, frames go to the other.
  // A hung-up terminal is still one (EIO), not a file or a pipe.
  if (!isatty(out_)) return {errno == EIO ? EIO : ENOTTY, std::system_category()};
  termios settings{};
  if (tcgetattr(in_, &settings) != 0) return last_error();
  // Kept before the switch, so restore_best_effort has settings to put back even if the switch
  // reports a failure.
  saved_ = settings;
  cfmakeraw(&settings);
  if (tcsetattr(in_, TCSAFLUSH, &settings) != 0) return last_error();
  return {};
}

std::error_code Terminal::leave_raw_mode() {
  if (!saved_) return {};
  // TCSAFLUSH discards input that arrived but was not read, such as late mouse reports.
  if (tcsetattr(in_, TCSAFLUSH, &*saved_) != 0) return last_error();
  saved_.reset();
  return {};
}

std::error_code Terminal::enter_screen() {
  // Set before the write: a sequence that went out only in part still has to be undone.
  screen_entered_ = true;
  return write(kEnterScreen);
}

std::error_code Terminal::leave_screen() {
  screen_entered_ = false;
  return write(kLeaveScreen);
}

std::error_code Terminal::show_cursor() { return write(kShowCursor); }

std::optional<StepFailure> Terminal::start() {
  if (auto e = enter_raw_mode()) return StepFailure{"entering raw mode", e};
  if (auto e = enter_screen()) return StepFailure{"entering the alternate screen", e};
  return std::nullopt;
}

std::optional<StepFailure> Terminal::give_back() {
  if (auto e = leave_screen()) return StepFailure{"leaving the alternate screen", e};
  if (auto e = show_cursor()) return StepFailure{"showing the cursor", e};
  if (auto e = leave_raw_mode()) return StepFailure{"leaving raw mode", e};
  return std::nullopt;
}

// After a give_back that succeeded, saved_ is empty and this does nothing.
void Terminal::restore_best_effort() {
  if (!saved_) return;  // raw mode never entered: nothing was changed
  if (screen_entered_) (void)leave_screen();
  (void)show_cursor();
  (void)leave_raw_mode();
}

std::optional<Size> Terminal::size() const {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return Size{ws.ws_col, ws.ws_row};
}

// `ready` is set only on success; an error leaves the caller's value alone. An interrupted poll
// starts over with the full timeout.
std::error_code Terminal::wait_input(std::chrono::milliseconds timeout, bool& ready) {
  pollfd fd{in_, POLLIN, 0};
  int n = 0;
  do {
    n = poll(&fd, 1, static_cast<int>(timeout.count()));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return last_error();
  // A closed descriptor is not a hang-up.
  if (n > 0 && (fd.revents & POLLNVAL) != 0)
    return std::make_error_code(std::errc::bad_file_descriptor);
  if (n > 0 && (fd.revents & POLLERR) != 0) return std::make_error_code(std::errc::io_error);
  // POLLHUP alone still lets the read below report the end of input.
  ready = n > 0;
  return {};
}

std::error_code Terminal::read_input(std::string& bytes) {
  std::array<char, kReadBytes> buf;
  ssize_t n = 0;
  do {
    n = ::read(in_, buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return last_error();
  if (n == 0) return std::make_error_code(std::errc::io_error);
  // Replaces the old content. The bytes may end in the middle of an escape sequence or a UTF-8
  // character.
  bytes.assign(buf.data(), static_cast<std::size_t>(n));
  return {};
}

std::error_code Terminal::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // The kernel may take only part: if 6 of 10 bytes went out, the next round sends the last 4.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace tapewatch::term
