#include "app/keys.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string_view>
#include <variant>

#include "app/replay_keys.hpp"
#include "state/views.hpp"
#include "term/utf8.hpp"
#include "term/width.hpp"

namespace tapewatch {

namespace {

using term::Key;
using term::KeyEvent;

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
}

// The furthest scroll-down may go: the last page's first row.
std::size_t scroll_limit(const App& app, std::size_t page_size) {
  const std::size_t total = total_rows(app);
  return total > page_size ? total - page_size : 0;
}

// Scrolling down clamps against the limit, even when that pulls a stale `scroll`
// (left over from a longer view) back up; scrolling up only clamps against 0.
void scroll_down(App& app, std::size_t step, std::size_t page_size) {
  app.scroll = std::min(saturating_add(app.scroll, step), scroll_limit(app, page_size));
}

void scroll_up(App& app, std::size_t step) { app.scroll -= std::min(app.scroll, step); }

bool is_control_c(const KeyEvent& event) {
  return event.key == Key::Char && event.ch == U'c' && event.has(term::kControl);
}

// Any key closes the help box or the connection box and does nothing else, except
// that control-c still quits.
bool close_box(const KeyEvent& event, App& app) {
  app.help_open = false;
  app.connection_box_open = false;
  return is_control_c(event);
}

bool handle_normal_key(const KeyEvent& event, App& app, std::size_t page_size) {
  switch (event.key) {
    case Key::Esc:
      app.search.clear();
      app.scroll = 0;
      return false;
    case Key::Up:
      scroll_up(app, 1);
      return false;
    case Key::Down:
      scroll_down(app, 1, page_size);
      return false;
    case Key::PageUp:
      scroll_up(app, page_size);
      return false;
    case Key::PageDown:
      scroll_down(app, page_size, page_size);
      return false;
    case Key::Char:
      break;
    default:
      return false;
  }

  const char32_t c = event.ch;
  if (app.replay && !event.has(term::kControl) &&
      handle_replay_key(c, *app.replay, std::chrono::steady_clock::now())) {
    return false;
  }
  if (c == U'q') return true;
  if (c == U'c') return is_control_c(event);
  if (c == U'?') {
    app.help_open = true;
  } else if (c == U'i') {
    app.connection_box_open = true;
  } else if (c >= U'1' && c <= U'9') {
    app.tab = static_cast<std::size_t>(c - U'1');
    app.scroll = 0;
  } else if (c == U'/') {
    app.search_mode = true;
    app.search.clear();
    app.scroll = 0;
  } else if (c == U'k') {
    scroll_up(app, 1);
  } else if (c == U'j') {
    scroll_down(app, 1, page_size);
  }
  return false;
}

void handle_search_key(const KeyEvent& event, App& app) {
  switch (event.key) {
    case Key::Char:  // typed as is, whatever the modifiers: q, digits and control-c too
      term::append_utf8(app.search, event.ch);
      app.scroll = 0;
      break;
    case Key::Backspace:
      term::pop_utf8_char(app.search);
      app.scroll = 0;
      break;
    case Key::Enter:  // leave search mode; the text stays in force as a filter
      app.search_mode = false;
      break;
    case Key::Esc:
      app.search_mode = false;
      app.search.clear();
      app.scroll = 0;
      break;
    default:
      break;
  }
}

// Pasted text joins the search as typed text would, but on one line: line breaks,
// control and format characters go, which would only break the line it is shown on.
void append_pasted(App& app, std::string_view text) {
  const std::size_t before = app.search.size();
  while (!text.empty()) {
    const term::Decoded d = term::decode_utf8(text);
    text.remove_prefix(d.length);
    const bool control = d.ch < 0x20 || (d.ch >= 0x7F && d.ch < 0xA0);
    if (!control && !term::is_format_or_separator(d.ch)) term::append_utf8(app.search, d.ch);
  }
  if (app.search.size() != before) app.scroll = 0;  // a paste of nothing changes nothing
}

}  // namespace

bool handle_key(const KeyEvent& event, App& app, std::size_t page_size) {
  if (app.search_mode) {
    handle_search_key(event, app);
    return false;
  }
  if (app.help_open || app.connection_box_open) return close_box(event, app);
  return handle_normal_key(event, app, page_size);
}

Action handle_event(const term::Event& event, App& app, std::size_t page_size) {
  if (const auto* paste = std::get_if<term::PasteEvent>(&event)) {
    if (app.search_mode) append_pasted(app, paste->text);
    return Action::Stay;
  }
  const auto* key = std::get_if<KeyEvent>(&event);
  if (key == nullptr) return Action::Stay;
  if (!app.search_mode && key->key == Key::Char && key->ch == U'z' && key->has(term::kControl))
    return Action::Suspend;
  return handle_key(*key, app, page_size) ? Action::Quit : Action::Stay;
}

}  // namespace tapewatch
