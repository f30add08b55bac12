/*
 * Builds a small certificate authority by running the openssl command in a fresh temporary folder.
 * The constructor writes the configuration, index and serial files and then makes the root, so all
 * of them are in place before issue() needs them. issue() takes two steps, a signing request and
 * then a certificate signed by the root, while self_signed() makes key and certificate in one
 * command without the root. Each command goes through one helper that waits for it to end, so the
 * next step finds its files.
 */
#include "support/test_pki.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tapewatch::test {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so quoting a log that was not written
// still gives a usable message.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  // The unnamed stream closes at the end of this statement, so the text is on file before an
  // openssl process reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// openssl ca takes dates as YYYYMMDDHHMMSSZ.
std::string utc_stamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  // Fourteen digits, the Z and the closing NUL take 16 of the 20 bytes.
  char text[20];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
  return text;
}

std::string subject_alt_names(const CertRequest& request) {
  std::string names;
  for (const auto& dns : request.dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : request.ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  return names;
}

// Key and request options shared by every certificate: P-256 keys are quick to make.
std::vector<std::string> new_key_arguments(const std::string& key_file) {
  // -nodes leaves the key without a passphrase, so nothing has to be typed here or when a server
  // loads it.
  return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key_file};
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

std::vector<std::string> leaf_extensions(const CertRequest& request) {
  std::vector<std::string> extensions{"-addext", "basicConstraints=critical,CA:FALSE", "-addext",
                                      "extendedKeyUsage=serverAuth"};
  // Without any names the extension is left out, not passed with an empty value.
  if (const auto names = subject_alt_names(request); !names.empty()) {
    append(extensions, {"-addext", "subjectAltName=" + names});
  }
  return extensions;
}

}  // namespace

TestPki::TestPki() {
  // mkdtemp replaces the X's in place, so it needs a string it can write to.
  std::string pattern = (fs::temp_directory_path() / "tapewatch-pki-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  folder_ = pattern;
  ca_file_ = folder_ + "/ca.pem";
  ca_key_ = folder_ + "/ca.key";
  req_config_ = folder_ + "/req.cnf";
  ca_config_ = folder_ + "/ca.cnf";

  // Own configuration files, so that the system's openssl.cnf plays no part.
  write_file(req_config_, "[req]\ndistinguished_name = dn\n[dn]\n");
  // copy_extensions carries the alternative names from the request into the certificate; otherwise
  // openssl ca would drop them. unique_subject = no lets several certificates share a common name,
  // as those from default requests do.
  write_file(ca_config_, "[ca]\ndefault_ca = test_ca\n[test_ca]\ndatabase = " + folder_ +
                             "/index.txt\n" + "new_certs_dir = " + folder_ +
                             "\nserial = " + folder_ + "/serial\n" +
                             "default_md = sha256\npolicy = any_name\ncopy_extensions = copy\n" +
                             "unique_subject = no\n[any_name]\ncommonName = supplied\n");
  // openssl ca needs both files to exist beforehand: an empty index, and the next serial number in
  // hexadecimal, which it advances itself.
  write_file(folder_ + "/index.txt", "");
  write_file(folder_ + "/serial", "1000\n");

  std::vector<std::string> arguments{"req", "-config", req_config_, "-x509"};
  append(arguments, new_key_arguments(ca_key_));
  append(arguments,
         {"-out", ca_file_, "-subj", "/CN=tapewatch test CA", "-days", "30", "-addext",
          "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  openssl(std::move(arguments));
}

TestPki::~TestPki() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(folder_, ignored);
}

std::string TestPki::ca_pem() const { return read_file(ca_file_); }

CertFiles TestPki::issue(const std::string& name, const CertRequest& request) {
  const CertFiles files{folder_ + "/" + name + ".pem", folder_ + "/" + name + ".key"};
  const std::string csr = folder_ + "/" + name + ".csr";
  std::vector<std::string> arguments{"req", "-config", req_config_, "-new"};
  append(arguments, new_key_arguments(files.key));
  append(arguments, {"-out", csr, "-subj", "/CN=" + request.common_name});
  append(arguments, leaf_extensions(request));
  openssl(std::move(arguments));

  const auto now = std::chrono::system_clock::now();
  // A start one day back makes the certificate valid at once.
  const std::string start =
      request.expired ? "20200101000000Z" : utc_stamp(now - std::chrono::hours(24));
  const std::string end =
      request.expired ? "20200201000000Z" : utc_stamp(now + std::chrono::hours(24 * 30));
  // -batch skips the confirmation questions, and -notext keeps the readable dump out of the file,
  // leaving only PEM.
  openssl({"ca", "-batch", "-notext", "-config", ca_config_, "-cert", ca_file_, "-keyfile", ca_key_,
           "-in", csr, "-out", files.chain, "-startdate", start, "-enddate", end});
  return files;
}

CertFiles TestPki::self_signed(const std::string& name, const CertRequest& request) {
  const CertFiles files{folder_ + "/" + name + ".pem", folder_ + "/" + name + ".key"};
  std::vector<std::string> arguments{"req", "-config", req_config_, "-x509"};
  append(arguments, new_key_arguments(files.key));
  append(arguments, {"-out", files.chain, "-subj", "/CN=" + request.common_name, "-days", "30"});
  append(arguments, leaf_extensions(request));
  openssl(std::move(arguments));
  return files;
}

// Runs openssl with its output in the folder's log, which a failure quotes.
void TestPki::openssl(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), "openssl");
  std::vector<char*> argv;
  // These pointers refer into the strings of `arguments`, so the vector must stay unchanged until
  // the child has been spawned.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const std::string log = folder_ + "/openssl.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as its input, an unexpected prompt meets end of file and cannot hang the test.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run openssl; is it installed?");
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit status and counts as a failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // Index 1 is the subcommand, since "openssl" was put in front: the message starts "openssl req
    // failed:", for example.
    throw std::runtime_error("openssl " + arguments[1] + " failed:\n" + read_file(log));
  }
}

}  // namespace tapewatch::test
