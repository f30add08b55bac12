#include "transport/tls_settings.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/error.hpp>
#include <memory>

namespace tapewatch {

namespace {

namespace ssl = boost::asio::ssl;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

boost::system::error_code last_ssl_error() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  return {static_cast<int>(code != 0 ? code : ERR_R_INTERNAL_ERROR),
          boost::asio::error::get_ssl_category()};
}

// Loads every certificate of the bundle into the context's store; fails on the
// first one that does not parse or load, and on a bundle with none at all.
boost::system::error_code load_roots(SSL_CTX* context, std::string_view pem) {
  ERR_clear_error();
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return last_ssl_error();
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  int loaded = 0;
  while (true) {
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) break;
    if (X509_STORE_add_cert(store, cert.get()) != 1) return last_ssl_error();
    ++loaded;
  }
  // The loop ends on the first block that is not a certificate. At the very end
  // of the bundle that is the harmless "no start line"; anything else is damage.
  const unsigned long end = ERR_peek_last_error();
  if (ERR_GET_LIB(end) == ERR_LIB_PEM && ERR_GET_REASON(end) == PEM_R_NO_START_LINE &&
      BIO_eof(bio.get()) != 0) {
    ERR_clear_error();
  } else if (end != 0) {
    return last_ssl_error();
  }
  if (loaded == 0) return {ERR_R_PASSED_INVALID_ARGUMENT, boost::asio::error::get_ssl_category()};
  return {};
}

}  // namespace

std::optional<ssl::context> make_ws_tls_context(std::string_view roots_pem,
                                                boost::system::error_code& error) {
  ssl::context context(ssl::context::tls_client);
  if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1) {
    error = last_ssl_error();
    return std::nullopt;
  }
  context.set_verify_mode(ssl::verify_peer, error);
  if (error) return std::nullopt;
  error = load_roots(context.native_handle(), roots_pem);
  if (error) return std::nullopt;
  return context;
}

}  // namespace tapewatch
