/*
 * Runs one client's QUIC connection from its first packet to its end. Datagrams enter through
 * receive, which lets ngtcp2 process them, then hands a completed request line to the listener and
 * flushes what is waiting to be sent. The awaitables suspend on wake_ and check state_ again after
 * every wait. state_ goes from open to closing to gone, or straight to gone, and never back; drop
 * is the step that takes the connection off its endpoint.
 */
#include "scanner-sim/quic/connection.hpp"

#include <array>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "scanner-sim/quic/tls.hpp"

namespace tapewatch::sim {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr std::size_t kConnectionIdLength = 18;
constexpr std::size_t kMaxUnsentStreams =
    16;  // the feed waits while this many streams are not yet sent
constexpr std::size_t kPacketBuffer = std::size_t{64} * 1024;
// One system call sends up to this many datagrams of at most ngtcp2's default
// payload size.
constexpr std::size_t kBatchDatagrams = 64;
constexpr std::size_t kMaxDatagram = NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE;
constexpr std::uint64_t kStoppingError = 0;

ngtcp2_addr address_of(const udp::endpoint& endpoint) {
  // ngtcp2 only reads through the pointer.
  return {const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(endpoint.data())),
          static_cast<ngtcp2_socklen>(endpoint.size())};
}

}  // namespace

std::shared_ptr<QuicServerConnection> QuicServerConnection::accept(const ConnectionHome& home,
                                                                   const ngtcp2_pkt_hd& initial,
                                                                   const udp::endpoint& remote,
                                                                   Listener listener) {
  // Counted before the setup, so an attempt that fails is in the number too.
  ++home.context.quic_log.connections;
  auto connection = std::make_shared<QuicServerConnection>(home, remote, std::move(listener));
  // set_up calls shared_from_this, which needs an owning shared_ptr to exist already, so this work
  // cannot move into the constructor.
  if (!connection->set_up(initial, home.tls)) return nullptr;
  return connection;
}

QuicServerConnection::QuicServerConnection(const ConnectionHome& home, udp::endpoint remote,
                                           Listener listener)
    : endpoint_(home.host),
      context_(home.context),
      listener_(std::move(listener)),
      local_(home.local),
      remote_(std::move(remote)),
      timer_(home.executor),
      wake_(home.executor),
      batch_(kBatchDatagrams, kMaxDatagram),
      packet_(kPacketBuffer) {}

// set_up can stop halfway, so either handle may still be null here.
QuicServerConnection::~QuicServerConnection() {
  if (conn_ != nullptr) ngtcp2_conn_del(conn_);
  if (tls_ != nullptr) gnutls_deinit(tls_);
}

bool QuicServerConnection::set_up(const ngtcp2_pkt_hd& initial, QuicTlsContext& tls) {
  // The ID has to be complete before transport_params runs, because the reset token sent to the
  // client is derived from it.
  scid_.datalen = kConnectionIdLength;
  random_bytes(scid_.data, scid_.datalen);
  const ngtcp2_callbacks handlers = callbacks();
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now();
  settings.max_tx_udp_payload_size = kMaxDatagram;
  const ngtcp2_transport_params params = transport_params(initial);

  const ngtcp2_path path{address_of(local_), address_of(remote_), nullptr};
  if (ngtcp2_conn_server_new(&conn_, &initial.scid, &scid_, &path, initial.version, &handlers,
                             &settings, &params, nullptr, this) != 0) {
    conn_ = nullptr;
    return false;
  }
  // The crypto helpers get from the TLS session back to conn_ through this reference, so it must
  // live as long as tls_; as a member it does.
  conn_ref_.get_conn = conn_of;
  conn_ref_.user_data = this;
  tls_ = tls.new_session(&conn_ref_);
  if (tls_ == nullptr) return false;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_);

  // The client's first packets still carry the connection ID it made up.
  endpoint_.add_connection_id(initial.dcid, shared_from_this());
  // Registration comes last, so a setup that failed earlier leaves no ID at the endpoint.
  endpoint_.add_connection_id(scid_, shared_from_this());
  return true;
}

// Room for the request line on one bidirectional stream; the client opens no
// unidirectional streams of its own.
ngtcp2_transport_params QuicServerConnection::transport_params(const ngtcp2_pkt_hd& initial) {
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_streams_bidi = 1;
  params.initial_max_streams_uni = 0;
  // This is a window, not a cap on the line: on_stream_data extends it as bytes arrive, so a
  // longer line still gets in and can be noticed as too long.
  params.initial_max_stream_data_bidi_remote = kMaxRequestLine;
  params.initial_max_data = std::uint64_t{1024} * 1024;
  params.max_idle_timeout = 30 * NGTCP2_SECONDS;
  // The client compares this with the ID it first sent to and gives up the handshake when they
  // differ.
  params.original_dcid = initial.dcid;
  params.original_dcid_present = 1;
  params.stateless_reset_token_present = 1;
  endpoint_.stateless_reset_token(scid_, params.stateless_reset_token);
  return params;
}

void QuicServerConnection::receive(std::span<const std::uint8_t> datagram,
                                   const udp::endpoint& remote) {
  // ngtcp2 is no longer asked in the closing period; each datagram just gets the stored close
  // packet again.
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
  if (context().options.quic.close_during_handshake &&
      !ngtcp2_conn_get_handshake_completed(conn_)) {
    ngtcp2_ccerr error;
    ngtcp2_ccerr_default(&error);
    ngtcp2_ccerr_set_transport_error(&error, NGTCP2_CONNECTION_REFUSED, nullptr, 0);
    close_with(error);
    return;
  }
  // The packet may have raised the connection-wide data limit, which no registered callback
  // reports, so every blocked stream gets another try.
  streams_.unblock_all();
  report_request();
  flush();
}

// Hands the request line to the application here, after ngtcp2 has returned:
// answering it writes to the stream and may start sending messages.
void QuicServerConnection::report_request() {
  if (request_ready_) {
    // Every packet read without error comes through here, so without clearing the flag the same
    // line would be handed over again with the next one.
    request_ready_ = false;
    // The flag is set only when the buffer holds a line feed, so the search succeeds: "abc\nxyz"
    // is reported as "abc".
    const auto line_end = request_buffer_.find('\n');
    listener_.request_line(shared_from_this(), request_buffer_.substr(0, line_end));
  }
  if (request_too_long_) listener_.request_too_long(*this);
}

void QuicServerConnection::answer(std::string bytes, bool finish) {
  OutgoingStreams::Stream reply;
  reply.data = std::move(bytes);
  reply.fin = finish;
  streams_.add(request_stream_, std::move(reply));
}

// The coroutine does not own the connection, so the caller must hold a shared_ptr to it while
// awaiting.
asio::awaitable<bool> QuicServerConnection::send_stream(std::string bytes, Half half) {
  std::int64_t stream_id = -1;
  while (true) {
    if (state_ != State::open) co_return false;
    const int opened = ngtcp2_conn_open_uni_stream(conn_, &stream_id, nullptr);
    if (opened == 0) break;
    // Only a used-up stream limit is worth waiting for; any other error would not go away.
    if (opened != NGTCP2_ERR_STREAM_ID_BLOCKED) co_return false;
    co_await wait_for_change();  // the client's MAX_STREAMS
  }
  OutgoingStreams::Stream stream;
  stream.fin = !context().options.quic.messages_without_fin;
  if (half != Half::none) {
    // The division rounds down: of 9 bytes, 4 are sent. The FIN chosen above is withdrawn, since
    // it would make the cut message look complete.
    bytes.resize(bytes.size() / 2);
    stream.fin = false;
    stream.reset_when_sent = half == Half::then_reset;
  }
  stream.data = std::move(bytes);
  streams_.add(stream_id, std::move(stream));
  flush_soon();
  // The stream is already queued here, so the wait slows the caller's next message, not this one:
  // with 16 unsent it lasts until 15 or fewer remain.
  while (state_ == State::open && streams_.unsent() >= kMaxUnsentStreams) {
    co_await wait_for_change();
  }
  co_return state_ == State::open;
}

asio::awaitable<bool> QuicServerConnection::wait_until_delivered() {
  while (state_ == State::open && !streams_.all_delivered()) co_await wait_for_change();
  co_return state_ == State::open;
}

asio::awaitable<bool> QuicServerConnection::sleep_until(Clock::time_point deadline) {
  // wake() also cuts this wait short for changes that have nothing to do with the deadline, so the
  // loop sets the same deadline again until it has passed.
  while (state_ == State::open && Clock::now() < deadline) {
    wake_.expires_at(deadline);
    co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return state_ == State::open;
}

// Until wake() cancels the wait: a packet arrived, a stream moved, or the connection ended.
asio::awaitable<void> QuicServerConnection::wait_for_change() {
  // The timer never runs out by itself. Setting an expiry cancels a wait already pending on wake_,
  // so only one coroutine at a time may wait on it.
  wake_.expires_at(Clock::time_point::max());
  // as_tuple turns the cancellation into a returned value; without it every wake() would throw
  // here.
  co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
}

// An error from ngtcp2: the connection ends, quietly when the client closed it
// or it timed out, otherwise with CONNECTION_CLOSE.
void QuicServerConnection::fail(int liberr) {
  if (liberr == NGTCP2_ERR_DRAINING || liberr == NGTCP2_ERR_DROP_CONN ||
      liberr == NGTCP2_ERR_IDLE_CLOSE || liberr == NGTCP2_ERR_HANDSHAKE_TIMEOUT ||
      liberr == NGTCP2_ERR_CLOSING) {
    drop();
    return;
  }
  ngtcp2_ccerr error;
  ngtcp2_ccerr_default(&error);
  // A TLS failure travels as its alert number added to 0x100, so alert 40 (0x28) is sent as error
  // 0x128.
  if (liberr == NGTCP2_ERR_CRYPTO) {
    ngtcp2_ccerr_set_tls_alert(&error, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
  } else {
    ngtcp2_ccerr_set_liberr(&error, liberr, nullptr, 0);
  }
  close_with(error);
}

void QuicServerConnection::close(std::uint64_t app_error, std::string_view reason) {
  if (flush_posted_) flush();  // the streams handed over so far go out first
  if (state_ != State::open) return;
  ngtcp2_ccerr error;
  ngtcp2_ccerr_default(&error);
  ngtcp2_ccerr_set_application_error(
      &error, app_error, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
  close_with(error);
}

// Sends CONNECTION_CLOSE and keeps answering with it for three probe timeouts,
// in case it was lost.
void QuicServerConnection::close_with(const ngtcp2_ccerr& error) {
  if (state_ != State::open) return;
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  ngtcp2_pkt_info info{};
  const ngtcp2_ssize written = ngtcp2_conn_write_connection_close(
      conn_, &path.path, &info, packet_.data(), packet_.size(), &error, now());
  // Without a close packet there is nothing to send or repeat, so the closing period is skipped.
  if (written <= 0) {
    drop();
    return;
  }
  close_packet_.assign(packet_.begin(), packet_.begin() + written);
  endpoint_.send_packet(close_packet_, address_of(remote_));
  state_ = State::closing;
  // Suspended awaitables must run again to see that state_ is no longer open and return false.
  wake();
  armed_expiry_.reset();
  // timer_ changes its job here from ngtcp2's expiry to the closing period; a probe timeout of 100
  // ms gives 300 ms.
  timer_.expires_after(std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn_)));
  // The handler keeps the connection alive through the period. If drop() cancels the timer first,
  // the error code makes the handler do nothing.
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& failed) {
    if (!failed) self->drop();
  });
}

// drop sends no packet, so the client gets no notice.
void QuicServerConnection::vanish() { drop(); }

void QuicServerConnection::reset_statelessly() {
  if (state_ != State::open) return;
  std::array<std::uint8_t, NGTCP2_STATELESS_RESET_TOKENLEN> token{};
  // This is the token transport_params announced for the same ID, which is how the client
  // recognises the reset.
  endpoint_.stateless_reset_token(scid_, token.data());
  // These 40 bytes and the 16-byte token make a 56-byte packet, which fits the 64-byte buffer
  // below.
  std::array<std::uint8_t, 40> unpredictable{};
  random_bytes(unpredictable.data(), unpredictable.size());
  std::array<std::uint8_t, 64> packet{};
  const ngtcp2_ssize written = ngtcp2_pkt_write_stateless_reset(
      packet.data(), packet.size(), token.data(), unpredictable.data(), unpredictable.size());
  if (written > 0)
    endpoint_.send_packet({packet.data(), static_cast<std::size_t>(written)}, address_of(remote_));
  drop();
}

void QuicServerConnection::shut_down() {
  close(kStoppingError, "server stopping");
  // Ends the closing period at once instead of waiting for its timer.
  drop();
}

void QuicServerConnection::drop() {
  // Several paths can end the same connection, such as shut_down after an earlier close, so a
  // repeated call does nothing.
  if (state_ == State::gone) return;
  state_ = State::gone;
  timer_.cancel();
  wake();
  endpoint_.forget(this);  // may release the last owner but one: the caller's
}

// ngtcp2 expects nanoseconds that never run backwards, hence the steady clock; all its timestamps
// must come from here to be comparable.
ngtcp2_tstamp QuicServerConnection::now() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

}  // namespace tapewatch::sim
