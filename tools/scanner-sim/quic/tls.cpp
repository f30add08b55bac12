/*
 * Sets up the server side of TLS for QUIC with GnuTLS. The certificate and cipher priorities are
 * loaded once, in the constructor, and lent to each session created later, so the context must
 * outlive its sessions. Each session gets a ClientHello hook that leads back to the context:
 * before GnuTLS parses the message it logs the signature schemes offered, and afterwards it
 * refuses clients that did not agree on the application protocol.
 */
#include "scanner-sim/quic/tls.hpp"

#include <algorithm>
#include <stdexcept>

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

namespace tapewatch::sim {

namespace {

// TLS 1.3 only, with the cipher suites QUIC allows; QUIC has no middlebox
// compatibility mode.
constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-"
    "128-CCM:"
    "%DISABLE_TLS13_COMPAT_MODE";
constexpr unsigned kSignatureAlgorithmsExtension = 13;

// Only negative results are errors: loading the key file may return a positive count on success.
void check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(result));
}

}  // namespace

// Reads a two-byte big-endian length, then two-byte scheme numbers. The bytes 00 04 04 03 08 04
// announce 4 bytes, which matches 6 - 2, and give 0x0403 and 0x0804. An odd length, or one that
// differs from the bytes present, gives an empty list.
std::vector<std::uint16_t> signature_schemes(std::span<const unsigned char> extension) {
  if (extension.size() < 2) return {};
  const std::size_t length = (std::size_t{extension[0]} << 8) | extension[1];
  if (length % 2 != 0 || length != extension.size() - 2) return {};
  std::vector<std::uint16_t> schemes;
  for (std::size_t at = 2; at < extension.size(); at += 2) {
    // The length is even by now, so the second byte of each pair is within the extension.
    schemes.push_back(static_cast<std::uint16_t>((extension[at] << 8) | extension[at + 1]));
  }
  return schemes;
}

void random_bytes(std::uint8_t* dest, std::size_t length) {
  if (gnutls_rnd(GNUTLS_RND_NONCE, dest, length) != 0) std::fill_n(dest, length, std::uint8_t{0});
}

// An unset ALPN option falls back to the default protocol, while one set to an empty string turns
// ALPN off. Throws when the certificate, key or priorities cannot be loaded.
QuicTlsContext::QuicTlsContext(const TlsFiles& files, const QuicOptions& options, QuicLog& log)
    : credentials_(nullptr, gnutls_certificate_free_credentials),
      priority_(nullptr, gnutls_priority_deinit),
      alpn_(options.alpn.value_or(std::string(kQuicApplicationProtocol))),
      log_(log) {
  gnutls_certificate_credentials_t credentials = nullptr;
  check(gnutls_certificate_allocate_credentials(&credentials), "QUIC credentials");
  // Owned before the next check, which may throw, so that the credentials are freed in that case
  // too.
  credentials_.reset(credentials);
  check(gnutls_certificate_set_x509_key_file(credentials, files.certificate_chain.c_str(),
                                             files.private_key.c_str(), GNUTLS_X509_FMT_PEM),
        "QUIC certificate");
  gnutls_priority_t priority = nullptr;
  check(gnutls_priority_init(&priority, kPriority, nullptr), "QUIC priority");
  priority_.reset(priority);
}

// Returns null on any failure. The context keeps no pointer to the session, so releasing it falls
// to the caller.
gnutls_session_t QuicTlsContext::new_session(ngtcp2_crypto_conn_ref* conn_ref) {
  gnutls_session_t session = nullptr;
  if (gnutls_init(&session, GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA) != 0) return nullptr;
  // Stops at the first step that fails; the half-configured session is then released below.
  bool ready = gnutls_priority_set(session, priority_.get()) == 0 &&
               gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials_.get()) == 0 &&
               ngtcp2_crypto_gnutls_configure_server_session(session) == 0;
  if (ready && !alpn_.empty()) {
    gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(alpn_.data()),
                            static_cast<unsigned>(alpn_.size())};
    ready = gnutls_alpn_set_protocols(session, &protocol, 1, GNUTLS_ALPN_MANDATORY) == 0;
  }
  if (!ready) {
    gnutls_deinit(session);
    return nullptr;
  }
  // ngtcp2's crypto callbacks find their connection through this pointer, so conn_ref must stay
  // valid as long as the session is in use.
  gnutls_session_set_ptr(session, conn_ref);
  // The hook finds this context through the session-cache pointer, otherwise
  // unused: this server keeps no session cache.
  gnutls_db_set_ptr(session, this);
  gnutls_handshake_set_hook_function(session, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_BOTH,
                                     on_client_hello);
  return session;
}

// Before GnuTLS reads a ClientHello: note its signature schemes. After: insist
// on our protocol, which GnuTLS alone does not when the client offers no ALPN.
int QuicTlsContext::on_client_hello(gnutls_session_t session, unsigned /*type*/, unsigned when,
                                    unsigned incoming, const gnutls_datum_t* message) {
  if (incoming == 0) return 0;
  auto* self = static_cast<QuicTlsContext*>(gnutls_db_get_ptr(session));
  if (when == GNUTLS_HOOK_PRE) {
    // Stays empty if the extension is absent or malformed, and is recorded even then.
    std::vector<std::uint16_t> schemes;
    gnutls_ext_raw_parse(
        &schemes,
        [](void* context, unsigned id, const unsigned char* data, unsigned size) {
          if (id == kSignatureAlgorithmsExtension) {
            *static_cast<std::vector<std::uint16_t>*>(context) = signature_schemes({data, size});
          }
          // Zero lets the parser go on to the next extension.
          return 0;
        },
        message, GNUTLS_EXT_RAW_FLAG_TLS_CLIENT_HELLO);
    self->log_.record_client_hello_sigalgs(std::move(schemes));
    return 0;
  }
  // Without a configured protocol new_session offers none, so nothing is ever selected and the
  // check below would refuse every client.
  if (self->alpn_.empty()) return 0;
  gnutls_datum_t selected{};
  // A nonzero return from the hook aborts the handshake.
  if (gnutls_alpn_get_selected_protocol(session, &selected) != 0)
    return GNUTLS_E_NO_APPLICATION_PROTOCOL;
  return 0;
}

}  // namespace tapewatch::sim
