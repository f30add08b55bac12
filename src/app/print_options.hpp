#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "print/print_request.hpp"

namespace tapewatch {

// The options of a print run, as the parser fills them in.
struct PrintOptions {
  std::string view;
  std::string format = "table";
  std::string search;
  std::string wait = "10";
  CLI::Option* print = nullptr;
  CLI::Option* format_option = nullptr;
  CLI::Option* search_option = nullptr;
  CLI::Option* wait_option = nullptr;
};

// Adds --print, --format, --search and --wait to `cli`, filling in `options`.
void add_print_options(CLI::App& cli, PrintOptions& options);

// The print run the options ask for, or none without --print; throws
// CLI::ValidationError for a value that is wrong or an option that needs
// --print, or that a print run cannot take (`theme` given).
std::optional<PrintRequest> read_print_options(const PrintOptions& options, bool theme_given);

}  // namespace tapewatch
