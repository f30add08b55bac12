#include "app/option_pairs.hpp"

#include <array>
#include <string>
#include <utility>

namespace tapewatch {

namespace {

using Pair = std::pair<const char*, const char*>;

// Each pair cannot be used together. The feed's own options beside --replay, and
// --theme beside --print, are checked where those options are read.
constexpr std::array<Pair, 9> kExclusive{{
    {"--record", "--replay"},
    {"--record", "--print"},
    {"--record", "--speed"},
    {"--record", "--at"},
    {"--record", "--wait"},
    {"--speed", "--print"},
    {"--wait", "--replay"},
    {"--format", "--record"},
    {"--search", "--record"},
}};

bool given(const CLI::App& cli, const char* name) { return cli.get_option(name)->count() > 0; }

}  // namespace

void check_option_pairs(const CLI::App& cli) {
  for (const auto& [first, second] : kExclusive) {
    if (given(cli, first) && given(cli, second)) {
      throw CLI::ValidationError(std::string(first) + " cannot be used with " + second);
    }
  }
  if (given(cli, "--replay") && given(cli, "--print") && !given(cli, "--at")) {
    throw CLI::ValidationError("--replay with --print needs --at: the time of the view to print");
  }
}

}  // namespace tapewatch
