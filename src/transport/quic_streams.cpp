#include "transport/quic_streams.hpp"

#include <string>

namespace tapewatch {

namespace {

// The two low bits of a stream ID say who opened it and whether it runs one way.
bool server_uni_stream(std::int64_t stream) { return (stream & 0x3) == 0x3; }

}  // namespace

void QuicStreams::opened_by_us(std::int64_t stream) { streams_.try_emplace(stream); }

// Only one-way streams carry messages; the server may open no other kind.
void QuicStreams::opened_by_server(std::int64_t stream) {
  if (!server_uni_stream(stream)) return;
  ++server_opened_;
  streams_.try_emplace(stream);
  incoming_.push_back(stream);
}

// A released stream keeps no bytes: the reader will not look at them.
void QuicStreams::received(std::int64_t stream, std::string_view bytes, bool fin) {
  const auto found = streams_.find(stream);
  if (found == streams_.end() || found->second.released) return;
  found->second.data.append(bytes);
  if (fin) found->second.fin = true;
}

void QuicStreams::reset_by_server(std::int64_t stream, std::uint64_t code) {
  const auto found = streams_.find(stream);
  if (found != streams_.end()) found->second.reset_code = code;
}

void QuicStreams::closed(std::int64_t stream) {
  if (server_uni_stream(stream)) ++server_closed_;
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return;
  if (found->second.released) {
    retire(found);
  } else {
    found->second.closed = true;
  }
}

std::optional<StreamChunk> QuicStreams::chunk(std::int64_t stream) const {
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return StreamChunk{{}, false, "stream not open"};
  const Stream& state = found->second;
  if (state.read_position < state.data.size()) {
    return StreamChunk{std::string_view(state.data).substr(state.read_position), false,
                       std::nullopt};
  }
  if (state.reset_code) {
    return StreamChunk{
        {}, false, "stream reset by the server with code " + std::to_string(*state.reset_code)};
  }
  if (state.fin) return StreamChunk{{}, true, std::nullopt};
  if (state.closed) return StreamChunk{{}, false, "stream closed"};
  return std::nullopt;
}

bool QuicStreams::consume(std::int64_t stream, std::size_t count) {
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return false;
  Stream& state = found->second;
  state.read_position += count;
  if (state.read_position == state.data.size()) {
    state.data.clear();
    state.read_position = 0;
  }
  return true;
}

std::optional<std::int64_t> QuicStreams::accept() {
  if (incoming_.empty()) return std::nullopt;
  const std::int64_t stream = incoming_.front();
  incoming_.pop_front();
  return stream;
}

QuicStreams::Released QuicStreams::release(std::int64_t stream) {
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return {};
  Stream& state = found->second;
  const bool read_to_end = state.fin && state.read_position == state.data.size();
  Released released;
  released.stop_sending = !read_to_end && !state.reset_code && !state.closed;
  if (state.closed) {
    retire(found);
    released.retired = true;
    return released;
  }
  // The connection keeps the stream until the server finishes or resets it; so
  // do we, without its bytes, so that at most the granted window of streams exists.
  state.released = true;
  state.data = std::string();
  state.read_position = 0;
  return released;
}

void QuicStreams::retire(std::unordered_map<std::int64_t, Stream>::iterator stream) {
  streams_.erase(stream);
  ++credit_held_;
}

std::uint64_t QuicStreams::take_batch_credit() {
  return credit_held_ >= kCreditPerFlush ? take_credit() : 0;
}

std::uint64_t QuicStreams::take_credit_when_server_blocked() {
  return server_out_of_streams() ? take_credit() : 0;
}

// The only source of new stream credit: one stream for each retired one, so at
// most the window of streams ever exists.
std::uint64_t QuicStreams::take_credit() {
  const std::uint64_t credit = credit_held_;
  allowed_ += credit;
  credit_held_ = 0;
  return credit;
}

bool QuicStreams::server_out_of_streams() const {
  return incoming_.empty() && server_opened_ >= allowed_;
}

}  // namespace tapewatch
