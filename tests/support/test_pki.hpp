#pragma once

#include <string>
#include <vector>

namespace tapewatch::test {

// A server certificate and its key, as PEM files.
struct CertFiles {
  std::string chain;  // the leaf alone: the CA is the root the client trusts
  std::string key;
};

struct CertRequest {
  std::string common_name = "127.0.0.1";
  std::vector<std::string> dns_names = {"localhost"};
  std::vector<std::string> ip_addresses = {"127.0.0.1"};
  bool expired = false;  // valid for January 2020 only
};

// A throw-away certificate authority in a temporary folder, made with the openssl
// command: its root, and server certificates it issues or that sign themselves.
// A second TestPki is a CA the first one's clients do not know. The folder is
// removed with the object. Throws std::runtime_error when openssl fails.
class TestPki {
 public:
  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& ca_file() const { return ca_file_; }
  std::string ca_pem() const;  // the root's PEM text, for TLS settings that take roots from memory

  // `name` names the files in the folder; use a different one per certificate.
  CertFiles issue(const std::string& name, const CertRequest& request = {});
  CertFiles self_signed(const std::string& name, const CertRequest& request = {});

 private:
  void openssl(std::vector<std::string> arguments) const;

  std::string folder_;
  std::string ca_file_;
  std::string ca_key_;
  std::string req_config_;
  std::string ca_config_;
};

}  // namespace tapewatch::test
