#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gnutls/gnutls.h>

#include "scanner-sim/options.hpp"
#include "scanner-sim/server_context.hpp"
#include "wire/protocol.hpp"

struct ngtcp2_crypto_conn_ref;

namespace tapewatch::sim {

// The server's certificate and TLS 1.3 settings, shared by every QUIC
// connection. Throws std::runtime_error when the files do not load.
class QuicTlsContext {
 public:
  QuicTlsContext(const TlsFiles& files, const QuicOptions& options, QuicLog& log);

  // A server session for one connection, wired to ngtcp2 through `conn_ref`,
  // which must outlive it. Returns null on failure.
  gnutls_session_t new_session(ngtcp2_crypto_conn_ref* conn_ref);

 private:
  static int on_client_hello(gnutls_session_t session, unsigned type, unsigned when,
                             unsigned incoming, const gnutls_datum_t* message);

  std::unique_ptr<gnutls_certificate_credentials_st, decltype(&gnutls_certificate_free_credentials)>
      credentials_;
  std::unique_ptr<gnutls_priority_st, decltype(&gnutls_priority_deinit)> priority_;
  std::string alpn_;  // offered and required; empty: no ALPN at all
  QuicLog& log_;
};

// The code points listed in a signature_algorithms extension body
// (a 2-byte length, then 2 bytes per scheme); empty when it is malformed.
std::vector<std::uint16_t> signature_schemes(std::span<const unsigned char> extension);

// Bytes from GnuTLS's nonce generator, for connection IDs and the filler of a
// stateless reset; zeros if it fails.
void random_bytes(std::uint8_t* dest, std::size_t length);

}  // namespace tapewatch::sim
