// The light theme's colours: every pair of text and background colour a frame can
// show reads at WCAG's 4.5:1 or better on light terminals, and the dark theme
// sends every colour as it is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/scanner_app.hpp"
#include "support/screen.hpp"
#include "term/buffer.hpp"
#include "term/renderer.hpp"
#include "ui/theme.hpp"

namespace {

using namespace tapewatch;
using term::Color;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  auto operator<=>(const Rgb&) const = default;
};

// xterm's default palette for the sixteen standard colours.
constexpr std::array<Rgb, 16> kXterm{{{0x00, 0x00, 0x00},
                                      {0xcd, 0x00, 0x00},
                                      {0x00, 0xcd, 0x00},
                                      {0xcd, 0xcd, 0x00},
                                      {0x00, 0x00, 0xee},
                                      {0xcd, 0x00, 0xcd},
                                      {0x00, 0xcd, 0xcd},
                                      {0xe5, 0xe5, 0xe5},
                                      {0x7f, 0x7f, 0x7f},
                                      {0xff, 0x00, 0x00},
                                      {0x00, 0xff, 0x00},
                                      {0xff, 0xff, 0x00},
                                      {0x5c, 0x5c, 0xff},
                                      {0xff, 0x00, 0xff},
                                      {0x00, 0xff, 0xff},
                                      {0xff, 0xff, 0xff}}};

// What a colour looks like on a light terminal with the given background: the
// default text colour is black.
Rgb shown(Color c, bool foreground, Rgb background) {
  switch (c.kind) {
    case Color::Kind::Default:
      return foreground ? Rgb{} : background;
    case Color::Kind::Indexed:
      EXPECT_LT(c.r, 16) << "a palette colour beyond the standard sixteen";
      return kXterm[c.r % 16];
    case Color::Kind::Rgb:
      return {c.r, c.g, c.b};
  }
  return {};
}

double luminance(Rgb c) { return ui::relative_luminance(c.r / 255.0, c.g / 255.0, c.b / 255.0); }

double contrast(Rgb a, Rgb b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The frames a user can meet: every view, search and filter, the help box,
// connected and not.
std::vector<term::Buffer> every_kind_of_frame() {
  std::vector<term::Buffer> frames;
  for (std::size_t tab = 0; tab < 9; ++tab) {
    App app = test::scanner_app();
    app.tab = tab;
    app.connected = tab % 2 == 0;
    if (tab == 3) {
      app.search_mode = true;
      app.search = "A";
    }
    if (tab == 4) app.search = "B";
    frames.push_back(test::compose(app, 120, 36));
  }
  App help = test::scanner_app();
  help.help_open = true;
  frames.push_back(test::compose(help, 120, 36));
  // The connection box, in each state its lines take a colour from.
  for (const bool connected : {false, true}) {
    App box = test::scanner_app();
    box.connection_box_open = true;
    box.connected = connected;
    box.feed.transport = "WebSocket";
    box.feed.url = "ws://127.0.0.1:1/api/ws/scanner";
    box.feed.hint = "--protocol QUIC selects the WebSocket; QUIC needs \"quic\"";
    box.feed.attempts = 2;
    box.feed.last_end = AttemptEnd{AttemptEndKind::refused, "connection refused"};
    frames.push_back(test::compose(box, 120, 36));
  }
  return frames;
}

TEST(LightTheme, EveryTextReadsOnLightBackgrounds) {
  const term::ColorMap map = ui::color_map(ui::Theme::Light);
  const std::vector<term::Buffer> frames = every_kind_of_frame();
  // White (xterm's default on many desktops) and a cream background (Solarized light).
  for (const Rgb background : {Rgb{0xff, 0xff, 0xff}, Rgb{0xfd, 0xf6, 0xe3}}) {
    std::set<std::pair<Rgb, Rgb>> pairs;
    for (const term::Buffer& frame : frames) {
      for (std::uint16_t y = 0; y < frame.height(); ++y) {
        for (std::uint16_t x = 0; x < frame.width(); ++x) {
          const term::Cell& cell = frame.at(x, y);
          if (cell.glyph.view() == " " || cell.glyph.is_wide_tail()) continue;
          const Rgb fg = shown(map.fg(cell.style.fg), true, background);
          const Rgb bg = shown(map.bg(cell.style.bg), false, background);
          if (pairs.insert({fg, bg}).second) {
            EXPECT_GE(contrast(fg, bg), 4.5)
                << "'" << cell.glyph.view() << "' at " << x << "," << y << ": text " << int(fg.r)
                << "," << int(fg.g) << "," << int(fg.b) << " on " << int(bg.r) << "," << int(bg.g)
                << "," << int(bg.b);
          }
        }
      }
    }
    // The frames did show the highlights and the band, so they were checked too.
    const Rgb band = shown(ui::light::kRowBand, false, background);
    const Rgb white = kXterm[15];
    EXPECT_TRUE(pairs.contains({white, kXterm[0]})) << "the selected tab";
    EXPECT_TRUE(pairs.contains({white, shown(ui::light::kCyan, false, background)}))
        << "the after-hours tab";
    EXPECT_TRUE(pairs.contains({Rgb{}, band})) << "plain text on the band";
    EXPECT_GE(pairs.size(), 10U);
  }
}

// Each replacement on its own, against white, cream and the band, and the band
// still tells itself apart from the background.
TEST(LightTheme, ReplacementColoursReadOnEveryBackground) {
  const term::ColorMap map = ui::color_map(ui::Theme::Light);
  const Rgb band = shown(ui::light::kRowBand, false, {});
  for (const Rgb background : {Rgb{0xff, 0xff, 0xff}, Rgb{0xfd, 0xf6, 0xe3}, band}) {
    for (const Color named :
         {term::colors::kDefault, term::colors::kWhite, term::colors::kRed, term::colors::kGreen,
          term::colors::kYellow, term::colors::kCyan, term::colors::kDarkGray}) {
      const Rgb text = shown(map.fg(named), true, background);
      EXPECT_GE(contrast(text, background), 4.5)
          << "palette " << int(named.r) << " on " << int(background.r) << "," << int(background.g)
          << "," << int(background.b);
    }
  }
  EXPECT_GT(contrast(band, {0xff, 0xff, 0xff}), 1.1);
}

TEST(LightTheme, DarkThemeSendsEveryColourAsNamed) {
  EXPECT_TRUE(ui::color_map(ui::Theme::Dark).empty());
  const term::Buffer frame = test::compose(test::scanner_app(), 120, 36);
  term::Renderer plain(true);
  term::Renderer dark(true, ui::color_map(ui::Theme::Dark));
  EXPECT_EQ(dark.frame(frame), plain.frame(frame));
}

TEST(LightTheme, RendererSendsTheLightColoursAndNoneWithoutColour) {
  App app = test::scanner_app();
  const term::Buffer frame = test::compose(app, 120, 36);
  const std::string light = term::Renderer(true, ui::color_map(ui::Theme::Light)).frame(frame);
  EXPECT_NE(light.find("48;2;235;235;240"), std::string::npos);  // the row band
  EXPECT_NE(light.find("97;40m[1:Volume]"), std::string::npos);  // the tab: white on black
  EXPECT_EQ(light.find("48;2;20;20;28"), std::string::npos);     // no dark tint left
  const std::string none = term::Renderer(false, ui::color_map(ui::Theme::Light)).frame(frame);
  EXPECT_EQ(none, term::Renderer(false).frame(frame));
}

struct Background {
  const char* name;
  std::uint16_t r, g, b;
  ui::Theme theme;
  friend void PrintTo(const Background& c, std::ostream* os) { *os << c.name; }
};

class ThemeForBackground : public testing::TestWithParam<Background> {};

TEST_P(ThemeForBackground, LightAboveHalfLuminance) {
  const Background& c = GetParam();
  EXPECT_EQ(ui::theme_for_background(c.r, c.g, c.b), c.theme);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, ThemeForBackground,
    testing::Values(Background{"White", 0xffff, 0xffff, 0xffff, ui::Theme::Light},
                    Background{"Black", 0, 0, 0, ui::Theme::Dark},
                    Background{"SolarizedLight", 0xfdfd, 0xf6f6, 0xe3e3, ui::Theme::Light},
                    Background{"SolarizedDark", 0x0000, 0x2b2b, 0x3636, ui::Theme::Dark},
                    // Relative luminance 0.503 and 0.497: either side of one half.
                    Background{"GrayJustLight", 0xbcbc, 0xbcbc, 0xbcbc, ui::Theme::Light},
                    Background{"GrayJustDark", 0xbbbb, 0xbbbb, 0xbbbb, ui::Theme::Dark},
                    // Bright yellow is light, saturated blue is dark, whatever their sums.
                    Background{"Yellow", 0xffff, 0xffff, 0, ui::Theme::Light},
                    Background{"Blue", 0, 0, 0xffff, ui::Theme::Dark}),
    [](const testing::TestParamInfo<Background>& p) { return p.param.name; });

}  // namespace
