#include "app/print_run.hpp"

#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/start_feed.hpp"
#include "app/start_replay.hpp"
#include "print/output.hpp"
#include "print/printed_view.hpp"
#include "print/row_fields.hpp"
#include "print/write_view.hpp"
#include "state/tabs.hpp"

namespace tapewatch {

namespace {

// Passes everything on to the App's sink and, after each message, tells the
// waiting main thread once the view's data has been applied.
class ViewDataSink final : public ForwardingSink {
 public:
  ViewDataSink(std::shared_ptr<FeedSink> next, AppHandle app, bool after_hours)
      : ForwardingSink(std::move(next)), app_(std::move(app)), after_hours_(after_hours) {}

  void message(std::string_view text) override {
    ForwardingSink::message(text);
    if (arrived_) return;
    {
      const std::lock_guard lock(app_->mutex);
      const App& app = app_->app;
      if ((after_hours_ ? app.after_hours_lists : app.snapshots) == 0) return;
    }
    arrived_ = true;
    const std::lock_guard lock(mutex_);
    signalled_ = true;
    arrival_.notify_all();
  }

  // Whether the data came within `wait`.
  bool wait_for(std::chrono::duration<double> wait) {
    std::unique_lock lock(mutex_);
    return arrival_.wait_for(lock, wait, [this] { return signalled_; });
  }

 private:
  AppHandle app_;
  bool after_hours_;
  bool arrived_ = false;  // the feed thread's own copy of signalled_, read without a lock
  std::mutex mutex_;
  std::condition_variable arrival_;
  bool signalled_ = false;
};

std::string seconds_text(double seconds) {
  std::string text;
  append_number(text, seconds);
  return text;
}

// An App that shows the requested view, filtered as a search typed on the screen.
AppHandle app_for(const Args& args, const PrintRequest& request) {
  AppHandle app = make_shared_app(args.max_rows);
  const std::lock_guard lock(app->mutex);
  app->app.tab = request.tab;
  app->app.search = request.search;
  return app;
}

// What happened last on the way to the data, in the connection box's words.
std::string last_news(const App& app) {
  if (app.connected) return "connected, but none came";
  if (app.feed.last_end) return app.feed.last_end->text;
  return "still connecting";
}

std::string timeout_report(const App& app, bool after_hours, const PrintRequest& request) {
  return std::string("tapewatch: no ") + (after_hours ? "after-hours list" : "snapshot") +
         " from " + app.feed.url + " within " + seconds_text(request.wait.count()) +
         " s: " + last_news(app);
}

// Writes the view on standard output: 0, or 1 with the reason when writing failed
// (a reader that closed its end early is no failure).
int write_out(const PrintedView& view, PrintFormat format) {
  FdOutput out(STDOUT_FILENO);
  write_view(view, format, out);
  if (out.error() != 0) {
    std::cerr << "tapewatch: cannot write the view: " << std::strerror(out.error()) << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace

int run_print(const Args& args, const PrintRequest& request, FeedThread& feed_thread) {
  // A reader that goes away shows as EPIPE on the write, and ends the run quietly.
  std::signal(SIGPIPE, SIG_IGN);
  const bool after_hours = request.tab == kAfterHoursTab;
  AppHandle app = app_for(args, request);
  auto sink = std::make_shared<ViewDataSink>(feed_sinks(app), app, after_hours);
  start_feed_into(feed_thread, args, app, sink);

  PrintedView view;
  {
    const bool arrived = sink->wait_for(request.wait);
    const std::lock_guard lock(app->mutex);
    if (!arrived) {
      std::cerr << timeout_report(app->app, after_hours, request) << std::endl;
      return 1;
    }
    view = take_view(app->app);
  }
  return write_out(view, request.format);
}

int print_replay(const Args& args, const PrintRequest& request, replay::RecordingIndex index) {
  std::signal(SIGPIPE, SIG_IGN);
  const AppHandle app = app_for(args, request);
  const RecordedTime first = index.runs.front().start.time;
  const auto player = start_replay(args, std::move(index), app, false);
  // The command line takes --replay with --print only with --at.
  player->jump(resolve_replay_at(*args.at, first));
  PrintedView view;
  {
    const std::lock_guard lock(app->mutex);
    view = take_view(app->app);
  }
  return write_out(view, request.format);
}

}  // namespace tapewatch
