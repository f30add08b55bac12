// The stream side of QuicConnection: what the caller writes waits in outgoing_
// until ngtcp2 has taken it; what the server sends and what becomes of its
// streams goes to streams_, which says what credit the server gets back.

#include <chrono>
#include <optional>
#include <string>

#include "transport/quic_connection_impl.hpp"

namespace tapewatch {

namespace {

namespace asio = boost::asio;

}  // namespace

asio::awaitable<std::variant<std::int64_t, QuicFailure>> QuicConnection::Impl::open_bidi_stream() {
  const auto deadline = wait_deadline();
  while (true) {
    std::int64_t stream = -1;
    const int rc = ngtcp2_conn_open_bidi_stream(conn_, &stream, nullptr);
    if (rc == 0) {
      streams_.opened_by_us(stream);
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

asio::awaitable<QuicConnection::Failure> QuicConnection::Impl::write_all(std::int64_t stream,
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
asio::awaitable<StreamChunk> QuicConnection::Impl::read(std::int64_t stream) {
  const auto deadline = wait_deadline();
  while (true) {
    if (std::optional<StreamChunk> chunk = streams_.chunk(stream)) co_return std::move(*chunk);
    Failure failure = co_await step_until(deadline, "data on a stream");
    if (failure) co_return StreamChunk{{}, false, failure->text};
  }
}

void QuicConnection::Impl::consume(std::int64_t stream, std::size_t count) {
  if (streams_.consume(stream, count)) {
    (void)ngtcp2_conn_extend_max_stream_offset(conn_, stream, count);
  }
}

asio::awaitable<std::variant<std::int64_t, QuicFailure>> QuicConnection::Impl::accept_uni_stream() {
  std::optional<std::chrono::steady_clock::time_point> stall_deadline;
  while (true) {
    if (const std::optional<std::int64_t> stream = streams_.accept()) co_return *stream;
    // Credit held back waits for a batch, unless the server has no stream left.
    give_credit(streams_.take_credit_when_server_blocked());
    // A quiet feed may wait for ever; a server that holds every stream it may
    // open without finishing them can only be waited out like any other stall.
    Failure failure;
    if (streams_.server_out_of_streams()) {
      if (!stall_deadline) stall_deadline = wait_deadline();
      failure = co_await step_until(*stall_deadline, "the server to finish its streams");
    } else {
      stall_deadline.reset();
      failure = co_await step();
    }
    if (failure) co_return std::move(*failure);
  }
}

void QuicConnection::Impl::release_uni_stream(std::int64_t stream) {
  const QuicStreams::Released released = streams_.release(stream);
  if (released.stop_sending && ask_to_stop_sending_) {
    (void)ngtcp2_conn_shutdown_stream_read(conn_, 0, stream, 0);
  }
  if (released.retired) send_credit_when_due();
}

void QuicConnection::Impl::give_credit(std::uint64_t credit) {
  if (credit > 0) ngtcp2_conn_extend_max_streams_uni(conn_, credit);
}

int QuicConnection::Impl::on_stream_open(ngtcp2_conn*, std::int64_t stream, void* self) {
  static_cast<Impl*>(self)->streams_.opened_by_server(stream);
  return 0;
}

int QuicConnection::Impl::on_stream_data(ngtcp2_conn* conn, std::uint32_t flags,
                                         std::int64_t stream, std::uint64_t,
                                         const std::uint8_t* data, std::size_t size, void* self,
                                         void*) {
  // Each stream's own window holds back unread data. The connection's window
  // reopens as data arrives: holding it back too could stall the stream being
  // read behind streams that wait their turn.
  ngtcp2_conn_extend_max_offset(conn, size);
  static_cast<Impl*>(self)->streams_.received(
      stream, std::string_view(reinterpret_cast<const char*>(data), size),
      (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
  return 0;
}

int QuicConnection::Impl::on_stream_reset(ngtcp2_conn*, std::int64_t stream, std::uint64_t,
                                          std::uint64_t code, void* self, void*) {
  static_cast<Impl*>(self)->streams_.reset_by_server(stream, code);
  return 0;
}

int QuicConnection::Impl::on_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t stream,
                                          std::uint64_t, void* self, void*) {
  static_cast<Impl*>(self)->streams_.closed(stream);
  return 0;
}

}  // namespace tapewatch
