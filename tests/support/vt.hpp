/*
 * Turns terminal output back into a grid of styled cells. feed() splits the bytes into control
 * sequences, which move the cursor, clear the screen or change the pen, and characters, which are
 * drawn at the cursor with that pen. Cursor, pen and pending wrap carry over from one feed() to
 * the next, but each call must hold whole sequences and characters.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/buffer.hpp"
#include "term/width.hpp"

namespace tapewatch::test {

// A tiny terminal emulator for the sequences the renderer sends (CUP, CUF, SGR,
// erase display, text with wide characters and pending wrap), so tests can check
// that a terminal fed the renderer's bytes shows exactly the frame.
class MiniTerminal {
 public:
  MiniTerminal(std::uint16_t width, std::uint16_t height) : screen_(width, height) { blank_all(); }

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      if (bytes[0] == '\x1b') {
        bytes = control(bytes);
      } else {
        const term::Decoded d = term::decode_utf8(bytes);
        print(bytes.substr(0, d.length), term::char_width(d.ch));
        bytes.remove_prefix(d.length);
      }
    }
  }

  // The screen as a buffer, to compare with the frame that was drawn.
  const term::Buffer& screen() const { return screen_; }

 private:
  // Takes one sequence off the front and returns the rest; finals not handled below are skipped.
  // ESC [5;10H gives n = {5, 10} and puts the cursor at y 4, x 9.
  std::string_view control(std::string_view bytes) {
    // ESC [ params final
    std::size_t i = 2;
    while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
    const std::string params(bytes.substr(2, i - 2));
    const char final = bytes[i];
    std::vector<int> n;
    if (!params.empty() && params[0] != '?') {
      std::size_t at = 0;
      // The <= lets an empty last parameter count as 0: "5;" gives {5, 0}.
      while (at <= params.size()) {
        const std::size_t end = std::min(params.find(';', at), params.size());
        n.push_back(end > at ? std::stoi(params.substr(at, end - at)) : 0);
        at = end + 1;
      }
    }
    if (final == 'H') {
      // Positions are sent counting from 1; a missing or zero one means the first row or column.
      y_ = n.size() > 0 && n[0] > 0 ? n[0] - 1 : 0;
      x_ = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0;
      wrap_pending_ = false;
    } else if (final == 'C') {
      x_ = std::min<int>(x_ + (n.empty() || n[0] == 0 ? 1 : n[0]), screen_.width() - 1);
      wrap_pending_ = false;
    } else if (final == 'J') {
      // The whole screen is cleared whatever the parameter, and the cursor stays where it is.
      blank_all();
    } else if (final == 'm' && (params.empty() || params[0] != '?')) {
      // ESC [m means reset. A private sequence with '?' also has an empty n, so without this test
      // it would reset the pen.
      sgr(n.empty() ? std::vector<int>{0} : n);
    }
    return bytes.substr(i + 1);
  }

  void sgr(const std::vector<int>& n) {
    for (std::size_t i = 0; i < n.size(); ++i) {
      const int p = n[i];
      if (p == 0)
        pen_ = term::Style{};
      else if (p == 1)
        pen_.bold = true;
      else if (p == 22)
        pen_.bold = false;
      else if (p == 4)
        pen_.underlined = true;
      else if (p == 24)
        pen_.underlined = false;
      else if (p >= 30 && p <= 37)
        pen_.fg = term::Color::indexed(static_cast<std::uint8_t>(p - 30));
      else if (p >= 90 && p <= 97)
        pen_.fg = term::Color::indexed(static_cast<std::uint8_t>(p - 82));
      else if (p >= 40 && p <= 47)
        pen_.bg = term::Color::indexed(static_cast<std::uint8_t>(p - 40));
      else if (p >= 100 && p <= 107)
        pen_.bg = term::Color::indexed(static_cast<std::uint8_t>(p - 92));
      else if (p == 39)
        pen_.fg = {};
      else if (p == 49)
        pen_.bg = {};
      else if ((p == 38 || p == 48) && i + 1 < n.size()) {
        // Moving i past the colour's values keeps them from being read as codes: the 1 in 38;5;1
        // is a palette index, not bold.
        term::Color c;
        if (n[i + 1] == 5) {
          c = term::Color::indexed(static_cast<std::uint8_t>(n[i + 2])), i += 2;
        } else {
          c = term::Color::rgb(static_cast<std::uint8_t>(n[i + 2]),
                               static_cast<std::uint8_t>(n[i + 3]),
                               static_cast<std::uint8_t>(n[i + 4]));
          i += 4;
        }
        (p == 38 ? pen_.fg : pen_.bg) = c;
      }
    }
  }

  void print(std::string_view glyph, int width) {
    if (width == 0) {  // a combining mark joins the character before the cursor
      // While a wrap is pending the cursor still stands on the last character drawn; otherwise
      // that character is to its left.
      const int x = wrap_pending_ ? x_ : x_ - 1;
      if (x < 0 || y_ >= screen_.height()) return;
      const auto cx = static_cast<std::uint16_t>(x);
      const auto cy = static_cast<std::uint16_t>(y_);
      const term::Cell cell = screen_.at(cx, cy);
      // The cell is rewritten in its own style, because the pen may have changed since.
      screen_.put_text(cx, cy, std::string(cell.glyph.view()) + std::string(glyph), cell.style,
                       static_cast<std::uint16_t>(x + 1));
      return;
    }
    // The wrap happens only when another character arrives, so filling the last column does not
    // move to the next row by itself.
    if (wrap_pending_) x_ = 0, ++y_, wrap_pending_ = false;
    // There is no scrolling: text below the last row is dropped.
    if (y_ >= screen_.height()) return;
    // A terminal erases a wide character whose half is overwritten; put_text does too.
    screen_.put_text(static_cast<std::uint16_t>(x_), static_cast<std::uint16_t>(y_), glyph, pen_,
                     screen_.width());
    x_ += width;
    // On a screen 10 wide, a character drawn at x 9 moves x to 10, which goes back to 9 with the
    // wrap pending.
    if (x_ >= screen_.width()) x_ = screen_.width() - 1, wrap_pending_ = true;
  }

  // Blanks take the current pen, so a background set before the erase fills the screen.
  void blank_all() { screen_.fill(screen_.area(), pen_); }

  term::Buffer screen_;
  term::Style pen_;
  int x_ = 0;
  int y_ = 0;
  bool wrap_pending_ = false;
};

}  // namespace tapewatch::test
