#include "app/args.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string_view>
#include <variant>
#include <vector>

#include "app/key_file.hpp"
#include "app/option_pairs.hpp"
#include "app/print_options.hpp"
#include "record/record_file.hpp"
#include "version.hpp"
#include "wire/protocol.hpp"

namespace tapewatch {

namespace {

// A reserved name, so that no API key ever leaves the machine for a third party
// unless the user points the program at a real service.
constexpr const char* kDefaultHost = "api.quillfern.example";

constexpr int kUsageErrorStatus = 2;

// The words after the program name, as the user meant them. CLI11 reads "--opt="
// (nothing after the "=") as a missing value although the user wrote an empty
// one; "--opt" "" says the same and CLI11 takes it as a value.
std::vector<std::string> command_words(int argc, const char* const* argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word.size() > 3 && word.starts_with("--") && word.find('=') == word.size() - 1) {
      words.emplace_back(word.substr(0, word.size() - 1));
      words.emplace_back();
    } else {
      words.emplace_back(word);
    }
  }
  return words;
}

bool looks_like_option(std::string_view word) {
  return word.starts_with("--") || word == "-h" || word == "-V";
}

// CLI11 takes whatever word follows an option as its value, so "--api-key --help"
// would quietly make "--help" the key. A value that starts like an option must be
// joined with "=" ("--api-key=--odd"); otherwise the value counts as missing.
void require_separate_values(const CLI::App& cli, const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--") return;
    const CLI::Option* option = cli.get_option_no_throw(words[i]);
    if (option == nullptr || option->get_items_expected_min() == 0) continue;
    if (i + 1 == words.size()) throw CLI::ValidationError(option->get_name() + " needs a value");
    if (looks_like_option(words[i + 1])) {
      throw CLI::ValidationError(option->get_name() +
                                 " needs a value; write one that starts with " + "\"-\" as " +
                                 option->get_name() + "=VALUE");
    }
    ++i;
  }
}

std::optional<ThemeChoice> parse_theme(const std::string& text) {
  if (text == "auto") return ThemeChoice::Auto;
  if (text == "dark") return ThemeChoice::Dark;
  if (text == "light") return ThemeChoice::Light;
  return std::nullopt;
}

// CLI11's words for a repeated option ("At Most 1 required but received 2") and
// for what it could not place ("The following arguments were not expected: x -u",
// backwards) say little; this finds the word at fault and says what is wrong with
// it. Empty when the error is another, or when no word fits it.
std::string plain_usage_error(const CLI::ParseError& error, const CLI::App& cli,
                              const std::vector<std::string>& words) {
  // By type: CLI11 names some errors after the app rather than their kind.
  const bool repeated = dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr;
  const bool extra = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr;
  if (!repeated && !extra) return {};
  std::vector<const CLI::Option*> seen;
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!options_ended && word == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended || !word.starts_with('-') || word == "-") {
      if (extra) return "unexpected argument '" + word + "'";
      continue;
    }
    const std::string name = word.substr(0, word.find('='));
    const CLI::Option* option = cli.get_option_no_throw(name);
    if (option == nullptr) {
      if (extra) return "unknown option " + name;
      continue;
    }
    if (option->get_items_expected_min() == 0) continue;  // a flag
    if (std::find(seen.begin(), seen.end(), option) != seen.end()) {
      if (repeated) return option->get_name() + " given twice";
    }
    seen.push_back(option);
    if (name.size() == word.size()) ++i;  // its value is the next word
  }
  return {};
}

std::string key_from_file(const std::string& path) {
  auto key = read_key_file(path);
  if (auto* error = std::get_if<KeyFileError>(&key)) {
    throw CLI::ValidationError("--api-key-file",
                               "cannot take the API key from '" + path + "': " + error->reason);
  }
  return std::get<std::string>(std::move(key));
}

// A recording that could not be written should stop the run before it starts:
// the file is opened (and created) here, as the recorder will open it.
void check_record_file(const std::string& path) {
  auto opened = record::open_for_append(path);
  if (auto* reason = std::get_if<std::string>(&opened)) {
    throw CLI::ValidationError("--record", "cannot append to '" + path + "': " + *reason);
  }
}

// A recording that cannot be opened is a mistake on the command line.
void require_readable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw CLI::ValidationError("--replay", "cannot open '" + path + "': " + std::strerror(errno));
  }
  ::close(fd);
}

// A replay has no feed to reach: the options that say how are mistakes beside it.
void check_replay_options(const CLI::App& cli, const Args& args) {
  if (!args.replay) {
    if (cli.get_option("--speed")->count() > 0)
      throw CLI::ValidationError("--speed needs --replay");
    return;
  }
  for (const char* name : {"--url", "--protocol", "--quic-url", "--api-key", "--api-key-file"}) {
    if (cli.get_option(name)->count() > 0) {
      throw CLI::ValidationError(std::string("--replay cannot be used with ") + name +
                                 ": a replay reads a recording, not the feed");
    }
  }
  require_readable(*args.replay);
}

}  // namespace

std::optional<double> parse_speed(const std::string& text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = std::string_view(text).substr(0, dot);
  const std::string_view fraction =
      dot == std::string::npos ? std::string_view() : std::string_view(text).substr(dot + 1);
  const auto all_digits = [](std::string_view part) {
    return std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.size() + fraction.size() == 0 || !all_digits(whole) || !all_digits(fraction))
    return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::size_t> parse_row_count(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

ArgsOrExit parse_args(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App cli{"Terminal UI for QuillFern market scanner", kProgramName};
  cli.set_version_flag("-V,--version", std::string(kProgramName) + " " + kVersion,
                       "Print version information and exit");
  // Every option takes exactly one value; giving one twice is a usage error.
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  Args args;
  args.url = std::string("wss://") + kDefaultHost + std::string(kFeedPath);
  args.protocol = "ws";
  args.quic_url = std::string("quic://") + kDefaultHost + ":4433";
  std::string max_rows_text = "50";
  std::string api_key;

  cli.add_option("--url", args.url, "WebSocket URL (quillfern-api or direct sievehub)")
      ->type_name("URL")
      ->capture_default_str();
  // Taken as text and checked below: CLI11's own unsigned conversion accepts "-5",
  // an empty value, hexadecimal and octal forms, and clamps overflow.
  cli.add_option("--max-rows", max_rows_text)->type_name("MAX_ROWS")->capture_default_str();
  cli.add_option("--protocol", args.protocol, R"(Transport protocol: "ws" or "quic")")
      ->type_name("PROTOCOL")
      ->capture_default_str();
  cli.add_option("--quic-url", args.quic_url, "QUIC endpoint URL")
      ->type_name("QUIC_URL")
      ->capture_default_str();
  CLI::Option* key_option =
      cli.add_option("--api-key", api_key, "API key for quillfern-api authentication")
          ->type_name("API_KEY");
  // A key on the command line shows in every local user's process list; a file
  // readable only by its owner does not.
  std::string key_file;
  CLI::Option* key_file_option =
      cli.add_option("--api-key-file", key_file,
                     "File whose first line is the API key, kept out of the process list")
          ->type_name("PATH");

  std::string theme_text = "auto";
  CLI::Option* theme_option =
      cli.add_option(
             "--theme", theme_text,
             R"(Colours for the terminal's background: "auto" (ask the terminal), "dark" or "light")")
          ->type_name("THEME")
          ->capture_default_str();
  PrintOptions print_options;
  add_print_options(cli, print_options);

  std::string record_path;
  CLI::Option* record_option =
      cli.add_option("--record", record_path,
                     "Append every message of the feed to FILE as JSON Lines, "
                     "zstd-compressed when FILE ends in .zst")
          ->type_name("FILE");
  std::string replay_path;
  CLI::Option* replay_option =
      cli.add_option("--replay", replay_path,
                     "Play a recording (JSON Lines, .zst for zstd) instead of the live feed")
          ->type_name("FILE");
  std::string at_text;
  CLI::Option* at_option =
      cli.add_option("--at", at_text,
                     "With --replay and --print: the view as it stood at TIME (14:30:05 on the "
                     "recording's first day, local time, or ISO 8601 with a zone)")
          ->type_name("TIME");
  std::string speed_text = "1";
  cli.add_option("--speed", speed_text,
                 "Replay speed: 2 is twice as fast, 0.5 half, 0 as fast as it goes")
      ->type_name("X")
      ->capture_default_str();

  const std::vector<std::string> words = command_words(argc, argv);
  try {
    require_separate_values(cli, words);
    std::vector<std::string> backwards(words.rbegin(), words.rend());  // CLI11 takes from the back
    cli.parse(backwards);
    check_option_pairs(cli);
    const std::optional<std::size_t> max_rows = parse_row_count(max_rows_text);
    if (!max_rows) {
      throw CLI::ValidationError("invalid value '" + max_rows_text +
                                 "' for '--max-rows <MAX_ROWS>': expected a non-negative "
                                 "decimal integer no larger than " +
                                 std::to_string(SIZE_MAX));
    }
    args.max_rows = *max_rows;
    const std::optional<ThemeChoice> theme = parse_theme(theme_text);
    if (!theme) {
      throw CLI::ValidationError("invalid value '" + theme_text +
                                 "' for '--theme <THEME>': expected auto, dark or light");
    }
    args.theme = *theme;
    if (replay_option->count() > 0) args.replay = replay_path;
    const std::optional<double> speed = parse_speed(speed_text);
    if (!speed) {
      throw CLI::ValidationError("invalid value '" + speed_text +
                                 "' for '--speed <X>': expected a decimal number such as 2 or "
                                 "0.5, or 0 for as fast as it goes");
    }
    args.speed = *speed;
    check_replay_options(cli, args);
    args.print = read_print_options(print_options, theme_option->count() > 0);
    if (at_option->count() > 0) {
      if (!args.replay || !args.print)
        throw CLI::ValidationError("--at needs --replay and --print");
      args.at = parse_replay_at(at_text);
      if (!args.at) {
        throw CLI::ValidationError("invalid value '" + at_text +
                                   "' for '--at <TIME>': expected a time of day such as 14:30:05 "
                                   "or an ISO 8601 time with a zone such as "
                                   "2026-12-17T14:30:05Z");
      }
    }
    if (key_file_option->count() > 0) {
      if (key_option->count() > 0) {
        throw CLI::ValidationError("--api-key-file",
                                   "give the API key either in a file or with --api-key, not both");
      }
      args.api_key = key_from_file(key_file);
    }
    if (record_option->count() > 0) {
      check_record_file(record_path);
      args.record = record_path;
    }
  } catch (const CLI::ParseError& e) {
    // CLI11 prints help and version on `out` with code 0, and errors on `err` with
    // its own codes (100 and up); every error is a usage error to the shell.
    const std::string plain = plain_usage_error(e, cli, words);
    const int code = plain.empty() ? cli.exit(e, out, err)
                                   : cli.exit(CLI::ParseError(plain, e.get_exit_code()), out, err);
    return ArgsOrExit{std::nullopt, code == 0 ? 0 : kUsageErrorStatus};
  }
  if (key_option->count() > 0) args.api_key = api_key;
  return ArgsOrExit{std::move(args), 0};
}

}  // namespace tapewatch
