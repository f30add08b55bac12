#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wire/protocol.hpp"
#include "wire/quic_url.hpp"

namespace tapewatch {

// The TLS 1.3 client side of one QUIC connection, built afresh for every
// attempt: the trusted roots, the server name to verify (a host name or an IP
// address), the one application protocol, and exactly the signature schemes
// we offer, in order.
class QuicClientTls {
 public:
  // `conn_ref` lets the QUIC crypto layer find its connection; it must outlive this.
  static std::variant<std::unique_ptr<QuicClientTls>, QuicFailure> create(
      std::string_view roots_pem, const std::string& server_name, ngtcp2_crypto_conn_ref* conn_ref);
  ~QuicClientTls();
  QuicClientTls(const QuicClientTls&) = delete;
  QuicClientTls& operator=(const QuicClientTls&) = delete;

  gnutls_session_t session() const { return session_; }
  // GnuTLS does not refuse a server that selects no protocol: we check ourselves.
  bool server_selected_our_protocol() const;
  // Why the handshake failed, as far as TLS knows.
  std::string handshake_failure() const;
  // What is wrong with the server's certificate in a few words ("self-signed",
  // "expired"...), or nothing when it verified or was never checked.
  std::string certificate_fault() const;

 private:
  using Failure = std::optional<QuicFailure>;

  QuicClientTls() = default;

  // The steps of create(), in order.
  Failure take_server_name(const std::string& server_name);
  Failure load_roots(std::string_view roots_pem);
  Failure start_session();
  Failure verify_server();

  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_session_t session_ = nullptr;
  // GnuTLS keeps pointers to the verification data for the session's whole
  // life; without them the name check is silently skipped. So they live here.
  std::string server_name_;
  std::array<unsigned char, 16> address_bytes_{};
  std::size_t address_size_ = 0;  // 0 when the server is named by a host name
  std::vector<gnutls_typed_vdata_st> verification_data_;
};

}  // namespace tapewatch
