/*
 * Keeps the send state of outgoing streams by stream ID and picks the one to send from next.
 * Acknowledgements, stops and flow-control changes only update the entry's fields, and an unknown
 * ID is ignored. A closed stream is marked abandoned at once but stays in the table until
 * erase_closed, so a pointer from next_to_send must not be kept across that call.
 */
#include "scanner-sim/quic_outgoing_streams.hpp"

#include <algorithm>

namespace tapewatch::sim {

OutgoingStreams::Stream* OutgoingStreams::next_to_send(std::int64_t& id) {
  for (auto& [stream_id, stream] : streams_) {
    if (stream.pending() && !stream.blocked) {
      id = stream_id;
      return &stream;
    }
  }
  return nullptr;
}

// Clearing reset_when_sent makes an ID come out once; the reset itself is left to the caller.
std::vector<std::int64_t> OutgoingStreams::take_half_sent() {
  std::vector<std::int64_t> ids;
  for (auto& [id, stream] : streams_) {
    if (stream.reset_when_sent && !stream.pending()) {
      stream.reset_when_sent = false;
      stream.abandoned = true;
      ids.push_back(id);
    }
  }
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
  for (auto& [id, stream] : streams_) stream.blocked = false;
}

void OutgoingStreams::erase_closed() {
  for (const std::int64_t id : closed_) streams_.erase(id);
  closed_.clear();
}

// Also true when there are no streams.
bool OutgoingStreams::all_delivered() const {
  return std::all_of(streams_.begin(), streams_.end(),
                     [](const auto& entry) { return entry.second.delivered(); });
}

std::size_t OutgoingStreams::unsent() const {
  return static_cast<std::size_t>(std::count_if(
      streams_.begin(), streams_.end(), [](const auto& entry) { return entry.second.pending(); }));
}

}  // namespace tapewatch::sim
