#include "transport/quic_connection.hpp"

#include "transport/quic_connection_impl.hpp"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <cstring>
#include <string>

#include "transport/quic_clock.hpp"

namespace tapewatch {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// Receive windows. The server opens one stream per message: up to kOpenStreamLimit may wait
// while one is read, each holding at most its window until it is read. The
// stream being read reopens its window as it is consumed, and ngtcp2 widens the
// window of a stream that is read quickly, up to the largest message.
constexpr std::uint64_t kStreamWindow = 256 * 1024ULL;
constexpr std::uint64_t kMaxStreamWindow = 4ULL * 1024 * 1024;
constexpr std::uint64_t kConnectionWindow = 16ULL * 1024 * 1024;
constexpr std::uint64_t kMaxConnectionWindow = 32ULL * 1024 * 1024;

// Packets received before an ACK goes out at once; fewer wait for the ACK delay.
constexpr std::size_t kAckThreshold = 8;

// The length of our own connection IDs; QUIC allows up to 20 bytes.
constexpr std::size_t kSourceIdLength = 16;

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

void to_sockaddr(const udp::endpoint& endpoint, ngtcp2_sockaddr_union& out) {
  std::memcpy(&out, endpoint.data(), endpoint.size());
}

// ngtcp2_crypto protects packets, derives keys and carries the TLS handshake.
ngtcp2_callbacks crypto_callbacks() {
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
  return callbacks;
}

// A handshake limit, which ngtcp2 leaves to us, ends an attempt against a vanished server.
ngtcp2_settings client_settings(std::chrono::steady_clock::duration idle_timeout) {
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = quic_now();
  settings.handshake_timeout = to_quic_duration(idle_timeout);
  settings.max_stream_window = kMaxStreamWindow;
  settings.max_window = kMaxConnectionWindow;
  settings.ack_thresh = kAckThreshold;
  return settings;
}

// What the server may send: the windows above, one-way streams only, datagrams
// that fit our buffers; how long it may be silent.
ngtcp2_transport_params client_transport_params(std::chrono::steady_clock::duration idle_timeout,
                                                std::size_t largest_datagram) {
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_stream_data_bidi_local = kStreamWindow;
  params.initial_max_stream_data_uni = kStreamWindow;
  params.initial_max_data = kConnectionWindow;
  params.initial_max_streams_uni = QuicConnection::kOpenStreamLimit;
  params.initial_max_streams_bidi = 0;
  params.max_idle_timeout = to_quic_duration(idle_timeout);
  params.max_udp_payload_size = largest_datagram;
  return params;
}

// Unpredictable, as QUIC asks of a client's first destination ID.
ngtcp2_cid random_connection_id(std::size_t length) {
  ngtcp2_cid id{};
  id.datalen = length;
  random_bytes(id.data, id.datalen);
  return id;
}

}  // namespace

std::variant<std::unique_ptr<QuicConnection>, QuicFailure> QuicConnection::open(
    const asio::any_io_executor& executor, const QuicTarget& target, std::string_view roots_pem,
    std::chrono::steady_clock::duration idle_timeout) {
  auto opened = Impl::open(executor, target, roots_pem, idle_timeout);
  if (auto* failure = std::get_if<QuicFailure>(&opened)) return std::move(*failure);
  return std::unique_ptr<QuicConnection>(
      new QuicConnection(std::move(std::get<std::unique_ptr<Impl>>(opened))));
}

QuicConnection::QuicConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
QuicConnection::~QuicConnection() = default;

asio::awaitable<QuicConnection::Failure> QuicConnection::handshake() { return impl_->handshake(); }

asio::awaitable<std::variant<std::int64_t, QuicFailure>> QuicConnection::open_bidi_stream() {
  return impl_->open_bidi_stream();
}

asio::awaitable<QuicConnection::Failure> QuicConnection::write_all(std::int64_t stream,
                                                                   std::string bytes) {
  return impl_->write_all(stream, std::move(bytes));
}

asio::awaitable<StreamChunk> QuicConnection::read(std::int64_t stream) {
  return impl_->read(stream);
}

void QuicConnection::consume(std::int64_t stream, std::size_t count) {
  impl_->consume(stream, count);
}

asio::awaitable<std::variant<std::int64_t, QuicFailure>> QuicConnection::accept_uni_stream() {
  return impl_->accept_uni_stream();
}

void QuicConnection::release_uni_stream(std::int64_t stream) { impl_->release_uni_stream(stream); }

std::string QuicConnection::certificate_fault() const { return impl_->certificate_fault(); }

bool QuicConnection::protocol_refused() const { return impl_->protocol_refused(); }

std::size_t QuicConnection::open_server_streams() const { return impl_->open_server_streams(); }

void QuicConnection::skip_stop_sending_for_tests() { impl_->skip_stop_sending_for_tests(); }

QuicConnection::Impl::Impl(const asio::any_io_executor& executor)
    : socket_(executor), timer_(executor), received_(kReceiveBatch * kLargestDatagram) {}

std::variant<std::unique_ptr<QuicConnection::Impl>, QuicFailure> QuicConnection::Impl::open(
    const asio::any_io_executor& executor, const QuicTarget& target, std::string_view roots_pem,
    std::chrono::steady_clock::duration idle_timeout) {
  auto self = std::make_unique<Impl>(executor);
  if (Failure failure = self->open_socket(target.address)) return std::move(*failure);
  if (Failure failure = self->start_tls(target, roots_pem)) return std::move(*failure);
  if (Failure failure = self->create_connection(idle_timeout)) return std::move(*failure);
  return self;
}

// Bound in the server's family so IPv6 works; connected so the kernel drops others' datagrams.
QuicConnection::Impl::Failure QuicConnection::Impl::open_socket(const udp::endpoint& server) {
  boost::system::error_code ec;
  const udp::endpoint wildcard(server.address().is_v6() ? udp::v6() : udp::v4(), 0);
  socket_.open(wildcard.protocol(), ec);
  if (!ec) socket_.bind(wildcard, ec);
  if (!ec) socket_.connect(server, ec);
  if (!ec) socket_.non_blocking(true, ec);
  udp::endpoint local;
  if (!ec) local = socket_.local_endpoint(ec);
  if (ec) return QuicFailure{"UDP socket: " + ec.message()};
  to_sockaddr(local, local_);
  to_sockaddr(server, remote_);
  path_ = ngtcp2_path{{&local_.sa, static_cast<ngtcp2_socklen>(local.size())},
                      {&remote_.sa, static_cast<ngtcp2_socklen>(server.size())},
                      nullptr};
  return std::nullopt;
}

// ngtcp2_crypto finds the connection from the TLS session through conn_ref_.
QuicConnection::Impl::Failure QuicConnection::Impl::start_tls(const QuicTarget& target,
                                                              std::string_view roots_pem) {
  conn_ref_ = ngtcp2_crypto_conn_ref{&Impl::Impl::connection_of, this};
  auto tls = QuicClientTls::create(roots_pem, target.server_name, &conn_ref_);
  if (auto* failure = std::get_if<QuicFailure>(&tls)) return std::move(*failure);
  tls_ = std::move(std::get<std::unique_ptr<QuicClientTls>>(tls));
  return std::nullopt;
}

// Joins the path, the TLS session and the callbacks; nothing is sent before the first step().
QuicConnection::Impl::Failure QuicConnection::Impl::create_connection(
    std::chrono::steady_clock::duration idle_timeout) {
  const ngtcp2_callbacks client_callbacks = callbacks();
  const ngtcp2_settings settings = client_settings(idle_timeout);
  const ngtcp2_transport_params params = client_transport_params(idle_timeout, kLargestDatagram);
  const ngtcp2_cid destination = random_connection_id(NGTCP2_MAX_CIDLEN);
  const ngtcp2_cid source = random_connection_id(kSourceIdLength);
  const int rc = ngtcp2_conn_client_new(&conn_, &destination, &source, &path_, NGTCP2_PROTO_VER_V1,
                                        &client_callbacks, &settings, &params, nullptr, this);
  if (rc != 0) return QuicFailure{std::string("QUIC connection: ") + ngtcp2_strerror(rc)};
  idle_timeout_ = idle_timeout;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_->session());
  // Keeps a quiet but living connection from reaching the idle limit. ngtcp2's
  // own idle timer restarts when this PING goes out, so it would notice a
  // vanished server only after one and a half times the limit: step() checks
  // the silence itself.
  ngtcp2_conn_set_keep_alive_timeout(conn_, to_quic_duration(idle_timeout / 2));
  return std::nullopt;
}

// Ours tell this object that the handshake ended and what happened on the streams.
ngtcp2_callbacks QuicConnection::Impl::callbacks() {
  ngtcp2_callbacks callbacks = crypto_callbacks();
  callbacks.rand = on_rand;
  callbacks.get_new_connection_id = on_new_connection_id;
  callbacks.handshake_completed = &Impl::Impl::on_handshake_completed;
  callbacks.stream_open = &Impl::on_stream_open;
  callbacks.recv_stream_data = &Impl::on_stream_data;
  callbacks.stream_reset = &Impl::on_stream_reset;
  callbacks.stream_close = &Impl::on_stream_close;
  return callbacks;
}

QuicConnection::Impl::~Impl() {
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

ngtcp2_conn* QuicConnection::Impl::connection_of(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<Impl*>(ref->user_data)->conn_;
}

asio::awaitable<QuicConnection::Failure> QuicConnection::Impl::handshake() {
  while (!handshake_completed_) {
    Failure failure = co_await step();
    if (failure) co_return failure;
  }
  // GnuTLS does not refuse a server that selects no protocol.
  if (!tls_->server_selected_our_protocol()) {
    co_return fail("the server did not select the application protocol " +
                   std::string(kQuicApplicationProtocol));
  }
  co_return std::nullopt;
}

std::string QuicConnection::Impl::certificate_fault() const {
  return tls_ ? tls_->certificate_fault() : std::string();
}

bool QuicConnection::Impl::protocol_refused() const {
  if (handshake_completed_) return !tls_->server_selected_our_protocol();
  // The server's TLS stack refused our protocol with the no_application_protocol alert.
  constexpr std::uint64_t kNoApplicationProtocol = NGTCP2_CRYPTO_ERROR | 120U;
  const ngtcp2_ccerr* error = ngtcp2_conn_get_ccerr(conn_);
  return error->type == NGTCP2_CCERR_TYPE_TRANSPORT && error->error_code == kNoApplicationProtocol;
}

int QuicConnection::Impl::on_handshake_completed(ngtcp2_conn*, void* self) {
  static_cast<Impl*>(self)->handshake_completed_ = true;
  return 0;
}

}  // namespace tapewatch
