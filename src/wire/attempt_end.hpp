#pragma once

#include <cstdint>
#include <string>

namespace tapewatch {

// What ended one connection attempt, in plain words for the user: the transport
// turns its own error into this at its edge, and the program shows the text.
// A text may hold what the server said (an HTTP reason, an auth reply, a close
// reason): whoever draws it replaces control and format characters.
enum class AttemptEndKind : std::uint8_t {
  bad_url,       // the URL can never work: "not a WebSocket URL: ..."
  no_such_host,  // the name does not resolve
  refused,       // nothing listens there
  no_reply,      // the server stayed silent past the time-out
  untrusted,     // its certificate does not verify
  tls_failed,    // the TLS handshake failed for another reason
  key_refused,   // the service refused the API key
  rejected,      // the service answered, but not with the feed (a path, a status, ALPN)
  closed,        // an open feed ended: the server closed it or it was lost
  failed,        // anything else
};

struct AttemptEnd {
  AttemptEndKind kind = AttemptEndKind::failed;
  std::string text;
  bool operator==(const AttemptEnd&) const = default;
};

}  // namespace tapewatch
