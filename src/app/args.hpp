#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/replay_at.hpp"

#include "print/print_request.hpp"

namespace tapewatch {

// Which colours to draw with: asked of the terminal (auto), or forced.
enum class ThemeChoice : std::uint8_t { Auto, Dark, Light };

// The settings of one run, read once from the command line.
struct Args {
  std::string url;
  std::size_t max_rows = 0;
  std::string protocol;
  std::string quic_url;
  std::optional<std::string> api_key;
  ThemeChoice theme = ThemeChoice::Auto;
  std::optional<std::string> replay = std::nullopt;  // a recording to play instead of the feed
  double speed = 1;                                  // of the replay; 0: as fast as it goes
  std::optional<ReplayAt> at = std::nullopt;  // with --replay and --print: the moment printed
  // Set by --print: print that view once and exit instead of running the screen.
  std::optional<PrintRequest> print{};
  std::optional<std::string> record{};  // the file that --record appends the feed to

  bool operator==(const Args&) const = default;
};

// Either the settings, or the status the process must end with because the
// command line asked for help or the version (0) or was wrong (2). The parser has
// already written its text to `out` or `err` in that case.
struct ArgsOrExit {
  std::optional<Args> args;
  int exit_status = 0;
};

ArgsOrExit parse_args(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// A decimal "[+]digits" that fits size_t; nothing else (no "-", no spaces, no
// hexadecimal or octal forms, no clamping on overflow).
std::optional<std::size_t> parse_row_count(const std::string& text);

// "[digits][.digits]", at least one digit, 0 or more; nothing else (no sign, no
// exponent, no "inf").
std::optional<double> parse_speed(const std::string& text);

}  // namespace tapewatch
