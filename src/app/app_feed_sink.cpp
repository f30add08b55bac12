/*
 * Turns the transport's callbacks into updates of the shared App, passing text through one decoder
 * that is built on first use and dropped when the attempt ends.
 */
#include "app/app_feed_sink.hpp"

#include <utility>

#include "state/apply.hpp"

namespace tapewatch {

AppFeedSink::AppFeedSink(AppHandle app) : app_(std::move(app)) {}

AppFeedSink::AppFeedSink(AppHandle app, std::function<FeedClock()> clock)
    : app_(std::move(app)), clock_(std::move(clock)) {}

// The qualifier is needed: inside the class, the member of the same name hides the free function.
void AppFeedSink::attempt_started() { tapewatch::attempt_started(*app_); }

void AppFeedSink::connected(bool open) { set_connected(*app_, open, now()); }

void AppFeedSink::message(std::string_view text) {
  // One clock read per message: the decode after it costs far more.
  app_->app.feed.note_message(steady_now());
  apply_ws_message(*app_, decoder(), text);
}

void AppFeedSink::message_without_text() { app_->app.feed.note_message(steady_now()); }

// Shares the decoder with message(), but skips note_message, so a close reason is not noted as a
// message here.
void AppFeedSink::close_reason(std::string_view text) { apply_ws_message(*app_, decoder(), text); }

void AppFeedSink::attempt_ended(AttemptEnd why, std::chrono::steady_clock::time_point next_at) {
  decoder_.reset();
  tapewatch::attempt_ended(*app_, std::move(why), next_at, now());
}

FeedDecoder& AppFeedSink::decoder() {
  if (!decoder_) decoder_.emplace();
  return *decoder_;
}

}  // namespace tapewatch
