#include "term/renderer.hpp"

#include <string_view>

namespace tapewatch::term {

namespace {

constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
// Rewriting up to this many unchanged cells can beat a cursor move.
constexpr std::uint16_t kMaxBridge = 8;

void append_color(std::string& params, const Color& c, bool foreground) {
  if (!params.empty()) params += ';';
  switch (c.kind) {
    case Color::Kind::Default:
      params += foreground ? "39" : "49";
      return;
    case Color::Kind::Indexed:
      // The sixteen standard colours have short codes: 30-37 and 90-97 (40-47, 100-107).
      if (c.r < 8) {
        params += std::to_string((foreground ? 30 : 40) + c.r);
      } else if (c.r < 16) {
        params += std::to_string((foreground ? 90 : 100) + c.r - 8);
      } else {
        params += (foreground ? "38;5;" : "48;5;") + std::to_string(c.r);
      }
      return;
    case Color::Kind::Rgb:
      params += (foreground ? "38;2;" : "48;2;") + std::to_string(c.r) + ';' + std::to_string(c.g) +
                ';' + std::to_string(c.b);
      return;
  }
}

// The style as the terminal is sent it: no colours at all, or the map's colours.
Style visible(Style s, bool colors, const ColorMap& map) {
  if (!colors) {
    s.fg = s.bg = Color{};
  } else if (!map.empty()) {
    s.fg = map.fg(s.fg);
    s.bg = map.bg(s.bg);
  }
  return s;
}

// The SGR sequence from the pen `from` (unknown: reset first) to `to`, both as sent.
std::string sgr_between(const std::optional<Style>& from, const Style& to) {
  if (to == Style{} && from != Style{}) return "\x1b[m";  // a reset is the shortest way home
  const Style pen = from ? *from : Style{};
  std::string params = from ? "" : "0";
  auto flag = [&params](bool now, bool before, const char* on, const char* off) {
    if (now == before) return;
    if (!params.empty()) params += ';';
    params += now ? on : off;
  };
  flag(to.bold, pen.bold, "1", "22");
  flag(to.underlined, pen.underlined, "4", "24");
  if (to.fg != pen.fg) append_color(params, to.fg, true);
  if (to.bg != pen.bg) append_color(params, to.bg, false);
  if (params.empty()) return "";
  return "\x1b[" + params + "m";
}

bool is_wide_at(const Buffer& buf, std::uint16_t x, std::uint16_t y) {
  return x + 1 < buf.width() && buf.at(static_cast<std::uint16_t>(x + 1), y).glyph.is_wide_tail();
}

}  // namespace

bool colors_enabled(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

std::string sgr(const std::optional<Style>& from, const Style& to_style, bool colors) {
  const Style to = visible(to_style, colors, ColorMap{});
  // Unmapped, as before: a known pen equal to the target asks for nothing.
  if (to == Style{} && from != Style{}) return "\x1b[m";
  return sgr_between(from ? std::optional<Style>(visible(*from, colors, ColorMap{})) : std::nullopt,
                     to);
}

namespace {

using State = Renderer::TerminalState;

// How the renderer sends colours: at all, and through which map.
struct Pens {
  bool colors;
  const ColorMap& map;
};

void set_pen(std::string& out, State& state, const Style& style, const Pens& pens) {
  const Style target = visible(style, pens.colors, pens.map);
  if (state.pen && *state.pen == target) return;
  out += sgr_between(state.pen, target);
  state.pen = target;
}

void write_cell(std::string& out, State& state, const Buffer& next, std::uint16_t x,
                std::uint16_t y, const Pens& pens) {
  const Cell& cell = next.at(x, y);
  set_pen(out, state, cell.style, pens);
  out += cell.glyph.view();
  const auto after = static_cast<std::uint16_t>(x + (is_wide_at(next, x, y) ? 2 : 1));
  // Writing the last column leaves the cursor waiting to wrap: its place is unknown.
  state.cursor_known = after < next.width();
  state.x = after;
  state.y = y;
}

}  // namespace

void Renderer::move_to(std::string& out, const Buffer& next, std::uint16_t x, std::uint16_t y) {
  State& s = state_;
  if (s.cursor_known && s.y == y && s.x == x) return;
  const Pens pens{colors_, map_};
  if (s.cursor_known && s.y == y && s.x < x) {
    const auto gap = static_cast<std::uint16_t>(x - s.x);
    const std::string jump = gap == 1 ? "\x1b[C" : "\x1b[" + std::to_string(gap) + "C";
    if (gap <= kMaxBridge) {
      // Rewrite the unchanged cells in between when that costs fewer bytes, counting
      // the style change each path needs before the target cell.
      State bridged = s;
      std::string bridge;
      for (std::uint16_t bx = s.x; bx < x; ++bx) {
        if (!next.at(bx, y).glyph.is_wide_tail()) write_cell(bridge, bridged, next, bx, y, pens);
      }
      set_pen(bridge, bridged, next.at(x, y).style, pens);
      State jumped = s;
      std::string jump_pen;
      set_pen(jump_pen, jumped, next.at(x, y).style, pens);
      if (bridge.size() <= jump.size() + jump_pen.size()) {
        out += bridge;
        s = bridged;
        return;
      }
    }
    out += jump;
  } else if (x == 0 && y == 0) {
    out += "\x1b[H";
  } else {
    out += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
  }
  s.cursor_known = true;
  s.x = x;
  s.y = y;
}

void Renderer::redraw_from_blank(std::string& out, const Buffer& next) {
  if (!started_) out += kHideCursor;
  started_ = true;
  // Clear with the default pen so the screen matches a blank buffer.
  set_pen(out, state_, Style{}, Pens{colors_, map_});
  out += "\x1b[2J";
  state_.cursor_known = false;
  previous_ = Buffer(next.width(), next.height());
}

std::string Renderer::frame(const Buffer& next) {
  std::string out;
  if (!started_ || next.width() != previous_.width() || next.height() != previous_.height()) {
    redraw_from_blank(out, next);
  }
  const Pens pens{colors_, map_};
  for (std::uint16_t y = 0; y < next.height(); ++y) {
    for (std::uint16_t x = 0; x < next.width();) {
      const Cell& cell = next.at(x, y);
      if (cell.glyph.is_wide_tail() || cell == previous_.at(x, y)) {
        ++x;
        continue;
      }
      move_to(out, next, x, y);
      write_cell(out, state_, next, x, y, pens);
      x = static_cast<std::uint16_t>(x + (is_wide_at(next, x, y) ? 2 : 1));
    }
  }
  previous_ = next;
  if (out.empty()) return out;
  return std::string(kBeginUpdate) + out + std::string(kEndUpdate);
}

}  // namespace tapewatch::term
