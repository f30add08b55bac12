#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "term/buffer.hpp"
#include "term/style.hpp"

namespace tapewatch::term {

// Turns frames into the bytes that bring the terminal from the previous frame to
// the new one: only changed cells, a cursor move only where skipping is cheaper
// than rewriting a few unchanged cells, style codes only where the style changes.
// Each frame's bytes are wrapped in synchronized-update mode so the terminal never
// shows half a frame; an unchanged frame gives no bytes at all. Knows nothing of
// file descriptors: the caller writes the bytes with one write.
class Renderer {
 public:
  explicit Renderer(bool colors, ColorMap map = {}) : colors_(colors), map_(std::move(map)) {}

  // From the next frame on, colours go through `map` (and the frame is drawn whole).
  void set_color_map(ColorMap map) {
    map_ = std::move(map);
    forget();
  }

  std::string frame(const Buffer& next);
  // The terminal's screen is no longer what the last frame left (it was handed to
  // another program meanwhile): the next frame hides the cursor and redraws all.
  void forget() {
    started_ = false;
    state_ = TerminalState{};
  }

  // What the terminal holds between frames: the pen (unknown before the first
  // frame) and the cursor position (unknown after writing the last column).
  struct TerminalState {
    std::optional<Style> pen;
    bool cursor_known = false;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
  };

 private:
  void redraw_from_blank(std::string& out, const Buffer& next);
  void move_to(std::string& out, const Buffer& next, std::uint16_t x, std::uint16_t y);

  bool colors_;
  ColorMap map_;
  bool started_ = false;
  Buffer previous_;
  TerminalState state_;
};

// Colours are off when NO_COLOR holds a non-empty value.
bool colors_enabled(const char* no_color);

// The SGR sequence that changes the pen from `from` (unknown: reset first) to `to`.
// Without colours, only bold and underlined are sent.
std::string sgr(const std::optional<Style>& from, const Style& to, bool colors);

}  // namespace tapewatch::term
