/*
 * Turns each reason for refusing a certificate into a request to one of two test CAs, with the
 * reason's name in the file name. The constructor does this for each reason in turn, for later
 * lookup by enum value.
 */
#include "support/bad_certificates.hpp"

#include <string>

namespace tapewatch::test {

const char* name_of(BadCertificate why) {
  switch (why) {
    case BadCertificate::self_signed:
      return "self_signed";
    case BadCertificate::expired:
      return "expired";
    case BadCertificate::wrong_name:
      return "wrong_name";
    case BadCertificate::unknown_ca:
      return "unknown_ca";
  }
  return "?";
}

CertFiles make_bad_certificate(BadCertificate why, TestPki& trusted, TestPki& stranger) {
  const std::string file = std::string("bad-") + name_of(why);
  switch (why) {
    case BadCertificate::self_signed:
      return trusted.self_signed(file);
    case BadCertificate::expired: {
      CertRequest request;
      request.expired = true;
      return trusted.issue(file, request);
    }
    case BadCertificate::wrong_name:
      return trusted.issue(file, CertRequest{"other.example", {"other.example"}, {"192.0.2.7"}});
    case BadCertificate::unknown_ca:
      // Leaves the switch for the last return, where the other CA issues an ordinary request.
      break;
  }
  return stranger.issue(file);
}

BadCertificates::BadCertificates(TestPki& trusted) {
  for (const BadCertificate why : kBadCertificates) {
    // The enum value is the index, as in operator[]: self_signed goes to 0.
    files_[static_cast<std::size_t>(why)] = make_bad_certificate(why, trusted, stranger_);
  }
}

}  // namespace tapewatch::test
