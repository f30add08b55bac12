#include "replay/deliver.hpp"

#include <chrono>
#include <mutex>
#include <utility>

namespace tapewatch::replay {

void deliver(const Event& event, FeedSink& sink) {
  switch (event.kind) {
    case EventKind::attempt:
      sink.attempt_started();
      break;
    case EventKind::connected:
      sink.connected(event.open);
      break;
    case EventKind::message:
      sink.message(event.text);
      break;
    case EventKind::binary:
      sink.message_without_text();
      break;
    case EventKind::close:
      sink.close_reason(event.text);
      break;
    case EventKind::ended:
      sink.attempt_ended(
          AttemptEnd{event.end_kind, event.text},
          recorded_clock(event.time + std::chrono::milliseconds(event.retry_ms)).steady);
      break;
    case EventKind::start:
    case EventKind::gap:
      break;
  }
}

void start_run(SharedApp& shared, const RecordedStart& start, RecordedTime time) {
  const std::lock_guard lock(shared.mutex);
  App& app = shared.app;
  app.symbols.clear();
  app.ah_rows.clear();
  app.connected = false;
  app.feed = FeedStatus{};
  app.feed.transport = start.transport;
  app.feed.url = start.url;
  app.feed.changed_at = recorded_clock(time).steady;
  if (app.replay) app.replay->start = start;
  ++app.changes;
}

void restore_connection(SharedApp& shared, bool connected, const FeedStatus& feed) {
  const std::lock_guard lock(shared.mutex);
  shared.app.connected = connected;
  shared.app.feed = feed;
  ++shared.app.changes;
}

namespace {

class ConnectionTracker final : public FeedSink {
 public:
  ConnectionTracker(SharedApp& shared, const EventClock& clock) : shared_(shared), clock_(clock) {}

  void attempt_started() override { tapewatch::attempt_started(shared_); }
  void connected(bool open) override { set_connected(shared_, open, clock_.read()); }
  void message(std::string_view /*text*/) override { message_without_text(); }
  void message_without_text() override { shared_.app.feed.note_message(clock_.read().steady); }
  void close_reason(std::string_view /*text*/) override {}
  void attempt_ended(AttemptEnd why, std::chrono::steady_clock::time_point next_at) override {
    tapewatch::attempt_ended(shared_, std::move(why), next_at, clock_.read());
  }

 private:
  SharedApp& shared_;
  const EventClock& clock_;
};

}  // namespace

std::unique_ptr<FeedSink> connection_tracker(SharedApp& shared, const EventClock& clock) {
  return std::make_unique<ConnectionTracker>(shared, clock);
}

}  // namespace tapewatch::replay
