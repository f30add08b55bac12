#pragma once

#include <cstdint>

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "ui/screen.hpp"

namespace tapewatch::test {

// One whole frame of `app` in a buffer of the given size, as the main loop composes it.
inline term::Buffer compose(const App& app, std::uint16_t width, std::uint16_t height) {
  term::Buffer buf(width, height);
  ui::draw_screen(buf, app);
  return buf;
}

}  // namespace tapewatch::test
