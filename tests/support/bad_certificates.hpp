#pragma once

#include <array>
#include <cstddef>

#include "support/test_pki.hpp"

namespace tapewatch::test {

// Why a client that trusts only a TestPki's root must refuse a server's
// certificate: each certificate below fails for its reason alone.
enum class BadCertificate { self_signed, expired, wrong_name, unknown_ca };

inline constexpr std::array kBadCertificates{BadCertificate::self_signed, BadCertificate::expired,
                                             BadCertificate::wrong_name,
                                             BadCertificate::unknown_ca};

// "self_signed", "expired", "wrong_name", "unknown_ca".
const char* name_of(BadCertificate why);

// Made like a good certificate of `trusted` (for 127.0.0.1 and localhost) but
// signed by itself, expired in 2020, naming only other.example and 192.0.2.7, or
// issued by `stranger`, a CA the client does not know.
CertFiles make_bad_certificate(BadCertificate why, TestPki& trusted, TestPki& stranger);

// All of them at once, for tests that share them: openssl takes a while.
class BadCertificates {
 public:
  explicit BadCertificates(TestPki& trusted);

  const CertFiles& operator[](BadCertificate why) const {
    return files_[static_cast<std::size_t>(why)];
  }

 private:
  TestPki stranger_;
  std::array<CertFiles, kBadCertificates.size()> files_;
};

}  // namespace tapewatch::test
