/*
 * Builds the help box's text from constant tables and hands it to the shared popup code for
 * placing and drawing. help_lines puts the keys of the two modes side by side, adds the replay
 * keys on request, then lists the views with labels taken from TABS. The columns line up through
 * fixed widths counted from the longest entries, so a longer key, meaning or label needs its
 * constant raised too. The tables only describe the keys; changing one here changes no key's
 * effect.
 */
#include "ui/help.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "state/tabs.hpp"
#include "term/width.hpp"
#include "ui/popup.hpp"

namespace tapewatch::ui {

namespace {

using namespace term::colors;
using term::Line;
using term::Style;

const Style kKey = term::fg(kYellow);
const Style kHeading = term::bold_fg(kWhite);

struct KeyHelp {
  std::string_view key;
  std::string_view meaning;
};

constexpr std::array<KeyHelp, 9> kNormalKeys{{{"1-9", "choose a view"},
                                              {"↑↓ or jk", "scroll a row"},
                                              {"PgUp/PgDn", "scroll a page"},
                                              {"/", "start a search"},
                                              {"Esc", "clear the search"},
                                              {"?", "this help"},
                                              {"i", "connection info"},
                                              {"q, Ctrl-C", "quit"},
                                              {"Ctrl-Z", "suspend"}}};

// These share rows with the first entries of kNormalKeys, so this table must not grow longer than
// that one: rows past its end would not be shown.
constexpr std::array<KeyHelp, 4> kSearchKeys{{{"character", "add it to the search"},
                                              {"Backspace", "delete the last one"},
                                              {"Enter", "keep it as a filter"},
                                              {"Esc", "clear it and leave"}}};

constexpr std::array<KeyHelp, 3> kReplayKeys{{{"Space", "pause or resume"},
                                              {"+ / -", "double or halve the speed"},
                                              {"] / [", "a minute on or back"}}};

// What each regular view keeps and its order, in the order of TABS.
constexpr std::array<std::string_view, TABS.size()> kViewMeanings{
    "all priced rows, most volume first",
    "priced rows that are up, largest rise first",
    "priced rows that are down, largest fall first",
    "all priced rows, largest gap either way first",
    "all priced rows, most trades first",
    "priced rows with new highs of the day, most first",
    "all priced rows, most volume per minute first",
    "all priced rows, by symbol"};
constexpr std::string_view kAfterHoursMeaning = "after-hours gainers, in the order received";

// "PgUp/PgDn", "character" and "Backspace" each take all 9 columns.
constexpr std::size_t kKeyColumn = 9;      // the longest key text
// 2 for the indent, 9 for the key, 2 for the gap and 16 for "clear the search" make 29.
constexpr std::size_t kNormalColumn = 29;  // indent, key, gap and the longest meaning
constexpr std::size_t kLabelColumn = 9;    // the longest view label
constexpr std::string_view kIndent = "  ";

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  // Counted in columns, not bytes: each arrow in "↑↓ or jk" takes three bytes in UTF-8, and a byte
  // count would pad that key too little.
  const std::size_t columns = term::display_width(text);
  if (columns < width) out.append(width - columns, ' ');
  return out;
}

// One key and its meaning, the key in a column of its own.
void append_key(Line& line, const KeyHelp& help) {
  line.push_back({std::string(kIndent), {}});
  line.push_back({padded(help.key, kKeyColumn), kKey});
  line.push_back({"  " + std::string(help.meaning), {}});
}

// Right-aligned labels, so that each reads two spaces from its meaning.
Line view_line(std::string_view label, std::string_view meaning) {
  const std::size_t columns = term::display_width(label);
  // The test keeps the unsigned subtraction from wrapping on a longer label. A label 5 columns
  // wide gets 4 more blanks after the indent of 2.
  const std::size_t pad = columns < kLabelColumn ? kLabelColumn - columns : 0;
  return {{std::string(kIndent.size() + pad, ' '), {}},
          {std::string(label), term::fg(kWhite)},
          {"  " + std::string(meaning), {}}};
}

}  // namespace

std::vector<term::Line> help_lines(bool replay) {
  std::vector<Line> lines{
      {{padded("Normal mode", kNormalColumn), kHeading}, {"Search mode", kHeading}}};
  for (std::size_t i = 0; i < kNormalKeys.size(); ++i) {
    Line line;
    append_key(line, kNormalKeys[i]);
    if (i < kSearchKeys.size()) {
      // Filling up to kNormalColumn starts the right half at the same column in each row, under
      // its heading. The right half brings its own indent, which keeps the two apart.
      const std::size_t used = term::line_width(line);
      if (used < kNormalColumn) line.push_back({std::string(kNormalColumn - used, ' '), {}});
      append_key(line, kSearchKeys[i]);
    }
    lines.push_back(std::move(line));
  }
  if (replay) {
    lines.push_back({});
    lines.push_back({{"Replay", kHeading}});
    // emplace_back returns the new empty line, and append_key fills it before the next one is
    // added, so a reallocation of `lines` cannot leave the reference dangling.
    for (const KeyHelp& help : kReplayKeys) append_key(lines.emplace_back(), help);
  }
  lines.push_back({});
  lines.push_back({{"Views, each narrowed by the search text", kHeading}});
  for (std::size_t i = 0; i < TABS.size(); ++i) {
    // Label and meaning are paired by index alone, so reordering TABS needs the same change in
    // kViewMeanings.
    lines.push_back(view_line(TABS[i].label, kViewMeanings[i]));
  }
  std::string_view after_hours = kAfterHoursLabel;  // drawn in brackets on the tab line
  // Drops the first and last character, the brackets; the label must therefore have at least two
  // characters.
  after_hours = after_hours.substr(1, after_hours.size() - 2);
  lines.push_back(view_line(after_hours, kAfterHoursMeaning));
  return lines;
}

term::Rect help_area(term::Rect screen, term::Rect table) {
  return popup_area(screen, table, help_lines());
}

void render_help(term::Buffer& buf, term::Rect screen, term::Rect table, bool replay) {
  render_popup(buf, screen, table, "Help", help_lines(replay));
}

}  // namespace tapewatch::ui
