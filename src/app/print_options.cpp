/*
 * Registers the options of a print run with the command-line parser, then turns what was parsed
 * into a checked request. The two steps share one PrintOptions: the parser writes raw text into
 * it, and the option pointers kept there later tell whether the user gave each option. It must
 * therefore outlive parsing, and reading makes sense only after registration and parsing. Wrong
 * values and wrong combinations both leave as CLI::ValidationError.
 */
#include "app/print_options.hpp"

#include <string_view>

namespace tapewatch {

namespace {

// `last_joint` goes only before the final name: a, b and c with " or " give "a, b or c", while a
// single name gets no joint.
template <typename Names>
std::string listed(const Names& names, std::string_view last_joint) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? last_joint : ", ";
    text += names[i];
  }
  return text;
}

CLI::ValidationError invalid(const std::string& value, std::string_view option,
                             const std::string& expected) {
  return CLI::ValidationError("invalid value '" + value + "' for '" + std::string(option) +
                              "': expected " + expected);
}

}  // namespace

void add_print_options(CLI::App& cli, PrintOptions& options) {
  options.print =
      cli.add_option("--print", options.view,
                     "Print one view once and exit: 1 to 9, or " + listed(kViewNames, " or "))
          ->type_name("VIEW");
  // capture_default_str takes the text the member holds at this call, so defaults must be in
  // `options` before registration.
  options.format_option =
      cli.add_option("--format", options.format,
                     "With --print: \"table\" (aligned text), \"csv\" or \"json\"")
          ->type_name("FORMAT")
          ->capture_default_str();
  options.search_option =
      cli.add_option("--search", options.search, "With --print: only the rows a search shows")
          ->type_name("TEXT");
  options.wait_option =
      cli.add_option("--wait", options.wait,
                     "With --print: seconds to wait for the view's data before giving up")
          ->type_name("SECONDS")
          ->capture_default_str();
}

std::optional<PrintRequest> read_print_options(const PrintOptions& options, bool theme_given) {
  // Counts are tested, not values, because format and wait hold default text even when not given.
  if (options.print->count() == 0) {
    for (const CLI::Option* option :
         {options.format_option, options.search_option, options.wait_option}) {
      if (option->count() > 0) {
        throw CLI::ValidationError(option->get_name() + " goes only with --print");
      }
    }
    return std::nullopt;
  }
  if (theme_given) {
    throw CLI::ValidationError("--theme does not go with --print: a printed view has no colours");
  }
  PrintRequest request;
  const std::optional<std::size_t> tab = parse_view(options.view);
  if (!tab) {
    throw invalid(options.view, "--print <VIEW>", "1 to 9, or " + listed(kViewNames, " or "));
  }
  request.tab = *tab;
  const std::optional<PrintFormat> format = parse_print_format(options.format);
  if (!format) throw invalid(options.format, "--format <FORMAT>", listed(kFormatNames, " or "));
  request.format = *format;
  const std::optional<double> wait = parse_wait_seconds(options.wait);
  if (!wait) {
    // The cast keeps decimals out of the message; std::to_string writes six for a double.
    throw invalid(options.wait, "--wait <SECONDS>",
                  "a positive number of seconds, at most " +
                      std::to_string(static_cast<long>(kMaxWaitSeconds)));
  }
  request.wait = std::chrono::duration<double>(*wait);
  request.search = options.search;
  return request;
}

}  // namespace tapewatch
