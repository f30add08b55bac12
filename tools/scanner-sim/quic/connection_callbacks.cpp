// The ngtcp2 callbacks of a server connection: they only record what happened,
// and the connection acts on it once the library call has returned.
#include "scanner-sim/quic/connection.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "scanner-sim/quic/tls.hpp"

namespace tapewatch::sim {

namespace {

void random_bytes_cb(std::uint8_t* dest, std::size_t length, const ngtcp2_rand_ctx* /*context*/) {
  random_bytes(dest, length);
}

// The two low bits of a QUIC stream ID tell who opened it and whether it runs both ways. IDs 0, 4
// and 8 pass; 3, the server's first unidirectional stream, does not.
bool is_client_bidi(std::int64_t stream_id) { return (stream_id & 0x3) == 0; }

QuicServerConnection* self_of(void* user_data) {
  return static_cast<QuicServerConnection*>(user_data);
}

}  // namespace

// TLS and packet protection go to ngtcp2's own crypto helpers, which find the connection through
// conn_ref_; the other handlers get it as user_data. Entries not set here stay null.
ngtcp2_callbacks QuicServerConnection::callbacks() {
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
  return callbacks;
}

ngtcp2_conn* QuicServerConnection::conn_of(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<QuicServerConnection*>(ref->user_data)->conn_;
}

int QuicServerConnection::on_handshake_completed(ngtcp2_conn* /*conn*/, void* user_data) {
  // accept counts every attempt in connections, so the gap between the two counters is the
  // attempts that have not completed a handshake.
  ++self_of(user_data)->log().handshakes;
  return 0;
}

// Collects the request line from the client's first bidirectional stream;
// anything after its line feed, and every other stream, is read and ignored.
int QuicServerConnection::on_stream_data(ngtcp2_conn* conn, std::uint32_t /*flags*/,
                                         std::int64_t stream_id, std::uint64_t /*offset*/,
                                         const std::uint8_t* data, std::size_t size,
                                         void* user_data, void* /*stream_data*/) {
  auto* self = self_of(user_data);
  // The credit is given back at once, for ignored bytes as well. Otherwise a client would stall
  // after 64 KiB on the stream or 1 MiB on the connection.
  ngtcp2_conn_extend_max_stream_offset(conn, stream_id, size);
  ngtcp2_conn_extend_max_offset(conn, size);
  if (!is_client_bidi(stream_id)) return 0;
  if (self->request_stream_ < 0) self->request_stream_ = stream_id;
  // Once answer() has put a reply on this stream, contains() stops further collecting.
  // request_ready_ covers the time before that, when more data arrives before report_request has
  // run.
  if (stream_id != self->request_stream_ || self->streams_.contains(stream_id) ||
      self->request_ready_)
    return 0;
  self->request_buffer_.append(reinterpret_cast<const char*>(data), size);
  // The line feed is looked for first, so the limit applies only to a buffer without one: 65536
  // such bytes are still accepted, 65537 are too long.
  if (self->request_buffer_.find('\n') != std::string::npos) {
    self->request_ready_ = true;
  } else if (self->request_buffer_.size() > kMaxRequestLine) {
    self->request_too_long_ = true;
  }
  return 0;
}

int QuicServerConnection::on_acked(ngtcp2_conn* /*conn*/, std::int64_t stream_id,
                                   std::uint64_t /*offset*/, std::uint64_t size, void* user_data,
                                   void* /*stream_data*/) {
  // ngtcp2 reports acknowledged data in order and without overlap, so the size is enough and the
  // offset can be ignored. wait_until_delivered depends on this record.
  self_of(user_data)->streams_.acked(stream_id, size);
  return 0;
}

int QuicServerConnection::on_stream_close(ngtcp2_conn* /*conn*/, std::uint32_t /*flags*/,
                                          std::int64_t stream_id, std::uint64_t /*app_error*/,
                                          void* user_data, void* /*stream_data*/) {
  // A stream can close before all its data is acknowledged, after a reset for example;
  // wait_until_delivered must not go on waiting for it.
  self_of(user_data)->streams_.closed(stream_id);
  return 0;
}

// The client no longer reads the stream: ngtcp2 resets it, nothing more to send.
int QuicServerConnection::on_stream_stop(ngtcp2_conn* /*conn*/, std::int64_t stream_id,
                                         std::uint64_t /*app_error*/, void* user_data,
                                         void* /*stream_data*/) {
  self_of(user_data)->streams_.stopped(stream_id);
  return 0;
}

int QuicServerConnection::on_more_streams(ngtcp2_conn* /*conn*/, std::uint64_t /*max_streams*/,
                                          void* user_data) {
  // send_stream may be suspended because the client's stream limit was used up. Cancelling its
  // timer only queues the coroutine, so it does not call into ngtcp2 from inside this callback.
  self_of(user_data)->wake();
  return 0;
}

int QuicServerConnection::on_more_stream_data(ngtcp2_conn* /*conn*/, std::int64_t stream_id,
                                              std::uint64_t /*max_data*/, void* user_data,
                                              void* /*stream_data*/) {
  // Only lifts the block; the writing is left to the flush at the end of receive.
  self_of(user_data)->streams_.unblock(stream_id);
  return 0;
}

int QuicServerConnection::on_new_connection_id(ngtcp2_conn* /*conn*/, ngtcp2_cid* cid,
                                               std::uint8_t* token, std::size_t length,
                                               void* user_data) {
  auto* self = self_of(user_data);
  // ngtcp2 sets the length, and the ID must be filled in before the token is made, because the
  // token belongs to exactly this ID.
  cid->datalen = length;
  random_bytes(cid->data, length);
  self->endpoint_.stateless_reset_token(*cid, token);
  // The client may switch to this ID at any later time, so the endpoint has to know it before it
  // is announced.
  self->endpoint_.add_connection_id(*cid, self->shared_from_this());
  return 0;
}

int QuicServerConnection::on_remove_connection_id(ngtcp2_conn* /*conn*/, const ngtcp2_cid* cid,
                                                  void* user_data) {
  // The counterpart of on_new_connection_id: it takes away one retired ID, while the connection
  // stays reachable under its others.
  self_of(user_data)->endpoint_.remove_connection_id(*cid);
  return 0;
}

}  // namespace tapewatch::sim
