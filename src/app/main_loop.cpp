#include "app/main_loop.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "app/keys.hpp"
#include "app/recording.hpp"
#include "app/start_feed.hpp"
#include "app/start_replay.hpp"
#include "app/theme_query.hpp"
#include "state/app.hpp"
#include "term/buffer.hpp"
#include "term/events.hpp"
#include "term/renderer.hpp"
#include "term/signals.hpp"
#include "term/terminal.hpp"
#include "ui/connection_box.hpp"
#include "ui/replay_badge.hpp"
#include "ui/screen.hpp"
#include "ui/theme.hpp"

namespace tapewatch {

namespace {

constexpr std::chrono::milliseconds kFrameWait{100};

using Failure = term::StepFailure;

class MainLoop {
 public:
  MainLoop(const Args& args, FeedThread& feed_thread,
           std::optional<replay::RecordingIndex> recording,
           std::shared_ptr<record::Recorder> recorder)
      : args_(args),
        feed_thread_(feed_thread),
        recorder_(std::move(recorder)),
        recording_(std::move(recording)),
        terminal_(STDIN_FILENO, STDOUT_FILENO),
        events_(terminal_),
        frames_(term::colors_enabled(std::getenv("NO_COLOR"))) {}

  int run() {
    std::string report;
    try {
      const std::optional<Failure> failure = run_until_quit();
      if (!failure) return exit_status_;
      report = std::string(failure->step) + ": " + failure->error.message();
    } catch (const std::exception& e) {
      // Out of memory while composing a frame, say: still no half-dead terminal.
      report = e.what();
    }
    // Give the user a working shell back before reporting, whatever state we left.
    terminal_.restore_best_effort();
    std::cerr << "Error: " << report << std::endl;
    return 1;
  }

 private:
  std::optional<Failure> run_until_quit() {
    if (auto e = signals_.install()) return Failure{"catching signals", e};
    if (auto failure = terminal_.start()) return failure;
    if (auto e = start_theme()) {
      if (auto failure = ended_or_failed({"asking the terminal's background colour", e}))
        return failure;
    }
    AppHandle app = make_shared_app(args_.max_rows);
    if (recording_) {
      player_ = start_replay(args_, std::move(*recording_), app);
    } else {
      start_feed(feed_thread_, args_, app, recorder_);
    }

    while (exit_status_ == 0) {
      if (auto failure = answer_signals()) return failure;
      if (exit_status_ != 0) break;
      const std::optional<term::Size> size = terminal_.size();
      if (size) last_size_ = *size;  // a size that cannot be read keeps the last one
      const std::size_t page_size =
          ui::page_size_for(size ? std::optional<std::uint16_t>(size->height) : std::nullopt);
      if (recorder_) show_record_state(*recorder_, *app);
      if (auto e = draw(*app)) {
        if (auto failure = ended_or_failed({"drawing a frame", e})) return failure;
        continue;
      }

      std::error_code error;
      const std::optional<term::Event> event = events_.next(kFrameWait, error);
      if (error) {
        if (auto failure = ended_or_failed({"reading input", error})) return failure;
        continue;
      }
      // An answer to the start-up question that came too late is no key.
      if (!event || term::is_reply(*event)) continue;
      Action action = Action::Stay;
      {
        std::lock_guard lock(app->mutex);
        action = handle_input(*event, app->app, page_size);
      }
      if (player_) player_->wake();  // a key may have changed the replay's controls
      if (action == Action::Quit) break;
      if (action == Action::Suspend) {
        if (auto failure = suspend()) return failure;
      }
    }
    if (exit_status_ != 0) {
      // Whoever sent the signal wants us gone: no report even if the terminal
      // itself has gone away (a hang-up).
      if (terminal_.give_back()) terminal_.restore_best_effort();
      return std::nullopt;
    }
    return terminal_.give_back();
  }

  // Signals arrive as bytes between frames. One to end wins over the rest; any
  // number of stop requests are answered by one stop; a continue without one
  // (stopped by someone else) only redraws.
  std::optional<Failure> answer_signals() {
    const std::vector<int> caught = signals_.take();
    if (end_by_signal(caught)) return std::nullopt;
    if (std::ranges::find(caught, SIGTSTP) != caught.end()) return suspend();
    if (std::ranges::find(caught, SIGCONT) != caught.end()) frames_.forget();
    return std::nullopt;
  }

  // True, with the exit status set, when `caught` holds a signal to end.
  bool end_by_signal(const std::vector<int>& caught) {
    for (const int signo : caught) {
      if (signo != SIGTSTP && signo != SIGCONT) {
        exit_status_ = 128 + signo;
        return true;
      }
    }
    return false;
  }

  // A terminal that has gone away (its window closed) fails reads and writes before
  // any SIGHUP arrives, and a process that is not the session leader may never get
  // one: that is a hang-up, not a fault. So is any failure while a signal to end
  // waits. Either ends the run as the signal does; anything else is reported.
  std::optional<Failure> ended_or_failed(const Failure& failure) {
    if (end_by_signal(signals_.take())) return std::nullopt;
    if (!term::hung_up(failure.error)) return failure;
    exit_status_ = 128 + SIGHUP;
    return std::nullopt;
  }

  // Like a shell's job control expects: the terminal given back, the whole process
  // stopped, and on continuing the terminal taken again and the frame drawn whole.
  // Where nobody could continue it (an orphaned process group) it is not stopped
  // and simply carries on.
  std::optional<Failure> suspend() {
    if (auto failure = terminal_.give_back()) return ended_or_failed(*failure);
    if (auto e = signals_.stop()) return Failure{"suspending", e};
    if (auto failure = terminal_.start()) return ended_or_failed(*failure);
    frames_.forget();
    return std::nullopt;
  }

  // Without colours there is nothing to choose.
  std::error_code start_theme() {
    if (!term::colors_enabled(std::getenv("NO_COLOR"))) return {};
    ui::Theme theme = ui::Theme::Dark;
    if (auto e = choose_theme(args_.theme, terminal_, events_, theme)) return e;
    frames_.set_color_map(ui::color_map(theme));
    return {};
  }

  std::error_code draw(SharedApp& shared) {
    const std::string bytes = frames_.frame(shared, last_size_);
    return bytes.empty() ? std::error_code{} : terminal_.write(bytes);
  }

  const Args& args_;
  FeedThread& feed_thread_;
  std::shared_ptr<record::Recorder> recorder_;  // none unless the run records
  std::optional<replay::RecordingIndex> recording_;
  std::unique_ptr<replay::Player> player_;  // stopped before the App goes
  term::Terminal terminal_;
  term::EventReader events_;
  FrameDrawer frames_;
  term::Size last_size_{80, 24};
  term::SignalPipe signals_;
  int exit_status_ = 0;  // 128 + the signal's number after a signal to end
};

}  // namespace

Action handle_input(const term::Event& event, App& app, std::size_t page_size) {
  ++app.changes;
  return handle_event(event, app, page_size);
}

std::string FrameDrawer::frame(SharedApp& shared, term::Size size) {
  std::optional<term::Buffer> frame;
  {
    std::lock_guard lock(shared.mutex);
    const App& app = shared.app;
    FeedClock clock = clock_();
    std::string badge;
    if (app.replay) {
      // A replay shows its recorded moment, in the badge and the connection box.
      const RecordedTime shown = app.replay->now(clock.steady);
      clock = recorded_clock(shown);
      badge = ui::replay_badge_text(*app.replay, shown);
    }
    Drawn now{app.changes,
              size.width,
              size.height,
              app.connected,
              app.connection_box_open ? ui::connection_box_text(app, clock) : std::string(),
              std::move(badge)};
    if (last_ == now) return {};
    frame.emplace(size.width, size.height);
    ui::draw_screen(*frame, app, clock);
    last_ = std::move(now);
  }
  ++composed_;
  return renderer_.frame(*frame);
}

void FrameDrawer::forget() {
  renderer_.forget();
  last_.reset();
}

int run_main_loop(const Args& args, FeedThread& feed_thread,
                  std::optional<replay::RecordingIndex> recording,
                  std::shared_ptr<record::Recorder> recorder) {
  return MainLoop(args, feed_thread, std::move(recording), std::move(recorder)).run();
}

}  // namespace tapewatch
