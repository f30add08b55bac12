/*
 * Plays events against a clock that App::replay holds as a pair: a recorded time and the real
 * moment it was set. The thread copies these controls whenever the poke count moves, then sleeps
 * until the next event is due, the count moves again or the player stops. One event is read ahead
 * into next_, so its time is known before it is played. The controls change under the App mutex,
 * the count and the stop flag under mutex_.
 */
#include "replay/player.hpp"

#include <algorithm>
#include <utility>

#include "state/apply.hpp"

namespace tapewatch::replay {

namespace {

using std::chrono::steady_clock;

}  // namespace

Player::Player(std::unique_ptr<RecordingReader> reader, RecordingIndex index, AppHandle app,
               std::shared_ptr<FeedSink> sink, std::shared_ptr<EventClock> clock)
    : reader_(std::move(reader)),
      index_(std::move(index)),
      app_(std::move(app)),
      sink_(std::move(sink)),
      clock_(std::move(clock)) {
  advance();
}

Player::~Player() {
  {
    // Set under the mutex wait() tests it with, so the notify cannot fall between that test and
    // the sleep.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Player::start() {
  {
    const std::lock_guard lock(app_->mutex);
    if (!app_->app.replay) app_->app.replay.emplace();
    ReplayState& replay = *app_->app.replay;
    replay.anchor = have_next_ ? next_.time : RecordedTime{};
    replay.anchor_real = steady_clock::now();
  }
  thread_ = std::thread([this] { run(); });
}

void Player::wake() {
  {
    const std::lock_guard lock(mutex_);
    ++pokes_;
  }
  woken_.notify_all();
}

void Player::advance() { have_next_ = reader_->next(next_, next_at_); }

void Player::deliver_next() {
  // The clock is set first because the sink reads it while taking the event.
  clock_->now = next_.time;
  if (next_.kind == EventKind::start) {
    start_run(*app_, next_.start, next_.time);
  } else {
    deliver(next_, *sink_);
  }
  last_played_ = next_.time;
  advance();
}

// Stopping ends it too, so the destructor need not wait out a long jump.
bool Player::play_until(RecordedTime time) {
  while (have_next_ && next_.time <= time && !stopping_) deliver_next();
  return have_next_;
}

RecordedTime Player::jump(RecordedTime time) {
  const RunIndex& run = index_.run_at(time);
  time = std::max(time, run.start.time);
  // With a list at 09:30 and a snapshot at 09:50, a jump to 10:00 starts the run afresh, applies
  // that list alone, then plays from 09:50.
  start_run(*app_, run.recorded, run.start.time);
  last_played_ = run.start.time;
  Event event;
  Position at;
  // The list stands until another replaces it, snapshots or not.
  if (const IndexPoint* list = after_hours_before(run, time)) {
    // Read into a local event: next_ is filled only after the final seek below.
    reader_->seek(list->at, list->time);
    if (reader_->next(event, at)) apply_ws_message(*app_, event.text);
  }
  if (const SnapshotPoint* snapshot = snapshot_before(run, time)) {
    // The line sought is the snapshot itself: advance() loads it and play_until() applies it over
    // this connection state.
    restore_connection(*app_, snapshot->connected, snapshot->feed);
    reader_->seek(snapshot->line.at, snapshot->line.time);
  } else {
    reader_->seek(run.start.at, run.start.time);
    advance();  // the start line, played above
  }
  advance();
  play_until(time);
  return time;
}

void Player::wait(std::uint64_t seen, steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  woken_.wait_until(lock, until, [&] { return pokes_ != seen || stopping_; });
}

void Player::publish_ended() {
  const std::lock_guard lock(app_->mutex);
  ReplayState& replay = *app_->app.replay;
  if (replay.ended) return;
  replay.ended = true;
  replay.anchor = last_played_;
  ++app_->app.changes;
}

void Player::run() {
  std::uint64_t seen = pokes_.load() - 1;  // read the controls first
  ReplayState control;
  auto shown_second = std::chrono::floor<std::chrono::seconds>(last_played_);
  while (!stopping_) {
    // Read before the controls are copied: a key in between moves the count again, so the next
    // pass copies afresh.
    const std::uint64_t pokes = pokes_.load();
    if (pokes != seen) {
      seen = pokes;
      const std::lock_guard lock(app_->mutex);
      ReplayState& replay = *app_->app.replay;
      // Copied before the reset below, so the local jump_to stays set while a key can already ask
      // for another.
      control = replay;
      if (replay.jump_to) {
        // The clock shows the target at once, so that a key during the jump
        // counts from there.
        replay.anchor = *replay.jump_to;
        replay.anchor_real = steady_clock::now();
        replay.jump_to.reset();
        replay.ended = false;
      }
    }
    if (control.jump_to) {
      const RecordedTime landed = jump(*control.jump_to);
      const std::lock_guard lock(app_->mutex);
      ReplayState& replay = *app_->app.replay;
      // Past the last event the clock stands at that event, not at the target.
      replay.anchor = have_next_ ? landed : last_played_;
      replay.anchor_real = steady_clock::now();
      replay.ended = false;
      ++app_->app.changes;
      control = replay;
      continue;
    }
    const steady_clock::time_point forever = steady_clock::now() + std::chrono::hours(24);
    if (!have_next_) {
      publish_ended();
      wait(seen, forever);
      continue;
    }
    if (control.paused) {
      wait(seen, forever);
      continue;
    }
    if (control.speed > 0 && next_.time > control.anchor) {
      const std::chrono::duration<double, std::micro> ahead = next_.time - control.anchor;
      // With the anchor at 14:30:00, an event at 14:30:10 and speed 2, this is 10 / 2 = 5 s after
      // anchor_real. Counting from the anchor, not the previous event, keeps small delays from
      // adding up.
      const auto due = control.anchor_real +
                       std::chrono::duration_cast<steady_clock::duration>(ahead / control.speed);
      if (steady_clock::now() < due) {
        wait(seen, due);
        continue;
      }
    }
    deliver_next();
    if (control.speed <= 0) {
      // As fast as it goes: the clock shows the events' time, a second at a time.
      const auto second = std::chrono::floor<std::chrono::seconds>(last_played_);
      if (second != shown_second) {
        shown_second = second;
        const std::lock_guard lock(app_->mutex);
        app_->app.replay->anchor = last_played_;
        ++app_->app.changes;
      }
    }
  }
}

}  // namespace tapewatch::replay
