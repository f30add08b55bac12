/*
 * Builds a GnuTLS client session that ngtcp2 can drive, and later puts into words why a handshake
 * or certificate failed. The set-up steps share the object's members and depend on their order:
 * the server name is sorted into address or host name first, the credentials exist before the
 * session that refers to them, and the verification data comes last. GnuTLS keeps pointers into
 * these members, so the object must outlive every use of the session.
 */
#include "transport/quic_tls.hpp"

#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <boost/asio/ip/address.hpp>

#include <cstring>

namespace tapewatch {

namespace {

// TLS 1.3 only, without the middlebox compatibility mode that QUIC forbids,
// offering exactly these signature schemes in this order:
// rsa_pkcs1_sha256/384/512, ecdsa_secp256r1_sha256, secp384r1_sha384,
// secp521r1_sha512, rsa_pss_rsae_sha256/384/512, ed25519, ed448.
constexpr const char* kPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE:-SIGN-ALL:"
    "+SIGN-RSA-SHA256:+SIGN-RSA-SHA384:+SIGN-RSA-SHA512:"
    "+SIGN-ECDSA-SECP256R1-SHA256:+SIGN-ECDSA-SECP384R1-SHA384:+SIGN-ECDSA-SECP521R1-SHA512:"
    "+SIGN-RSA-PSS-RSAE-SHA256:+SIGN-RSA-PSS-RSAE-SHA384:+SIGN-RSA-PSS-RSAE-SHA512:"
    "+SIGN-EDDSA-ED25519:+SIGN-EDDSA-ED448";

QuicFailure gnutls_failure(const char* what, int code) {
  return QuicFailure{std::string(what) + ": " + gnutls_strerror(code)};
}

// A name the certificate check can use: letters, digits, hyphens and
// underscores in dot-separated labels of 1 to 63 bytes, 253 bytes at most.
bool valid_dns_name(std::string_view name) {
  // One trailing dot, the DNS root, is allowed: "a.b." is checked as "a.b". With "a.." the "a."
  // that remains fails on its empty last label.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  for (const char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    // The ranges are spelled out, so bytes outside ASCII fail; an international name must come in
    // its ASCII form.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    // The count goes up before the comparison: the 63rd byte of a label passes, the 64th fails.
    if (!allowed || ++label > 63) return false;
  }
  return label > 0;
}

// Returns 4 for IPv4 and 16 for IPv6. The copy has no bounds check, so Bytes must not exceed the
// 16 bytes of out.
template <typename Bytes>
std::size_t copy_bytes(const Bytes& bytes, std::array<unsigned char, 16>& out) {
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return bytes.size();
}

}  // namespace

std::variant<std::unique_ptr<QuicClientTls>, QuicFailure> QuicClientTls::create(
    std::string_view roots_pem, const std::string& server_name, ngtcp2_crypto_conn_ref* conn_ref) {
  // The object sits on the heap, so the member addresses given to GnuTLS stay put when the
  // unique_ptr moves. If a step fails, the destructor frees what the earlier ones allocated.
  std::unique_ptr<QuicClientTls> tls(new QuicClientTls());
  if (Failure failure = tls->take_server_name(server_name)) return std::move(*failure);
  if (Failure failure = tls->load_roots(roots_pem)) return std::move(*failure);
  if (Failure failure = tls->start_session()) return std::move(*failure);
  if (Failure failure = tls->verify_server()) return std::move(*failure);
  // ngtcp2's TLS callbacks find their connection through this pointer. Only the pointer is stored,
  // so conn_ref must stay valid as long as the session is in use.
  gnutls_session_set_ptr(tls->session_, conn_ref);
  if (ngtcp2_crypto_gnutls_configure_client_session(tls->session_) != 0) {
    return QuicFailure{"QUIC TLS session could not be configured"};
  }
  return tls;
}

// An IP address is verified against the certificate's addresses, anything else
// must be a host name the certificate check can use.
QuicClientTls::Failure QuicClientTls::take_server_name(const std::string& server_name) {
  server_name_ = server_name;
  boost::system::error_code not_an_address;
  const boost::asio::ip::address address =
      boost::asio::ip::make_address(server_name, not_an_address);
  if (not_an_address) {
    if (!valid_dns_name(server_name)) return QuicFailure{"invalid server name: " + server_name};
    return std::nullopt;
  }
  // A size other than 0 is also the mark by which verify_server tells an address from a host name.
  address_size_ = address.is_v4() ? copy_bytes(address.to_v4().to_bytes(), address_bytes_)
                                  : copy_bytes(address.to_v6().to_bytes(), address_bytes_);
  return std::nullopt;
}

// Only certificates that chain to these roots are accepted.
QuicClientTls::Failure QuicClientTls::load_roots(std::string_view roots_pem) {
  int rc = gnutls_certificate_allocate_credentials(&credentials_);
  if (rc < 0) return gnutls_failure("TLS credentials", rc);
  // The casts are needed because gnutls_datum_t has no const form; the bundle is only read.
  const gnutls_datum_t roots{reinterpret_cast<unsigned char*>(const_cast<char*>(roots_pem.data())),
                             static_cast<unsigned int>(roots_pem.size())};
  // Returns the number of certificates loaded. Zero is no error to GnuTLS, but with no roots every
  // server would be refused later with a less telling message, so it fails here.
  rc = gnutls_certificate_set_x509_trust_mem(credentials_, &roots, GNUTLS_X509_FMT_PEM);
  if (rc <= 0) {
    return rc < 0 ? gnutls_failure("trusted roots", rc)
                  : QuicFailure{"trusted roots: no certificate in the bundle"};
  }
  return std::nullopt;
}

// The session offers only what QUIC and the feed accept: TLS 1.3 with our
// signature schemes, the roots above, and the one application protocol.
QuicClientTls::Failure QuicClientTls::start_session() {
  // QUIC does not use the TLS EndOfEarlyData message, hence the second flag.
  int rc = gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA);
  if (rc < 0) return gnutls_failure("TLS session", rc);
  const char* error_position = nullptr;
  rc = gnutls_priority_set_direct(session_, kPriorities, &error_position);
  if (rc < 0) return gnutls_failure("TLS priorities", rc);
  // The session refers to the credentials without copying them, so they must be freed after it.
  rc = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_);
  if (rc < 0) return gnutls_failure("TLS credentials", rc);
  const gnutls_datum_t protocol{
      reinterpret_cast<unsigned char*>(const_cast<char*>(kQuicApplicationProtocol.data())),
      static_cast<unsigned int>(kQuicApplicationProtocol.size())};
  // With flags 0 a handshake can complete though the server picked no protocol;
  // server_selected_our_protocol exists to find that out.
  rc = gnutls_alpn_set_protocols(session_, &protocol, 1, 0);
  if (rc < 0) return gnutls_failure("application protocol", rc);
  return std::nullopt;
}

// The certificate must name the server and be meant for a TLS server. Server
// name indication carries names only; an address is still verified.
QuicClientTls::Failure QuicClientTls::verify_server() {
  if (address_size_ == 0) {
    const int rc =
        gnutls_server_name_set(session_, GNUTLS_NAME_DNS, server_name_.data(), server_name_.size());
    if (rc < 0) return gnutls_failure("server name", rc);
    // Size 0 goes with a NUL-terminated string, which std::string::data() provides.
    verification_data_.push_back(
        {GNUTLS_DT_DNS_HOSTNAME, reinterpret_cast<unsigned char*>(server_name_.data()), 0});
  } else {
    verification_data_.push_back(
        {GNUTLS_DT_IP_ADDRESS, address_bytes_.data(), static_cast<unsigned int>(address_size_)});
  }
  verification_data_.push_back(
      {GNUTLS_DT_KEY_PURPOSE_OID,
       reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0});
  // From here GnuTLS checks the certificate during the handshake and fails it on a mismatch. It
  // keeps the pointer to the array, so adding to verification_data_ afterwards could reallocate it
  // and leave the session with a dangling one.
  gnutls_session_set_verify_cert2(session_, verification_data_.data(),
                                  static_cast<unsigned int>(verification_data_.size()), 0);
  return std::nullopt;
}

// The session goes first because it still refers to the credentials. The null checks cover a
// create that stopped halfway.
QuicClientTls::~QuicClientTls() {
  if (session_ != nullptr) gnutls_deinit(session_);
  if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
}

// Meaningful once the handshake has negotiated a protocol; before that, or if the server chose
// none, the result is false. The selected bytes belong to the session and are not freed here.
bool QuicClientTls::server_selected_our_protocol() const {
  gnutls_datum_t selected{};
  if (gnutls_alpn_get_selected_protocol(session_, &selected) < 0) return false;
  return std::string_view(reinterpret_cast<const char*>(selected.data), selected.size) ==
         kQuicApplicationProtocol;
}

std::string QuicClientTls::handshake_failure() const {
  // Status 0 means the certificate passed, so the handshake failed for some other reason and only
  // the general text fits.
  const unsigned int status = gnutls_session_get_verify_cert_status(session_);
  if (status == 0 || status == static_cast<unsigned int>(-1)) return "TLS handshake failed";
  gnutls_datum_t text{};
  // On success GnuTLS allocates the text, which must be released with gnutls_free once copied.
  if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) < 0) {
    return "certificate verification failed";
  }
  std::string result = "certificate verification failed: ";
  result.append(reinterpret_cast<const char*>(text.data), text.size);
  gnutls_free(text.data);
  return result;
}

// Gives a short reason, or an empty string when no fault in a certificate is known.
std::string QuicClientTls::certificate_fault() const {
  const unsigned int status = gnutls_session_get_verify_cert_status(session_);
  // All bits set: no certificate was checked (the handshake ended before).
  if (status == 0 || status == static_cast<unsigned int>(-1)) return {};
  // Several bits can be set together and the first match wins: an expired certificate from an
  // unknown issuer is reported as "expired".
  if ((status & GNUTLS_CERT_EXPIRED) != 0) return "expired";
  if ((status & GNUTLS_CERT_NOT_ACTIVATED) != 0) return "not valid yet";
  if ((status & GNUTLS_CERT_UNEXPECTED_OWNER) != 0) return "made out for another host";
  if ((status & GNUTLS_CERT_SIGNER_NOT_FOUND) != 0) {
    // A lone certificate that names itself as its issuer signed itself.
    unsigned int count = 0;
    // The chain belongs to the session and holds raw DER, so the certificate has to be imported
    // before it can be examined.
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session_, &count);
    bool self_signed = false;
    gnutls_x509_crt_t certificate = nullptr;
    // Testing the count first also guards chain[0], since without a peer certificate the chain is
    // null.
    if (count == 1 && gnutls_x509_crt_init(&certificate) == 0) {
      // A certificate that cannot be parsed leaves self_signed false and is reported as "unknown
      // issuer".
      if (gnutls_x509_crt_import(certificate, &chain[0], GNUTLS_X509_FMT_DER) == 0) {
        self_signed = gnutls_x509_crt_check_issuer(certificate, certificate) == 1;
      }
      gnutls_x509_crt_deinit(certificate);
    }
    return self_signed ? "self-signed" : "unknown issuer";
  }
  // Faults without a wording of their own above, such as a revoked certificate, get GnuTLS's
  // description.
  gnutls_datum_t text{};
  if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) < 0) {
    return "it does not verify";
  }
  std::string result(reinterpret_cast<const char*>(text.data), text.size);
  gnutls_free(text.data);
  return result;
}

}  // namespace tapewatch
