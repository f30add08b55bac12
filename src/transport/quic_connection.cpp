#include "transport/quic_connection.hpp"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstring>
#include <string>

namespace tapewatch {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using namespace std::chrono_literals;

ngtcp2_duration to_ngtcp2(std::chrono::steady_clock::duration duration) {
  return static_cast<ngtcp2_duration>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
}

// Receive windows. The server opens one stream per message: up to 100 may wait
// while one is read, each holding at most its window until it is read. The
// stream being read reopens its window as it is consumed, and ngtcp2 widens the
// window of a stream that is read quickly, up to the largest message.
constexpr std::uint64_t kStreamWindow = 256 * 1024;
constexpr std::uint64_t kMaxStreamWindow = 4 * 1024 * 1024;
constexpr std::uint64_t kConnectionWindow = 16 * 1024 * 1024;
constexpr std::uint64_t kMaxConnectionWindow = 32 * 1024 * 1024;
constexpr std::uint64_t kWaitingStreams = 100;

// At most this many datagrams are read back to back before answering.
constexpr int kDatagramsPerStep = 64;

ngtcp2_tstamp now() {
  return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void random_bytes(std::uint8_t* destination, std::size_t size) {
  (void)gnutls_rnd(GNUTLS_RND_RANDOM, destination, size);
}

void on_rand(std::uint8_t* destination, std::size_t size, const ngtcp2_rand_ctx*) {
  random_bytes(destination, size);
}

int on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t size,
                         void*) {
  random_bytes(cid->data, size);
  cid->datalen = size;
  random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  return 0;
}

bool server_uni_stream(std::int64_t stream) { return (stream & 0x3) == 0x3; }

void to_sockaddr(const udp::endpoint& endpoint, ngtcp2_sockaddr_union& out) {
  std::memcpy(&out, endpoint.data(), endpoint.size());
}

}  // namespace

QuicConnection::QuicConnection(const asio::any_io_executor& executor)
    : socket_(executor), timer_(executor) {}

std::variant<std::unique_ptr<QuicConnection>, QuicFailure> QuicConnection::open(
    const asio::any_io_executor& executor, const QuicTarget& target, std::string_view roots_pem,
    std::chrono::steady_clock::duration idle_timeout) {
  std::unique_ptr<QuicConnection> self(new QuicConnection(executor));

  // The wildcard address of the server's family, so that IPv6 servers are
  // reachable too; connecting the socket makes the kernel drop datagrams from
  // anyone else.
  boost::system::error_code ec;
  const udp::endpoint wildcard(target.address.address().is_v6() ? udp::v6() : udp::v4(), 0);
  self->socket_.open(wildcard.protocol(), ec);
  if (!ec) self->socket_.bind(wildcard, ec);
  if (!ec) self->socket_.connect(target.address, ec);
  if (!ec) self->socket_.non_blocking(true, ec);
  if (ec) return QuicFailure{"UDP socket: " + ec.message()};
  const udp::endpoint local = self->socket_.local_endpoint(ec);
  if (ec) return QuicFailure{"UDP socket: " + ec.message()};
  to_sockaddr(local, self->local_);
  to_sockaddr(target.address, self->remote_);
  self->path_ = ngtcp2_path{{&self->local_.sa, static_cast<ngtcp2_socklen>(local.size())},
                            {&self->remote_.sa, static_cast<ngtcp2_socklen>(target.address.size())},
                            nullptr};

  self->conn_ref_ = ngtcp2_crypto_conn_ref{&QuicConnection::connection_of, self.get()};
  auto tls = QuicClientTls::create(roots_pem, target.server_name, &self->conn_ref_);
  if (auto* failure = std::get_if<QuicFailure>(&tls)) return std::move(*failure);
  self->tls_ = std::move(std::get<std::unique_ptr<QuicClientTls>>(tls));

  ngtcp2_callbacks callbacks{};
  callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
  callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
  callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
  callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
  callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
  callbacks.update_key = ngtcp2_crypto_update_key_cb;
  callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  callbacks.rand = on_rand;
  callbacks.get_new_connection_id = on_new_connection_id;
  callbacks.handshake_completed = &QuicConnection::on_handshake_completed;
  callbacks.stream_open = &QuicConnection::on_stream_open;
  callbacks.recv_stream_data = &QuicConnection::on_stream_data;
  callbacks.stream_reset = &QuicConnection::on_stream_reset;
  callbacks.stream_close = &QuicConnection::on_stream_close;

  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now();
  // ngtcp2 leaves these to the application: an attempt against a server that
  // has vanished ends, and the feed task's retry takes over.
  settings.handshake_timeout = to_ngtcp2(idle_timeout);
  settings.max_stream_window = kMaxStreamWindow;
  settings.max_window = kMaxConnectionWindow;

  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_stream_data_bidi_local = kStreamWindow;
  params.initial_max_stream_data_uni = kStreamWindow;
  params.initial_max_data = kConnectionWindow;
  params.initial_max_streams_uni = kWaitingStreams;
  params.initial_max_streams_bidi = 0;
  params.max_idle_timeout = to_ngtcp2(idle_timeout);

  ngtcp2_cid destination{};
  ngtcp2_cid source{};
  destination.datalen = NGTCP2_MAX_CIDLEN;
  random_bytes(destination.data, destination.datalen);
  source.datalen = 16;
  random_bytes(source.data, source.datalen);

  const int rc =
      ngtcp2_conn_client_new(&self->conn_, &destination, &source, &self->path_, NGTCP2_PROTO_VER_V1,
                             &callbacks, &settings, &params, nullptr, self.get());
  if (rc != 0) return QuicFailure{std::string("QUIC connection: ") + ngtcp2_strerror(rc)};
  ngtcp2_conn_set_tls_native_handle(self->conn_, self->tls_->session());
  // Keeps a quiet but living connection from reaching the idle limit.
  ngtcp2_conn_set_keep_alive_timeout(self->conn_, to_ngtcp2(idle_timeout / 2));
  return self;
}

QuicConnection::~QuicConnection() {
  if (conn_ != nullptr) {
    if (!ngtcp2_conn_in_closing_period(conn_) && !ngtcp2_conn_in_draining_period(conn_)) {
      ngtcp2_ccerr error;
      ngtcp2_ccerr_default(&error);
      ngtcp2_ccerr_set_application_error(&error, 0, nullptr, 0);
      send_close(error);
    }
    ngtcp2_conn_del(conn_);
  }
}

ngtcp2_conn* QuicConnection::connection_of(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<QuicConnection*>(ref->user_data)->conn_;
}

void QuicConnection::send_close(const ngtcp2_ccerr& error) {
  ngtcp2_pkt_info info{};
  const ngtcp2_ssize size = ngtcp2_conn_write_connection_close(
      conn_, &path_, &info, datagram_.data(), datagram_.size(), &error, now());
  if (size <= 0) return;
  boost::system::error_code ignored;
  socket_.send(asio::buffer(datagram_.data(), static_cast<std::size_t>(size)), 0, ignored);
}

void QuicConnection::fail(std::string text) {
  if (!failure_) failure_ = std::move(text);
}

std::string QuicConnection::peer_close_text() {
  const ngtcp2_ccerr* error = ngtcp2_conn_get_ccerr(conn_);
  std::string text = "connection closed by the server";
  if (error->type == NGTCP2_CCERR_TYPE_APPLICATION) {
    text += ": application error " + std::to_string(error->error_code);
  } else if (error->type == NGTCP2_CCERR_TYPE_IDLE_CLOSE) {
    text = "connection timed out";
  } else if (error->type == NGTCP2_CCERR_TYPE_TRANSPORT) {
    text += ": transport error " + std::to_string(error->error_code);
  }
  if (error->reasonlen > 0) {
    text +=
        " (" + std::string(reinterpret_cast<const char*>(error->reason), error->reasonlen) + ")";
  }
  return text;
}

QuicConnection::Failure QuicConnection::flush() {
  const ngtcp2_tstamp timestamp = now();
  bool stream_blocked = false;
  while (true) {
    Outgoing* pending = nullptr;
    for (Outgoing& outgoing : outgoing_) {
      if (outgoing.sent < outgoing.bytes.size()) {
        pending = &outgoing;
        break;
      }
    }
    if (stream_blocked) pending = nullptr;
    ngtcp2_vec data{};
    if (pending != nullptr) {
      data.base = reinterpret_cast<std::uint8_t*>(pending->bytes.data()) + pending->sent;
      data.len = pending->bytes.size() - pending->sent;
    }
    ngtcp2_ssize taken = -1;
    ngtcp2_pkt_info info{};
    const ngtcp2_ssize size = ngtcp2_conn_writev_stream(
        conn_, &path_, &info, datagram_.data(), datagram_.size(), &taken,
        NGTCP2_WRITE_STREAM_FLAG_NONE, pending != nullptr ? pending->stream : -1,
        pending != nullptr ? &data : nullptr, pending != nullptr ? 1 : 0, timestamp);
    if (size == NGTCP2_ERR_STREAM_DATA_BLOCKED || size == NGTCP2_ERR_STREAM_SHUT_WR) {
      stream_blocked = true;
      continue;
    }
    if (size < 0) {
      ngtcp2_ccerr error;
      ngtcp2_ccerr_default(&error);
      ngtcp2_ccerr_set_liberr(&error, static_cast<int>(size), nullptr, 0);
      send_close(error);
      fail(std::string("QUIC write: ") + ngtcp2_strerror(static_cast<int>(size)));
      return QuicFailure{*failure_};
    }
    if (pending != nullptr && taken > 0) pending->sent += static_cast<std::size_t>(taken);
    if (size == 0) break;
    boost::system::error_code ec;
    // A datagram the kernel cannot take now is lost like any other; QUIC resends.
    socket_.send(asio::buffer(datagram_.data(), static_cast<std::size_t>(size)), 0, ec);
    if (ec == asio::error::connection_refused) {
      // An ICMP "port unreachable" from the server's host, reported on this send.
      fail("connection refused");
      return QuicFailure{*failure_};
    }
    if (ec && ec != asio::error::would_block && ec != asio::error::no_buffer_space) {
      fail("UDP send: " + ec.message());
      return QuicFailure{*failure_};
    }
  }
  ngtcp2_conn_update_pkt_tx_time(conn_, timestamp);
  return std::nullopt;
}

QuicConnection::Failure QuicConnection::receive(std::size_t size) {
  ngtcp2_pkt_info info{};
  const int rc = ngtcp2_conn_read_pkt(conn_, &path_, &info, datagram_.data(), size, now());
  if (rc == 0) return std::nullopt;
  if (rc == NGTCP2_ERR_DRAINING) {
    fail(peer_close_text());
  } else if (rc == NGTCP2_ERR_CRYPTO) {
    // Tell the server which TLS alert ended it, as a TLS client would.
    ngtcp2_ccerr error;
    ngtcp2_ccerr_default(&error);
    ngtcp2_ccerr_set_tls_alert(&error, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
    send_close(error);
    fail(tls_->handshake_failure());
  } else {
    ngtcp2_ccerr error;
    ngtcp2_ccerr_default(&error);
    ngtcp2_ccerr_set_liberr(&error, rc, nullptr, 0);
    send_close(error);
    fail(std::string("QUIC: ") + ngtcp2_strerror(rc));
  }
  return QuicFailure{*failure_};
}

QuicConnection::Failure QuicConnection::handle_expiry() {
  const int rc = ngtcp2_conn_handle_expiry(conn_, now());
  if (rc == NGTCP2_ERR_IDLE_CLOSE) {
    fail("connection timed out");
  } else if (rc == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    fail("QUIC handshake timed out");
  } else if (rc != 0) {
    fail(std::string("QUIC: ") + ngtcp2_strerror(rc));
  }
  if (failure_) return QuicFailure{*failure_};
  return std::nullopt;
}

QuicConnection::Failure QuicConnection::receive_waiting(int& received) {
  received = 0;
  while (received < kDatagramsPerStep) {
    boost::system::error_code ec;
    const std::size_t size = socket_.receive(asio::buffer(datagram_), 0, ec);
    if (ec == asio::error::connection_refused) {
      fail("connection refused");
      return QuicFailure{*failure_};
    }
    if (ec) break;
    ++received;
    if (Failure failure = receive(size)) return failure;
  }
  return std::nullopt;
}

asio::awaitable<QuicConnection::Failure> QuicConnection::step() {
  using namespace asio::experimental::awaitable_operators;
  if (failure_) co_return QuicFailure{*failure_};
  if (Failure failure = flush()) co_return failure;

  // On a busy connection datagrams are already waiting: take them without
  // arming the timer, which costs a system call each time, and handle an
  // expiry that has come due meanwhile.
  if (ngtcp2_conn_get_expiry(conn_) <= now()) {
    if (Failure failure = handle_expiry()) co_return failure;
  }
  int received = 0;
  if (Failure failure = receive_waiting(received)) co_return failure;
  if (received > 0) co_return std::nullopt;

  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  timer_.expires_at(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(
      static_cast<std::int64_t>(std::min<ngtcp2_tstamp>(expiry, INT64_MAX / 2)))));

  auto event =
      co_await (socket_.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable)) ||
                timer_.async_wait(asio::as_tuple(asio::use_awaitable)));

  if (event.index() == 0) {
    if (Failure failure = receive_waiting(received)) co_return failure;
    co_return std::nullopt;
  }
  if (std::get<1>(event) == std::tuple<boost::system::error_code>{}) {
    if (Failure failure = handle_expiry()) co_return failure;
  }
  co_return std::nullopt;
}

asio::awaitable<QuicConnection::Failure> QuicConnection::handshake() {
  while (!handshake_completed_) {
    Failure failure = co_await step();
    if (failure) co_return failure;
  }
  // GnuTLS does not refuse a server that selects no protocol.
  if (!tls_->server_selected_our_protocol()) {
    fail("the server did not select the application protocol " +
         std::string(kQuicApplicationProtocol));
    co_return QuicFailure{*failure_};
  }
  co_return std::nullopt;
}

asio::awaitable<std::variant<std::int64_t, QuicFailure>> QuicConnection::open_bidi_stream() {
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
    Failure failure = co_await step();
    if (failure) co_return std::move(*failure);
  }
}

asio::awaitable<QuicConnection::Failure> QuicConnection::write_all(std::int64_t stream,
                                                                   std::string bytes) {
  Outgoing& outgoing = outgoing_.emplace_back(Outgoing{stream, std::move(bytes), 0});
  while (outgoing.sent < outgoing.bytes.size()) {
    Failure failure = co_await step();
    if (failure) co_return failure;
  }
  // What ngtcp2 took is on its way; send the last packet now.
  co_return flush();
}

asio::awaitable<StreamChunk> QuicConnection::read(std::int64_t stream) {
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
    Failure failure = co_await step();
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
  while (incoming_.empty()) {
    Failure failure = co_await step();
    if (failure) co_return std::move(*failure);
  }
  const std::int64_t stream = incoming_.front();
  incoming_.pop_front();
  co_return stream;
}

void QuicConnection::release_uni_stream(std::int64_t stream) {
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return;
  const Stream& state = found->second;
  const bool read_to_end = state.fin && state.read_position == state.data.size();
  if (!read_to_end && !state.reset_code && !state.closed) {
    (void)ngtcp2_conn_shutdown_stream_read(conn_, 0, stream, 0);
  }
  streams_.erase(found);
  // One stream finished, one more may be opened: this is the only place the
  // server gets new stream credit, so at most a window of streams ever waits.
  ngtcp2_conn_extend_max_streams_uni(conn_, 1);
}

int QuicConnection::on_handshake_completed(ngtcp2_conn*, void* self) {
  static_cast<QuicConnection*>(self)->handshake_completed_ = true;
  return 0;
}

int QuicConnection::on_stream_open(ngtcp2_conn*, std::int64_t stream, void* self) {
  auto* connection = static_cast<QuicConnection*>(self);
  if (server_uni_stream(stream)) {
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
  if (found == connection->streams_.end()) return 0;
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
  const auto found = connection->streams_.find(stream);
  if (found != connection->streams_.end()) found->second.closed = true;
  return 0;
}

}  // namespace tapewatch
