/*
 * Settles the theme, asking the terminal when the choice is auto. Both questions go out in one
 * write, and events are then read until the device attributes arrive, time runs out or reading
 * fails.
 */
#include "app/theme_query.hpp"

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace tapewatch {

namespace {

// OSC 11 with "?" asks for the background colour; CSI c for the device attributes.
constexpr std::string_view kQuestions = "\x1b]11;?\x1b\\\x1b[c";

}  // namespace

std::error_code choose_theme(ThemeChoice choice, term::Terminal& terminal,
                             term::EventReader& events, ui::Theme& theme,
                             std::chrono::milliseconds wait) {
  // Set before anything can fail, so auto falls back to dark.
  theme = choice == ThemeChoice::Light ? ui::Theme::Light : ui::Theme::Dark;
  if (choice != ThemeChoice::Auto) return {};
  if (auto error = terminal.write(kQuestions)) return error;

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  std::vector<term::Event> typed;
  std::error_code error;
  while (!error) {
    // Rounded up, so 0.4 ms left waits 1 ms instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    const std::optional<term::Event> event = events.next(left, error);
    if (!event) continue;
    if (const auto* colour = std::get_if<term::BackgroundColorEvent>(&*event)) {
      // No break here: the attributes answer is still due and should be consumed in this loop.
      theme = ui::theme_for_background(colour->r, colour->g, colour->b);
    } else if (std::holds_alternative<term::DeviceAttributesEvent>(*event)) {
      break;
    } else {
      typed.push_back(*event);
    }
  }
  // Done after the loop, as next() could otherwise return the same keys again.
  events.put_back(typed);
  return error;
}

}  // namespace tapewatch
