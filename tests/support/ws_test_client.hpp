#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapewatch::test {

// TLS for the test client: the roots it trusts and the name it expects.
struct ClientTls {
  std::string ca_pem;
  std::string host = "127.0.0.1";  // an IP address is checked as one; also sent as SNI when a name
};

struct ConnectResult {
  bool upgraded = false;
  unsigned http_status = 0;    // of the handshake answer; 0 when none came
  std::string error;           // empty when upgraded; "timed out" when the server went silent
  long tls_verify_result = 0;  // X509_V_OK (0) unless the server's certificate failed
};

struct Received {
  enum class Kind { text, binary, closed, failed };
  Kind kind = Kind::failed;
  std::string payload;  // the message; for closed, the close reason
  std::string error;    // for failed; "timed out" when nothing came in time
};

// A plain Beast WebSocket client on 127.0.0.1 for tests. Every call gives up
// after its timeout, so a silent server fails a test instead of hanging it.
class WsTestClient {
 public:
  WsTestClient();
  ~WsTestClient();
  WsTestClient(const WsTestClient&) = delete;
  WsTestClient& operator=(const WsTestClient&) = delete;

  ConnectResult connect(std::uint16_t port, const std::string& target,
                        const std::optional<ClientTls>& tls = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
  Received read(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Payloads of the WebSocket pings received so far.
  std::vector<std::string> pings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tapewatch::test
