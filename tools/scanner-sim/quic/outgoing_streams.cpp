/*
 * Holds the bytes of outgoing streams in one map that owns them, and keeps a second map of
 * pointers to those that may still have something to send. Adding a stream enters it in both.
 * Picking the next one drops finished entries from the second map on the way, while only
 * erase_closed takes streams out of the first. Reports from ngtcp2 merely mark a stream, so its
 * bytes stay in place until that erasure.
 */
#include "scanner-sim/quic/outgoing_streams.hpp"

#include <algorithm>

namespace tapewatch::sim {

void OutgoingStreams::add(std::int64_t id, Stream stream) {
  if (stream.reset_when_sent) halves_.push_back(id);
  // Map nodes do not move, so the pointer kept in unsent_ stays valid while other streams come and
  // go.
  Stream& added = streams_[id];
  added = std::move(stream);
  unsent_[id] = &added;
}

OutgoingStreams::Stream* OutgoingStreams::next_to_send(std::int64_t& id) {
  for (auto next = unsent_.begin(); next != unsent_.end();) {
    Stream& stream = *next->second;
    if (!stream.pending()) {
      next = unsent_.erase(next);
    } else if (stream.blocked) {
      // Skipped but kept, so that a later unblock makes it eligible again; a blocked stream does
      // not hold up newer ones.
      ++next;
    } else {
      id = next->first;
      return &stream;
    }
  }
  return nullptr;
}

std::vector<std::int64_t> OutgoingStreams::take_half_sent() {
  std::vector<std::int64_t> ids;
  std::erase_if(halves_, [&](std::int64_t id) {
    const auto found = streams_.find(id);
    if (found == streams_.end()) return true;
    Stream& stream = found->second;
    // Its half is not fully out yet: the id stays in halves_ for a later call.
    if (stream.pending()) return false;
    stream.reset_when_sent = false;
    // Counts as delivered from here on, so all_delivered does not wait for acknowledgements of a
    // reset stream.
    stream.abandoned = true;
    ids.push_back(id);
    return true;
  });
  return ids;
}

void OutgoingStreams::acked(std::int64_t id, std::uint64_t size) {
  const auto found = streams_.find(id);
  if (found != streams_.end()) found->second.acked += size;
}

void OutgoingStreams::stopped(std::int64_t id) {
  const auto found = streams_.find(id);
  if (found != streams_.end()) found->second.abandoned = true;
}

void OutgoingStreams::closed(std::int64_t id) {
  stopped(id);
  closed_.push_back(id);
}

void OutgoingStreams::unblock(std::int64_t id) {
  const auto found = streams_.find(id);
  if (found != streams_.end()) found->second.blocked = false;
}

void OutgoingStreams::unblock_all() {
  // Only a stream with something left to send can be blocked.
  for (const auto& [id, stream] : unsent_) stream->blocked = false;
}

void OutgoingStreams::erase_closed() {
  for (const std::int64_t id : closed_) {
    // Leaves both maps together, or unsent_ would keep a pointer to a destroyed stream.
    unsent_.erase(id);
    streams_.erase(id);
  }
  closed_.clear();
}

bool OutgoingStreams::all_delivered() const {
  return std::all_of(streams_.begin(), streams_.end(),
                     [](const auto& entry) { return entry.second.delivered(); });
}

std::size_t OutgoingStreams::unsent() {
  prune_unsent();
  return unsent_.size();
}

void OutgoingStreams::prune_unsent() {
  std::erase_if(unsent_, [](const auto& entry) { return !entry.second->pending(); });
}

}  // namespace tapewatch::sim
