#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "feed/decoder.hpp"
#include "feed/rows.hpp"
#include "scanner-sim/market/shared_market.hpp"
#include "scanner-sim/replay/recorded_messages.hpp"
#include "scanner-sim/replay/replay_options.hpp"

namespace tapewatch::sim {

// A recording's feed played back as the server's one market: its messages
// come due at their recorded pace from the server's start, whether or not a
// client watches, and each decoded one moves the market's state on: a
// snapshot replaces the rows, an update replaces each of its rows by symbol,
// an after-hours list replaces the list. Pings and texts that are no feed
// message are skipped. Not thread-safe: the server's one thread touches it.
class ReplayedMarket {
 public:
  using Clock = std::chrono::steady_clock;
  using Message = SharedMarket::Message;

  // One connection's view: the state when it starts, then the recorded texts
  // that came due since. One that falls far behind gets the state again
  // instead, so that a stalled client costs a bounded amount.
  class Watcher {
   public:
    explicit Watcher(ReplayedMarket& market);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Plays what has come due at `now`, then what this watcher has not sent
    // yet: the recorded texts in order, or a new snapshot and after-hours list.
    std::vector<Message> take(Clock::time_point now);
    // The rows as they stand and the last after-hours list (none before the first).
    std::vector<Message> start(Clock::time_point now);

   private:
    friend class ReplayedMarket;
    void push(const Message& message);

    ReplayedMarket& market_;
    std::vector<Message> pending_;
    bool behind_ = false;  // pending_ overflowed: send the state again
  };

  ReplayedMarket(std::unique_ptr<RecordedMessages> messages, const ReplayOptions& options,
                 Clock::time_point start);
  ReplayedMarket(const ReplayedMarket&) = delete;
  ReplayedMarket& operator=(const ReplayedMarket&) = delete;

  // When the next recorded message comes due; Clock::time_point::max() after the
  // last of a recording played once. Reads the next message if it has not yet.
  Clock::time_point next_due();
  // Plays every message due at `now`. As fast as it goes, that is one pass at most.
  void advance(Clock::time_point now);

  const std::vector<SymbolRow>& rows() const { return rows_; }

 private:
  std::chrono::microseconds due_offset();  // of the next message, in recorded time
  void play_next();
  void play(const RecordedMessage& message);
  void next_pass();
  void apply_update(std::vector<SymbolRow>& symbols);
  Message snapshot() const;

  const std::unique_ptr<RecordedMessages> messages_;
  const double speed_;
  const bool loop_;
  const std::chrono::microseconds pass_length_;  // from the first message to the last
  const Clock::time_point start_;
  std::size_t passes_ = 0;  // passes played whole
  bool dried_up_ = false;   // a pass began with no message: the file is gone
  FeedDecoder decoder_;
  std::vector<SymbolRow> rows_;  // in snapshot order, new symbols after
  std::unordered_map<std::string, std::size_t> row_of_;
  Message after_hours_;  // the last list as recorded; no text before the first
  std::unordered_set<Watcher*> watchers_;
};

}  // namespace tapewatch::sim
