// The sending side of a server connection: streams packed into packets, the
// packets sent in batches, and ngtcp2's expiry timer.
#include "scanner-sim/quic/connection.hpp"

#include <chrono>
#include <span>
#include <vector>

#include <boost/asio/post.hpp>

#include "scanner-sim/quic/expiry_timer.hpp"

namespace tapewatch::sim {

namespace asio = boost::asio;

namespace {

constexpr std::uint64_t kResetError = 0x11;  // for streams stopped halfway

}  // namespace

// Streams handed over by the application go out together once it waits: one
// flush packs as many as fit into each packet.
void QuicServerConnection::flush_soon() {
  if (flush_posted_) return;
  flush_posted_ = true;
  asio::post(timer_.get_executor(), [self = shared_from_this()] {
    if (self->flush_posted_) self->flush();
  });
}

void QuicServerConnection::flush() {
  flush_posted_ = false;
  if (state_ != State::open) return;
  const ngtcp2_tstamp timestamp = now();
  send_packets(timestamp);
  if (state_ == State::open && reset_half_sent_streams()) send_packets(timestamp);
  if (state_ != State::open) return;
  ngtcp2_conn_update_pkt_tx_time(conn_, timestamp);
  streams_.erase_closed();
  wake();
  arm_timer();
}

// Packs stream data into packets until ngtcp2 has nothing more to send, or the
// congestion window is full, and sends them in batches.
void QuicServerConnection::send_packets(ngtcp2_tstamp timestamp) {
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  ngtcp2_pkt_info info{};
  while (true) {
    if (batch_.full()) endpoint_.send_batch(batch_);
    std::int64_t stream_id = -1;
    OutgoingStreams::Stream* stream = streams_.next_to_send(stream_id);
    ngtcp2_vec data{};
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (stream != nullptr) {
      data.base = reinterpret_cast<std::uint8_t*>(stream->data.data()) + stream->offset;
      data.len = stream->data.size() - stream->offset;
      if (stream->fin) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;  // with the stream's last bytes
    }
    ngtcp2_ssize written_data = -1;
    const std::span<std::uint8_t> slot = batch_.slot();
    const ngtcp2_ssize written =
        ngtcp2_conn_writev_stream(conn_, &path.path, &info, slot.data(), slot.size(), &written_data,
                                  flags, stream_id, &data, stream != nullptr ? 1 : 0, timestamp);
    if (stream != nullptr && written_data >= 0) {
      stream->offset += static_cast<std::size_t>(written_data);
      if (stream->fin && stream->offset == stream->data.size()) stream->fin_sent = true;
    }
    if (written == NGTCP2_ERR_WRITE_MORE) continue;
    if (written == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
      stream->blocked = true;
      continue;
    }
    if (written == NGTCP2_ERR_STREAM_SHUT_WR || written == NGTCP2_ERR_STREAM_NOT_FOUND) {
      stream->abandoned = true;
      continue;
    }
    if (written <= 0) {
      if (!batch_.empty()) endpoint_.send_batch(batch_);
      if (written < 0) fail(static_cast<int>(written));
      return;
    }
    batch_.commit(static_cast<std::size_t>(written), path.path.remote);
  }
}

// Resets the streams that were to stop halfway once their half is out.
// Returns whether it reset any, whose RESET_STREAM frames are then to be sent.
bool QuicServerConnection::reset_half_sent_streams() {
  const std::vector<std::int64_t> half_sent = streams_.take_half_sent();
  for (const std::int64_t id : half_sent) {
    ngtcp2_conn_shutdown_stream_write(conn_, 0, id, kResetError);
  }
  return !half_sent.empty();
}

void QuicServerConnection::wake() { wake_.cancel(); }

void QuicServerConnection::arm_timer() {
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  switch (expiry_action(armed_expiry_, expiry, now())) {
    case ExpiryAction::keep_timer:
      return;
    case ExpiryAction::handle_now:
      if (expiry_posted_) return;
      expiry_posted_ = true;
      asio::post(timer_.get_executor(), [self = shared_from_this()] {
        self->expiry_posted_ = false;
        self->on_timer();
      });
      return;
    case ExpiryAction::set_timer:
      armed_expiry_ = expiry;
      timer_.expires_at(Clock::time_point(std::chrono::nanoseconds(expiry)));
      timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
        if (error) return;
        self->armed_expiry_.reset();
        self->on_timer();
      });
      return;
  }
}

void QuicServerConnection::on_timer() {
  if (state_ != State::open) return;
  const ngtcp2_tstamp timestamp = now();
  if (ngtcp2_conn_get_expiry(conn_) > timestamp) {
    arm_timer();  // set for an earlier instant than what is due now
    return;
  }
  const int result = ngtcp2_conn_handle_expiry(conn_, timestamp);
  if (result != 0) {
    fail(result);
    return;
  }
  flush();
}

}  // namespace tapewatch::sim
