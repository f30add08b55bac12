/*
 * Plays a recording into one shared state and hands the recorded texts to the watchers. Nothing
 * runs by itself: a watcher's start() or take() calls advance(), which plays what has come due,
 * updates the rows and pushes each feed text to all registered watchers. Time is kept as an offset
 * in the recording, with passes_ counting the whole passes before the current one.
 */
#include "scanner-sim/replay/replayed_market.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "feed/encode.hpp"

namespace tapewatch::sim {

namespace {

// Recorded texts a watcher holds before it falls back to the state as it stands.
constexpr std::size_t kPendingLimit = 256;

// `recorded` of the recording's time as the server's time at `speed`; never
// past a century, so that a tiny speed does not overflow the clock.
ReplayedMarket::Clock::duration real_time(std::chrono::microseconds recorded, double speed) {
  // The speed must be above 0 here; 10 s of recording at speed 2 takes 5 s. The limit has to apply
  // before the cast, which cannot represent larger values.
  const double seconds = std::chrono::duration<double>(recorded).count() / speed;
  constexpr double kCentury = 100.0 * 365 * 24 * 3600;
  return std::chrono::duration_cast<ReplayedMarket::Clock::duration>(
      std::chrono::duration<double>(std::min(seconds, kCentury)));
}

}  // namespace

// messages_ is declared before loop_ and pass_length_, so both can read it; the parameter is
// already empty by then.
ReplayedMarket::ReplayedMarket(std::unique_ptr<RecordedMessages> messages,
                               const ReplayOptions& options, Clock::time_point start)
    : messages_(std::move(messages)),
      speed_(options.speed),
      // A recording of one moment would loop on the spot; it plays once.
      loop_(options.loop && messages_->pass_length().count() > 0),
      pass_length_(messages_->pass_length()),
      start_(start) {}

std::chrono::microseconds ReplayedMarket::due_offset() {
  const auto pass_start = pass_length_ * static_cast<std::int64_t>(passes_);
  const RecordedMessage* next = messages_->next();
  return next != nullptr ? pass_start + next->offset
                         : pass_start + pass_length_;  // the next pass's first message
}

ReplayedMarket::Clock::time_point ReplayedMarket::next_due() {
  if (messages_->next() == nullptr && (!loop_ || dried_up_)) return Clock::time_point::max();
  // At speed 0 everything is due from the start, so no offset is worked out and real_time() never
  // divides by 0.
  if (speed_ <= 0.0) return start_;
  return start_ + real_time(due_offset(), speed_);
}

void ReplayedMarket::next_pass() {
  messages_->rewind();
  ++passes_;
  // A pass that begins empty ends the looping; otherwise advance() would keep starting passes with
  // nothing to play.
  dried_up_ = messages_->next() == nullptr;
}

void ReplayedMarket::advance(Clock::time_point now) {
  if (speed_ <= 0.0) {
    // A new pass starts only at the beginning of a call. Starting one after the loop below would
    // never let a looping recording return.
    if (messages_->next() == nullptr && loop_ && !dried_up_) next_pass();
    while (messages_->next() != nullptr) play_next();
    return;
  }
  // Compared in recorded time: 3 s after the start at speed 2, messages up to offset 6 s are due.
  const double elapsed_us =
      std::chrono::duration<double, std::micro>(now - start_).count() * speed_;
  while (messages_->next() != nullptr || (loop_ && !dried_up_)) {
    if (messages_->next() == nullptr) {
      next_pass();
      if (dried_up_) break;
      // Whole passes nobody asked for are skipped, but for the last one, whose
      // end state the current pass starts from.
      const auto pass_us = static_cast<double>(pass_length_.count());
      // With passes of 10 s and 57 s elapsed, behind is 5 while passes_ is 1, so passes_ becomes
      // 4. That pass plays whole, next_pass() makes it 5, and playing stops 7 s into it.
      const auto behind = std::floor(elapsed_us / pass_us);
      if (behind > static_cast<double>(passes_) + 1) passes_ = static_cast<std::size_t>(behind) - 1;
    }
    if (static_cast<double>(due_offset().count()) > elapsed_us) break;
    play_next();
  }
}

void ReplayedMarket::play_next() {
  play(*messages_->next());
  messages_->pop();
}

// Watchers get the text as recorded, not encoded again. Applying an update moves the rows out of
// the decoded message but leaves the vector's size, so counting them afterwards still works.
void ReplayedMarket::play(const RecordedMessage& message) {
  auto decoded = decoder_.decode(message.text);
  auto* feed = std::get_if<WsMessage>(&decoded);
  if (feed == nullptr) return;
  std::size_t rows = 0;
  if (auto* snapshot = std::get_if<Snapshot>(feed)) {
    rows_.clear();
    row_of_.clear();
    apply_update(snapshot->symbols);
    rows = snapshot->symbols.size();
  } else if (auto* update = std::get_if<Update>(feed)) {
    apply_update(update->symbols);
    rows = update->symbols.size();
  } else if (std::holds_alternative<AfterHoursGainers>(*feed)) {
    after_hours_ = {message.text, 0};
  } else {
    return;  // pings keep the server's own schedule
  }
  for (Watcher* watcher : watchers_) watcher->push({message.text, rows});
}

void ReplayedMarket::apply_update(std::vector<SymbolRow>& symbols) {
  for (SymbolRow& row : symbols) {
    // The index is stored before the row is moved. Rows are only appended or replaced in place
    // between snapshots, so stored indexes stay valid; a symbol listed twice keeps its later row.
    const auto [at, added] = row_of_.try_emplace(row.sym, rows_.size());
    if (added) {
      rows_.push_back(std::move(row));
    } else {
      rows_[at->second] = std::move(row);
    }
  }
}

ReplayedMarket::Message ReplayedMarket::snapshot() const {
  std::string text;
  append_list_message(text, "snapshot", rows_.size(),
                      [this](std::string& out, std::size_t i) { append_row_json(out, rows_[i]); });
  return {std::move(text), rows_.size()};
}

ReplayedMarket::Watcher::Watcher(ReplayedMarket& market) : market_(market) {
  // The market stores this address, so the watcher must be destroyed before the market.
  market_.watchers_.insert(this);
}

ReplayedMarket::Watcher::~Watcher() { market_.watchers_.erase(this); }

void ReplayedMarket::Watcher::push(const Message& message) {
  if (behind_) return;
  // The 257th unsent text discards the whole backlog, since a gap in the updates would leave the
  // client with wrong rows; later texts are ignored until start() sends the state again.
  if (pending_.size() >= kPendingLimit) {
    behind_ = true;
    pending_.clear();
    return;
  }
  pending_.push_back(message);
}

std::vector<ReplayedMarket::Message> ReplayedMarket::Watcher::start(Clock::time_point now) {
  market_.advance(now);
  // advance() has just pushed texts to this watcher too; the snapshot already contains their
  // effect, so they are dropped rather than sent twice.
  pending_.clear();
  behind_ = false;
  std::vector<Message> messages{market_.snapshot()};
  if (!market_.after_hours_.text.empty()) messages.push_back(market_.after_hours_);
  return messages;
}

std::vector<ReplayedMarket::Message> ReplayedMarket::Watcher::take(Clock::time_point now) {
  market_.advance(now);
  if (behind_) return start(now);
  return std::exchange(pending_, {});
}

}  // namespace tapewatch::sim
