/*
 * Runs the server end of a QUIC connection on ngtcp2, GnuTLS and Asio. Datagrams enter through
 * receive, where ngtcp2 calls the on_ functions; these update the stream table and the auth
 * fields, and receive acts on them before flush writes packets. Coroutines queue data with
 * send_stream and sleep on wake_, which is cancelled by flush, a raised stream limit or the end of
 * the connection. The state goes from open to gone, directly or through closing, and never back.
 */
#include "scanner-sim/quic_connection.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include <gnutls/crypto.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "scanner-sim/quic_auth.hpp"
#include "scanner-sim/quic_endpoint.hpp"
#include "scanner-sim/quic_feed.hpp"

namespace tapewatch::sim {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr std::size_t kConnectionIdLength = 18;
// Also the receive window of the client's stream in set_up.
constexpr std::size_t kMaxAuthLine = 64 * 1024;  // more than any key needs
// send_stream holds its caller at 16 and lets it go on at 15, which bounds the data queued for a
// slow client.
constexpr std::size_t kMaxUnsentStreams =
    16;  // the feed waits while this many streams are not yet sent
constexpr std::size_t kPacketBuffer = 64 * 1024;
constexpr std::uint64_t kAuthLineTooLong = 1;
constexpr std::uint64_t kResetError = 0x11;
constexpr std::uint64_t kStoppingError = 0;

// The zeros keep the buffer defined on failure, since ngtcp2's rand callback returns void and
// cannot report an error.
void random_bytes(std::uint8_t* dest, std::size_t length) {
  if (gnutls_rnd(GNUTLS_RND_NONCE, dest, length) != 0) std::fill_n(dest, length, std::uint8_t{0});
}

void random_bytes_cb(std::uint8_t* dest, std::size_t length, const ngtcp2_rand_ctx* /*context*/) {
  random_bytes(dest, length);
}

// The result points into `endpoint`, which has to stay in place for as long as the address is
// used.
ngtcp2_addr address_of(const udp::endpoint& endpoint) {
  // ngtcp2 only reads through the pointer.
  return {const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(endpoint.data())),
          static_cast<ngtcp2_socklen>(endpoint.size())};
}

// The low bit of a stream ID tells who opened it (0 for the client), the next bit its direction (0
// for bidirectional): 0, 4 and 8 pass, while 3, the server's first unidirectional stream, does
// not.
bool is_client_bidi(std::int64_t stream_id) { return (stream_id & 0x3) == 0; }

QuicConnection* self_of(void* user_data) { return static_cast<QuicConnection*>(user_data); }

}  // namespace

// Construction and set_up are separate steps because set_up calls shared_from_this, which needs a
// shared_ptr that already owns the object. The count goes up first, so failed attempts are
// included.
std::shared_ptr<QuicConnection> QuicConnection::accept(QuicEndpoint& endpoint,
                                                       const ngtcp2_pkt_hd& initial,
                                                       const udp::endpoint& remote) {
  ++endpoint.context().quic_log.connections;
  auto connection = std::make_shared<QuicConnection>(endpoint, remote);
  if (!connection->set_up(initial, endpoint.local())) return nullptr;
  return connection;
}

QuicConnection::QuicConnection(QuicEndpoint& endpoint, udp::endpoint remote)
    : endpoint_(endpoint),
      remote_(std::move(remote)),
      timer_(endpoint.executor()),
      wake_(endpoint.executor()),
      packet_(kPacketBuffer) {}

// Either pointer is still null when set_up stopped early.
QuicConnection::~QuicConnection() {
  if (conn_ != nullptr) ngtcp2_conn_del(conn_);
  if (tls_ != nullptr) gnutls_deinit(tls_);
}

const ServerContext& QuicConnection::context() const { return endpoint_.context(); }

QuicLog& QuicConnection::log() { return endpoint_.context().quic_log; }

// Registers the connection IDs last, so a failure on the way leaves nothing behind in the
// endpoint.
bool QuicConnection::set_up(const ngtcp2_pkt_hd& initial, const udp::endpoint& local) {
  local_ = local;
  ngtcp2_cid scid;
  scid.datalen = kConnectionIdLength;
  random_bytes(scid.data, scid.datalen);

  ngtcp2_callbacks callbacks{};
  callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
  callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
  callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
  callbacks.update_key = ngtcp2_crypto_update_key_cb;
  callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  callbacks.rand = random_bytes_cb;
  callbacks.handshake_completed = on_handshake_completed;
  callbacks.recv_stream_data = on_stream_data;
  callbacks.acked_stream_data_offset = on_acked;
  callbacks.stream_close = on_stream_close;
  callbacks.stream_stop_sending = on_stream_stop;
  callbacks.extend_max_local_streams_uni = on_more_streams;
  callbacks.extend_max_stream_data = on_more_stream_data;
  callbacks.get_new_connection_id = on_new_connection_id;
  callbacks.remove_connection_id = on_remove_connection_id;

  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now();

  // Room for the auth line on one bidirectional stream; the client opens no
  // unidirectional streams of its own.
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_streams_bidi = 1;
  params.initial_max_streams_uni = 0;
  params.initial_max_stream_data_bidi_remote = kMaxAuthLine;
  params.initial_max_data = 1024 * 1024;
  params.max_idle_timeout = 30 * NGTCP2_SECONDS;
  // The client compares this with the ID it first sent to and abandons the handshake if they
  // differ.
  params.original_dcid = initial.dcid;
  params.original_dcid_present = 1;
  params.stateless_reset_token_present = 1;
  // reset_statelessly asks for the token again with the same ID, so both calls have to give the
  // same bytes.
  endpoint_.stateless_reset_token(scid, params.stateless_reset_token);
  scid_ = scid;

  const ngtcp2_path path{address_of(local_), address_of(remote_), nullptr};
  // The client's source ID becomes the ID this side sends to; the last argument is the user_data
  // handed to the callbacks.
  if (ngtcp2_conn_server_new(&conn_, &initial.scid, &scid, &path, initial.version, &callbacks,
                             &settings, &params, nullptr, this) != 0) {
    // Keeps the destructor from deleting a connection that was not created.
    conn_ = nullptr;
    return false;
  }
  // TLS finds the connection through this reference, so it is filled in before the session is
  // made.
  conn_ref_.get_conn = conn_of;
  conn_ref_.user_data = this;
  tls_ = endpoint_.tls().new_session(&conn_ref_);
  if (tls_ == nullptr) return false;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_);

  // The client's first packets still carry the connection ID it made up.
  endpoint_.add_connection_id(initial.dcid, shared_from_this());
  endpoint_.add_connection_id(scid, shared_from_this());
  return true;
}

// Feeds a datagram to ngtcp2, then does the work its callbacks left behind. While closing, the
// saved close packet is the only answer; once gone, there is none.
void QuicConnection::receive(std::span<const std::uint8_t> datagram, const udp::endpoint& remote) {
  if (state_ == State::closing) {
    endpoint_.send_packet(close_packet_, address_of(remote_));
    return;
  }
  if (state_ != State::open) return;
  const ngtcp2_path path{address_of(local_), address_of(remote), nullptr};
  const ngtcp2_pkt_info info{};
  const int result =
      ngtcp2_conn_read_pkt(conn_, &path, &info, datagram.data(), datagram.size(), now());
  if (result != 0) {
    fail(result);
    return;
  }
  // Tested after the read, because ngtcp2 derives the keys for its CONNECTION_CLOSE from the
  // client's first packet.
  if (context().options.quic.close_during_handshake &&
      !ngtcp2_conn_get_handshake_completed(conn_)) {
    ngtcp2_ccerr error;
    ngtcp2_ccerr_default(&error);
    ngtcp2_ccerr_set_transport_error(&error, NGTCP2_CONNECTION_REFUSED, nullptr, 0);
    close_with(error);
    return;
  }
  // Any packet may have raised the client's flow-control limits.
  for (auto& [id, stream] : streams_) stream.blocked = false;
  if (auth_line_ready_) handle_auth_line();
  if (auth_too_long_) {
    close(kAuthLineTooLong, "auth line too long");
    return;
  }
  flush();
}

// Reading the auth line happens here, after ngtcp2 has returned: answering it
// writes to the stream and may start the feed.
void QuicConnection::handle_auth_line() {
  auth_line_ready_ = false;
  const auto line_end = auth_buffer_.find('\n');
  // The line feed is left out, and so is anything that followed it.
  std::string line = auth_buffer_.substr(0, line_end);
  auto& log = endpoint_.context().quic_log;
  // Has to come before the log entry, which moves `line` away.
  const bool accepted = accepts_auth_line(line, context().options);
  log.record_auth_line(std::move(line));
  ++(accepted ? log.accepted : log.refused);

  OutgoingStream reply;
  reply.data = auth_reply(accepted, context().options.quic);
  reply.fin = context().options.quic.finish_after_reply;
  // While this entry exists, on_stream_data ignores whatever else the client sends on the stream.
  streams_[auth_stream_] = std::move(reply);
  // The shared_ptr keeps the connection alive while the coroutine runs. A refused client gets one
  // too, with `accepted` false.
  asio::co_spawn(endpoint_.executor(), serve_quic_client(shared_from_this(), accepted),
                 asio::detached);
}

// The waits on wake_ have no deadline, so a cancel ends them, and as_tuple returns that as a value
// instead of throwing. Being woken says only that something changed, hence the loops test their
// conditions afresh.
asio::awaitable<bool> QuicConnection::send_stream(std::string bytes, bool reset_half) {
  std::int64_t stream_id = -1;
  while (true) {
    if (state_ != State::open) co_return false;
    const int opened = ngtcp2_conn_open_uni_stream(conn_, &stream_id, nullptr);
    if (opened == 0) break;
    if (opened != NGTCP2_ERR_STREAM_ID_BLOCKED) co_return false;
    // The client's MAX_STREAMS wakes us.
    wake_.expires_at(Clock::time_point::max());
    co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  OutgoingStream stream;
  if (reset_half) {
    // Rounds down: 101 bytes leave 50, and a single byte leaves none, so that stream is reset
    // without data.
    bytes.resize(bytes.size() / 2);
    stream.fin = false;
    stream.reset_when_sent = true;
  }
  stream.data = std::move(bytes);
  streams_[stream_id] = std::move(stream);
  // Sends now instead of with the next datagram or timer. This can end the connection, so the
  // state is tested again below.
  flush();
  while (state_ == State::open && unsent_streams() >= kMaxUnsentStreams) {
    wake_.expires_at(Clock::time_point::max());
    co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return state_ == State::open;
}

// Closed streams leave the table, and an empty table counts as delivered.
asio::awaitable<bool> QuicConnection::wait_until_delivered() {
  while (state_ == State::open && !all_delivered()) {
    wake_.expires_at(Clock::time_point::max());
    co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return state_ == State::open;
}

// wake_ is cancelled for unrelated events too, so an early wake-up just waits again for the same
// deadline. A deadline already past returns without suspending.
asio::awaitable<bool> QuicConnection::sleep_until(Clock::time_point deadline) {
  while (state_ == State::open && Clock::now() < deadline) {
    wake_.expires_at(deadline);
    co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return state_ == State::open;
}

bool QuicConnection::all_delivered() const {
  return std::all_of(streams_.begin(), streams_.end(),
                     [](const auto& entry) { return entry.second.delivered(); });
}

// Blocked streams count as well, so a client that grants no more window also holds back
// send_stream.
std::size_t QuicConnection::unsent_streams() const {
  return static_cast<std::size_t>(std::count_if(
      streams_.begin(), streams_.end(), [](const auto& entry) { return entry.second.pending(); }));
}

// The first round gets the halves out, their resets follow, and the second round carries the reset
// frames. Either round can end the connection. Closed streams are erased only after the writing,
// since send_packets works on pointers to the entries.
void QuicConnection::flush() {
  if (state_ != State::open) return;
  const ngtcp2_tstamp timestamp = now();
  send_packets(timestamp);
  if (state_ == State::open && reset_half_sent_streams()) send_packets(timestamp);
  if (state_ != State::open) return;
  // Called once per burst, so that ngtcp2 can pace the next one.
  ngtcp2_conn_update_pkt_tx_time(conn_, timestamp);
  for (const std::int64_t id : closed_streams_) streams_.erase(id);
  closed_streams_.clear();
  wake();
  arm_timer();
}

// Packs stream data into packets until ngtcp2 has nothing more to send, or the
// congestion window is full.
void QuicConnection::send_packets(ngtcp2_tstamp timestamp) {
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  ngtcp2_pkt_info info{};
  while (true) {
    std::int64_t stream_id = -1;
    OutgoingStream* stream = next_to_send(stream_id);
    ngtcp2_vec data{};
    // MORE lets ngtcp2 keep a packet open for data from further streams; a call without a stream,
    // with ID -1, completes it.
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (stream != nullptr) {
      data.base = reinterpret_cast<std::uint8_t*>(stream->data.data()) + stream->offset;
      data.len = stream->data.size() - stream->offset;
      if (stream->fin) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize written_data = -1;
    const ngtcp2_ssize written = ngtcp2_conn_writev_stream(
        conn_, &path.path, &info, packet_.data(), packet_.size(), &written_data, flags, stream_id,
        &data, stream != nullptr ? 1 : 0, timestamp);
    // -1 means no stream frame was written, while 0 is a valid empty frame that carries only the
    // FIN. If 500 of 1200 bytes are taken, offset becomes 500, and fin_sent has to wait until it
    // reaches 1200.
    if (stream != nullptr && written_data >= 0) {
      stream->offset += static_cast<std::size_t>(written_data);
      if (stream->fin && stream->offset == stream->data.size()) stream->fin_sent = true;
    }
    // The packet is unfinished, so packet_ must stay untouched until a later call completes it.
    if (written == NGTCP2_ERR_WRITE_MORE) continue;
    if (written == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
      // Without this mark next_to_send would return the same stream again and the loop would not
      // end.
      stream->blocked = true;
      continue;
    }
    if (written == NGTCP2_ERR_STREAM_SHUT_WR || written == NGTCP2_ERR_STREAM_NOT_FOUND) {
      // The remaining bytes are given up, and wait_until_delivered stops waiting for them.
      stream->abandoned = true;
      continue;
    }
    if (written < 0) {
      fail(static_cast<int>(written));
      return;
    }
    if (written == 0) return;
    endpoint_.send_packet({packet_.data(), static_cast<std::size_t>(written)}, path.path.remote);
  }
}

// The pointer survives changes to other map entries, but not the erasing in flush.
QuicConnection::OutgoingStream* QuicConnection::next_to_send(std::int64_t& stream_id) {
  for (auto& [id, stream] : streams_) {
    if (stream.pending() && !stream.blocked) {
      stream_id = id;
      return &stream;
    }
  }
  return nullptr;
}

// Resets the streams that were to stop halfway once their half is out.
// Returns whether it reset any, whose RESET_STREAM frames are then to be sent.
bool QuicConnection::reset_half_sent_streams() {
  bool reset = false;
  for (auto& [id, stream] : streams_) {
    if (stream.reset_when_sent && !stream.pending()) {
      // Cleared so that the next flush does not reset the stream a second time.
      stream.reset_when_sent = false;
      stream.abandoned = true;
      ngtcp2_conn_shutdown_stream_write(conn_, 0, id, kResetError);
      reset = true;
    }
  }
  return reset;
}

// Cancelling only queues the waiter's completion: no coroutine resumes inside this call, so ngtcp2
// callbacks can use it.
void QuicConnection::wake() { wake_.cancel(); }

void QuicConnection::arm_timer() {
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  // Re-arming costs system calls; a wait for the same instant is already pending.
  if (armed_expiry_ == expiry) return;
  armed_expiry_ = expiry;
  // The largest timestamp is ngtcp2's way of saying that it has no deadline.
  if (expiry == std::numeric_limits<ngtcp2_tstamp>::max()) {
    timer_.cancel();
    return;
  }
  timer_.expires_at(Clock::time_point(std::chrono::nanoseconds(expiry)));
  // The handler owns a shared_ptr, so a pending wait keeps the connection alive; drop cancels it.
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (!error) self->on_timer();
  });
}

void QuicConnection::on_timer() {
  // No wait is pending now; with the old value left in place, arm_timer would skip a new wait for
  // the same instant.
  armed_expiry_.reset();
  if (state_ == State::closing) {
    drop();
    return;
  }
  if (state_ != State::open) return;
  const ngtcp2_tstamp timestamp = now();
  if (ngtcp2_conn_get_expiry(conn_) > timestamp) {
    arm_timer();  // a timer that was re-armed while this one was already due
    return;
  }
  const int result = ngtcp2_conn_handle_expiry(conn_, timestamp);
  if (result != 0) {
    fail(result);
    return;
  }
  flush();
}

// An error from ngtcp2: the connection ends, quietly when the client closed it
// or it timed out, otherwise with CONNECTION_CLOSE.
void QuicConnection::fail(int liberr) {
  if (liberr == NGTCP2_ERR_DRAINING || liberr == NGTCP2_ERR_DROP_CONN ||
      liberr == NGTCP2_ERR_IDLE_CLOSE || liberr == NGTCP2_ERR_HANDSHAKE_TIMEOUT ||
      liberr == NGTCP2_ERR_CLOSING) {
    drop();
    return;
  }
  ngtcp2_ccerr error;
  ngtcp2_ccerr_default(&error);
  // A TLS failure is reported with the alert that GnuTLS raised.
  if (liberr == NGTCP2_ERR_CRYPTO) {
    ngtcp2_ccerr_set_tls_alert(&error, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
  } else {
    ngtcp2_ccerr_set_liberr(&error, liberr, nullptr, 0);
  }
  close_with(error);
}

void QuicConnection::close(std::uint64_t app_error, std::string_view reason) {
  if (state_ != State::open) return;
  ngtcp2_ccerr error;
  ngtcp2_ccerr_default(&error);
  ngtcp2_ccerr_set_application_error(
      &error, app_error, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
  close_with(error);
}

// Sends CONNECTION_CLOSE and keeps answering with it for three probe timeouts,
// in case it was lost.
void QuicConnection::close_with(const ngtcp2_ccerr& error) {
  // A second error must not replace the saved packet or restart the closing period.
  if (state_ != State::open) return;
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  ngtcp2_pkt_info info{};
  const ngtcp2_ssize written = ngtcp2_conn_write_connection_close(
      conn_, &path.path, &info, packet_.data(), packet_.size(), &error, now());
  // With no packet to repeat, the closing period is skipped.
  if (written <= 0) {
    drop();
    return;
  }
  close_packet_.assign(packet_.begin(), packet_.begin() + written);
  endpoint_.send_packet(close_packet_, address_of(remote_));
  state_ = State::closing;
  wake();
  armed_expiry_.reset();
  // A probe timeout of 100 ms gives 300 ms here. Setting the expiry also cancels the wait for
  // ngtcp2's deadline, and on_timer drops the connection at the end.
  timer_.expires_after(std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn_)));
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& failed) {
    if (!failed) self->on_timer();
  });
}

// Sends no CONNECTION_CLOSE, so the client has to notice through its own timeout.
void QuicConnection::vanish() { drop(); }

void QuicConnection::reset_statelessly() {
  if (state_ != State::open) return;
  std::array<std::uint8_t, NGTCP2_STATELESS_RESET_TOKENLEN> token{};
  endpoint_.stateless_reset_token(scid_, token.data());
  // 40 filler bytes and the 16-byte token make 56, which fits the 64-byte buffer below.
  std::array<std::uint8_t, 40> unpredictable{};
  random_bytes(unpredictable.data(), unpredictable.size());
  std::array<std::uint8_t, 64> packet{};
  const ngtcp2_ssize written = ngtcp2_pkt_write_stateless_reset(
      packet.data(), packet.size(), token.data(), unpredictable.data(), unpredictable.size());
  if (written > 0)
    endpoint_.send_packet({packet.data(), static_cast<std::size_t>(written)}, address_of(remote_));
  drop();
}

// close acts only on an open connection; drop then cuts the closing period short, or returns at
// once if close already dropped.
void QuicConnection::shut_down() {
  close(kStoppingError, "server stopping");
  drop();
}

// The state test lets the endpoint hear of this only once, however many paths lead here.
void QuicConnection::drop() {
  if (state_ == State::gone) return;
  state_ = State::gone;
  timer_.cancel();
  wake();
  endpoint_.forget(this);  // may release the last owner but one: the caller's
}

// Reads the same clock as timer_, so arm_timer can turn an ngtcp2 expiry straight back into a time
// point.
ngtcp2_tstamp QuicConnection::now() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

ngtcp2_conn* QuicConnection::conn_of(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<QuicConnection*>(ref->user_data)->conn_;
}

int QuicConnection::on_handshake_completed(ngtcp2_conn* /*conn*/, void* user_data) {
  ++self_of(user_data)->endpoint_.context().quic_log.handshakes;
  return 0;
}

// Collects the auth line from the client's first bidirectional stream; anything
// after its line feed, and every other stream, is read and ignored.
int QuicConnection::on_stream_data(ngtcp2_conn* conn, std::uint32_t /*flags*/,
                                   std::int64_t stream_id, std::uint64_t /*offset*/,
                                   const std::uint8_t* data, std::size_t size, void* user_data,
                                   void* /*stream_data*/) {
  auto* self = self_of(user_data);
  // Ignored bytes are credited as well; otherwise a client that keeps sending would stall at the
  // initial limits.
  ngtcp2_conn_extend_max_stream_offset(conn, stream_id, size);
  ngtcp2_conn_extend_max_offset(conn, size);
  if (!is_client_bidi(stream_id)) return 0;
  if (self->auth_stream_ < 0) self->auth_stream_ = stream_id;
  if (stream_id != self->auth_stream_ || self->streams_.contains(stream_id) ||
      self->auth_line_ready_)
    return 0;
  self->auth_buffer_.append(reinterpret_cast<const char*>(data), size);
  // The line may arrive in pieces, so the whole buffer is searched. The line feed counts before
  // the length: 70,000 bytes with one are a line, without one too long, and exactly 65,536 without
  // one wait for more.
  if (self->auth_buffer_.find('\n') != std::string::npos) {
    self->auth_line_ready_ = true;
  } else if (self->auth_buffer_.size() > kMaxAuthLine) {
    self->auth_too_long_ = true;
  }
  return 0;
}

int QuicConnection::on_acked(ngtcp2_conn* /*conn*/, std::int64_t stream_id,
                             std::uint64_t /*offset*/, std::uint64_t size, void* user_data,
                             void* /*stream_data*/) {
  auto* self = self_of(user_data);
  const auto found = self->streams_.find(stream_id);
  // `size` covers only newly acknowledged bytes, so the calls add up: 700 and then 500 complete a
  // 1200-byte stream.
  if (found != self->streams_.end()) found->second.acked += size;
  return 0;
}

int QuicConnection::on_stream_close(ngtcp2_conn* /*conn*/, std::uint32_t /*flags*/,
                                    std::int64_t stream_id, std::uint64_t /*app_error*/,
                                    void* user_data, void* /*stream_data*/) {
  auto* self = self_of(user_data);
  const auto found = self->streams_.find(stream_id);
  // The entry stays for now because send_packets may hold a pointer to it during this callback;
  // flush erases it.
  if (found != self->streams_.end()) found->second.abandoned = true;
  self->closed_streams_.push_back(stream_id);
  return 0;
}

// The client no longer reads the stream: ngtcp2 resets it, nothing more to send.
int QuicConnection::on_stream_stop(ngtcp2_conn* /*conn*/, std::int64_t stream_id,
                                   std::uint64_t /*app_error*/, void* user_data,
                                   void* /*stream_data*/) {
  auto* self = self_of(user_data);
  const auto found = self->streams_.find(stream_id);
  if (found != self->streams_.end()) found->second.abandoned = true;
  return 0;
}

int QuicConnection::on_more_streams(ngtcp2_conn* /*conn*/, std::uint64_t /*max_streams*/,
                                    void* user_data) {
  // Lets a send_stream that found no free stream ID try again, after this callback has returned.
  self_of(user_data)->wake();
  return 0;
}

int QuicConnection::on_more_stream_data(ngtcp2_conn* /*conn*/, std::int64_t stream_id,
                                        std::uint64_t /*max_data*/, void* user_data,
                                        void* /*stream_data*/) {
  auto* self = self_of(user_data);
  const auto found = self->streams_.find(stream_id);
  // This covers the stream's own limit; receive clears the marks of all streams, as a raised
  // connection-wide limit names no stream.
  if (found != self->streams_.end()) found->second.blocked = false;
  return 0;
}

// Supplies a further ID for the client to use. The endpoint has to know it before then, or
// datagrams sent to it would not lead here.
int QuicConnection::on_new_connection_id(ngtcp2_conn* /*conn*/, ngtcp2_cid* cid,
                                         std::uint8_t* token, std::size_t length, void* user_data) {
  auto* self = self_of(user_data);
  cid->datalen = length;
  random_bytes(cid->data, length);
  self->endpoint_.stateless_reset_token(*cid, token);
  self->endpoint_.add_connection_id(*cid, self->shared_from_this());
  return 0;
}

int QuicConnection::on_remove_connection_id(ngtcp2_conn* /*conn*/, const ngtcp2_cid* cid,
                                            void* user_data) {
  self_of(user_data)->endpoint_.remove_connection_id(*cid);
  return 0;
}

}  // namespace tapewatch::sim
