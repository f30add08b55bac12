/*
 * Prepares a recording for replay and builds the player for it. The file is read in two passes:
 * prepare_replay indexes it and reports problems as text, then start_replay opens it again and
 * takes over the index. The sink and the player share one event clock, so messages reaching the
 * App are timed by the replay's clock.
 */
#include "app/start_replay.hpp"

#include <mutex>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "app/app_feed_sink.hpp"
#include "version.hpp"

namespace tapewatch {

std::optional<replay::RecordingIndex> prepare_replay(const std::string& path, std::ostream& err) {
  std::string error;
  std::optional<replay::RecordingIndex> index = replay::index_recording(path, error);
  if (!index) {
    err << kProgramName << ": cannot read '" << path << "': " << error << '\n';
    return std::nullopt;
  }
  if (!index->playable()) {
    err << kProgramName << ": nothing to replay in '" << path
        << "': no start line with events after it";
    // Skipped lines may explain why nothing playable was found.
    if (index->skipped.any()) err << " (" << describe(index->skipped) << ")";
    err << '\n';
    return std::nullopt;
  }
  return index;
}

std::unique_ptr<replay::Player> start_replay(const Args& args, replay::RecordingIndex index,
                                             AppHandle app, bool threaded) {
  std::string error;
  auto reader = replay::RecordingReader::open(*args.replay, error);
  // Indexing succeeded earlier, but this is a fresh open and can still fail; the App has not been
  // changed at this point.
  if (!reader) throw std::runtime_error("cannot read '" + *args.replay + "': " + error);
  {
    const std::lock_guard lock(app->mutex);
    // emplace discards any earlier replay state, so only the speed differs from the defaults.
    app->app.replay.emplace().speed = args.speed;
  }
  auto clock = std::make_shared<replay::EventClock>();
  auto sink = std::make_shared<AppFeedSink>(app, [clock] { return clock->read(); });
  auto player = std::make_unique<replay::Player>(std::move(reader), std::move(index),
                                                 std::move(app), std::move(sink), clock);
  if (threaded) player->start();
  return player;
}

void report_skipped(const replay::SkipCounts& skipped, std::ostream& err) {
  if (skipped.any()) err << kProgramName << ": replay " << describe(skipped) << '\n';
}

}  // namespace tapewatch
