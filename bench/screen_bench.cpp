// Cost of one frame as the main loop draws it: composing the whole screen (summary
// panel and the "1:Volume" table) under the App mutex, as a fraction of the 100 ms
// frame period, and the bytes the renderer sends for an unchanged frame and for a
// frame where one data row's Last and Chg% texts changed (a plain and a tinted row).
#include <cstdio>
#include <string>

#include "harness/market.hpp"
#include "state/app.hpp"
#include "state/views.hpp"
#include "term/buffer.hpp"
#include "term/renderer.hpp"
#include "ui/screen.hpp"

namespace {

using tapewatch::App;
using tapewatch::term::Buffer;

constexpr double kFramePeriod = 0.100;
// The synchronized-update wrapper around every non-empty frame.
constexpr std::size_t kWrapperBytes = 16;

Buffer compose(const App& app) {
  Buffer frame(100, 30);
  tapewatch::ui::draw_screen(frame, app);
  return frame;
}

double frame_fraction(std::size_t symbols) {
  const App app = tapewatch::bench::realistic_app(symbols);
  std::size_t sink = 0;
  const double seconds =
      tapewatch::bench::median_seconds([&] { sink += compose(app).at(1, 1).glyph.size; }, 21);
  return sink == 0 ? -1.0 : seconds / kFramePeriod;
}

std::size_t without_wrapper(const std::string& bytes) {
  return bytes.empty() ? 0 : bytes.size() - kWrapperBytes;
}

}  // namespace

int main() {
  std::printf("frame_10k_fraction_of_period: %.4f\n", frame_fraction(10'000));
  std::printf("frame_100k_fraction_of_period: %.4f\n", frame_fraction(100'000));

  App app = tapewatch::bench::realistic_app(10'000);
  tapewatch::term::Renderer renderer(true);
  renderer.frame(compose(app));
  std::printf("render_unchanged_frame_bytes: %zu\n", without_wrapper(renderer.frame(compose(app))));

  // One data row gets a new price and a new change of the same sign (so the same
  // colours): the first data row, then the second, which sits on the tint and so
  // also needs the 24-bit background code.
  auto change_row = [&app](std::size_t position) {
    tapewatch::SymbolRow row = app.symbols.row(tapewatch::view_rows(app)[position]);
    row.last *= 1.0031;
    row.chg = *row.chg + (*row.chg >= 0 ? 0.6 : -0.6);
    app.symbols.insert_or_assign(std::move(row));
  };
  change_row(0);
  std::printf("render_one_row_change_bytes: %zu\n", without_wrapper(renderer.frame(compose(app))));
  change_row(1);
  std::printf("render_one_tinted_row_change_bytes: %zu\n",
              without_wrapper(renderer.frame(compose(app))));
  return 0;
}
