// The stream side of QuicConnection: what the caller writes waits in outgoing_
// until ngtcp2 has taken it, what the server sends waits in streams_ until read.

#include "transport/quic_connection.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace tapewatch {

namespace {

namespace asio = boost::asio;

// The two low bits of a stream ID say who opened it and whether it runs one way.
bool server_uni_stream(std::int64_t stream) { return (stream & 0x3) == 0x3; }

}  // namespace

asio::awaitable<std::variant<std::int64_t, QuicFailure>> QuicConnection::open_bidi_stream() {
  const auto deadline = wait_deadline();
  while (true) {
    std::int64_t stream = -1;
    const int rc = ngtcp2_conn_open_bidi_stream(conn_, &stream, nullptr);
    if (rc == 0) {
      streams_.try_emplace(stream);
      co_return stream;
    }
    if (rc != NGTCP2_ERR_STREAM_ID_BLOCKED) {
      co_return QuicFailure{std::string("QUIC stream: ") + ngtcp2_strerror(rc)};
    }
    // The server has not allowed a stream yet: wait for it to do so.
    Failure failure = co_await step_until(deadline, "the server to allow a stream");
    if (failure) co_return std::move(*failure);
  }
}

asio::awaitable<QuicConnection::Failure> QuicConnection::write_all(std::int64_t stream,
                                                                   std::string bytes) {
  Outgoing& outgoing = outgoing_.emplace_back(Outgoing{stream, std::move(bytes), 0});
  const auto deadline = wait_deadline();
  while (outgoing.sent < outgoing.bytes.size()) {
    Failure failure = co_await step_until(deadline, "the server to take our data");
    if (failure) co_return failure;
  }
  // What ngtcp2 took is on its way; send the last packet now.
  co_return flush();
}

// Each read has its own deadline: a stream that stops halfway ends the connection.
asio::awaitable<StreamChunk> QuicConnection::read(std::int64_t stream) {
  const auto deadline = wait_deadline();
  while (true) {
    const auto found = streams_.find(stream);
    if (found == streams_.end()) co_return StreamChunk{{}, false, "stream not open"};
    Stream& state = found->second;
    if (state.read_position < state.data.size()) {
      co_return StreamChunk{std::string_view(state.data).substr(state.read_position), false,
                            std::nullopt};
    }
    if (state.reset_code) {
      co_return StreamChunk{
          {}, false, "stream reset by the server with code " + std::to_string(*state.reset_code)};
    }
    if (state.fin) co_return StreamChunk{{}, true, std::nullopt};
    if (state.closed) co_return StreamChunk{{}, false, "stream closed"};
    Failure failure = co_await step_until(deadline, "data on a stream");
    if (failure) co_return StreamChunk{{}, false, failure->text};
  }
}

void QuicConnection::consume(std::int64_t stream, std::size_t count) {
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return;
  Stream& state = found->second;
  state.read_position += count;
  if (state.read_position == state.data.size()) {
    state.data.clear();
    state.read_position = 0;
  }
  (void)ngtcp2_conn_extend_max_stream_offset(conn_, stream, count);
}

asio::awaitable<std::variant<std::int64_t, QuicFailure>> QuicConnection::accept_uni_stream() {
  std::optional<std::chrono::steady_clock::time_point> stall_deadline;
  while (incoming_.empty()) {
    // Credit held back waits for a batch, unless the server has no stream left.
    if (server_streams_opened_ >= server_streams_allowed_) give_credit();
    // A quiet feed may wait for ever; a server that holds every stream it may
    // open without finishing them can only be waited out like any other stall.
    Failure failure;
    if (server_out_of_streams()) {
      if (!stall_deadline) stall_deadline = wait_deadline();
      failure = co_await step_until(*stall_deadline, "the server to finish its streams");
    } else {
      stall_deadline.reset();
      failure = co_await step();
    }
    if (failure) co_return std::move(*failure);
  }
  const std::int64_t stream = incoming_.front();
  incoming_.pop_front();
  co_return stream;
}

void QuicConnection::release_uni_stream(std::int64_t stream) {
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return;
  Stream& state = found->second;
  const bool read_to_end = state.fin && state.read_position == state.data.size();
  if (!read_to_end && !state.reset_code && !state.closed && ask_to_stop_sending_) {
    (void)ngtcp2_conn_shutdown_stream_read(conn_, 0, stream, 0);
  }
  if (state.closed) {
    retire_stream(found);
    send_credit_when_due();
    return;
  }
  // ngtcp2 keeps the stream until the server finishes or resets it; so do we,
  // without its bytes, so that at most the granted window of streams exists.
  state.released = true;
  state.data = std::string();
  state.read_position = 0;
}

void QuicConnection::retire_stream(std::unordered_map<std::int64_t, Stream>::iterator stream) {
  streams_.erase(stream);
  ++credit_held_;
}

// This is the only place the server gets new stream credit: one stream for each
// retired one, so at most the window of streams ever exists.
void QuicConnection::give_credit() {
  if (credit_held_ == 0) return;
  ngtcp2_conn_extend_max_streams_uni(conn_, credit_held_);
  server_streams_allowed_ += credit_held_;
  credit_held_ = 0;
}

bool QuicConnection::server_out_of_streams() const {
  return incoming_.empty() && server_streams_opened_ >= server_streams_allowed_;
}

std::size_t QuicConnection::open_server_streams() const {
  return static_cast<std::size_t>(server_streams_opened_ - server_streams_closed_);
}

int QuicConnection::on_stream_open(ngtcp2_conn*, std::int64_t stream, void* self) {
  auto* connection = static_cast<QuicConnection*>(self);
  if (server_uni_stream(stream)) {
    ++connection->server_streams_opened_;
    connection->streams_.try_emplace(stream);
    connection->incoming_.push_back(stream);
  }
  return 0;
}

int QuicConnection::on_stream_data(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t stream,
                                   std::uint64_t, const std::uint8_t* data, std::size_t size,
                                   void* self, void*) {
  auto* connection = static_cast<QuicConnection*>(self);
  // Each stream's own window holds back unread data. The connection's window
  // reopens as data arrives: holding it back too could stall the stream being
  // read behind streams that wait their turn.
  ngtcp2_conn_extend_max_offset(conn, size);
  const auto found = connection->streams_.find(stream);
  if (found == connection->streams_.end() || found->second.released) return 0;
  found->second.data.append(reinterpret_cast<const char*>(data), size);
  if ((flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0) found->second.fin = true;
  return 0;
}

int QuicConnection::on_stream_reset(ngtcp2_conn*, std::int64_t stream, std::uint64_t,
                                    std::uint64_t code, void* self, void*) {
  auto* connection = static_cast<QuicConnection*>(self);
  const auto found = connection->streams_.find(stream);
  if (found != connection->streams_.end()) found->second.reset_code = code;
  return 0;
}

int QuicConnection::on_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t stream, std::uint64_t,
                                    void* self, void*) {
  auto* connection = static_cast<QuicConnection*>(self);
  if (server_uni_stream(stream)) ++connection->server_streams_closed_;
  const auto found = connection->streams_.find(stream);
  if (found == connection->streams_.end()) return 0;
  if (found->second.released) {
    connection->retire_stream(found);
  } else {
    found->second.closed = true;
  }
  return 0;
}

}  // namespace tapewatch
