#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/args.hpp"
#include "app/feed_thread.hpp"
#include "app/keys.hpp"
#include "record/recorder.hpp"
#include "replay/recording_index.hpp"
#include "state/app.hpp"
#include "term/event.hpp"
#include "term/renderer.hpp"
#include "term/terminal.hpp"

namespace tapewatch {

// Owns the terminal for the whole run: raw mode and the alternate screen, the feed
// task, one frame per iteration and keys to handle_key, until a quit key or a
// signal to end (SIGTERM, SIGHUP, SIGINT); SIGTSTP and control-Z suspend. Returns
// the exit status: 0 after a quit, 128 + the signal's number after such a signal,
// 129 also when the terminal hangs up, 1 after a terminal failure ("Error: " and
// its description on standard error).
// With a recording's index (--replay), the recording plays instead of the feed.
// With a recorder, the feed is recorded and the screen shows how the recording
// goes; the caller closes it.
int run_main_loop(const Args& args, FeedThread& feed_thread,
                  std::optional<replay::RecordingIndex> recording = std::nullopt,
                  std::shared_ptr<record::Recorder> recorder = nullptr);

// handle_event as the main loop calls it: every input event also counts as a change
// of the App, so the frame after it is composed again.
Action handle_input(const term::Event& event, App& app, std::size_t page_size);

// Turns the App into the bytes of each frame. A frame shows nothing but the App, the
// terminal size, while the connection box is open its clocks and counts, and in a
// replay the clock it shows; so while App::changes, the connection flag, the size,
// the box's text and the replay's clock stay as they were at the last frame, the
// frame would be the same: it is neither composed nor
// rendered, and gives no bytes, as an unchanged frame does.
class FrameDrawer {
 public:
  explicit FrameDrawer(bool colors) : renderer_(colors) {}

  // Where frames read the time; the real clocks unless a test sets another.
  void set_clock(std::function<FeedClock()> clock) { clock_ = std::move(clock); }

  // The bytes that bring the terminal from the last frame to this one; the frame is
  // composed under the App mutex, rendered after releasing it.
  std::string frame(SharedApp& shared, term::Size size);

  // Colours go through `map` from the next frame on (see term::Renderer).
  void set_color_map(term::ColorMap map) { renderer_.set_color_map(std::move(map)); }

  // The terminal no longer shows the last frame: the next one is composed and
  // drawn whole.
  void forget();

  // How many frames were composed so far.
  std::uint64_t composed() const { return composed_; }

 private:
  struct Drawn {
    std::uint64_t changes = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool connected = false;
    std::string box;    // the connection box's text while it is open
    std::string badge;  // a replay's clock as shown
    bool operator==(const Drawn&) const = default;
  };

  term::Renderer renderer_;
  std::function<FeedClock()> clock_ = &FeedClock::now;
  std::optional<Drawn> last_;
  std::uint64_t composed_ = 0;
};

}  // namespace tapewatch
