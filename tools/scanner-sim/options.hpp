#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tapewatch::sim {

// PEM files for serving wss.
struct TlsFiles {
  std::string certificate_chain;
  std::string private_key;
};

// Misbehaviour on purpose, for tests of the client. "Messages" here counts every
// data message a session sends (feed messages and junk texts), snapshot included.
struct Faults {
  std::optional<std::uint64_t> close_after;  // send a close frame after this many messages
  std::string close_reason = "simulator closing";
  std::optional<std::uint64_t> drop_after;  // cut the TCP connection, no close frame
  std::uint64_t junk_every = 0;             // after every N feed messages, one junk text
  std::string junk_text = "this is not a feed message";
  bool binary = false;                       // data messages as binary frames
  std::optional<std::string> ws_ping_payload;  // WebSocket pings after the snapshot and with each feed ping
  bool refuse_all_keys = false;              // every handshake gets 401
};

struct SimOptions {
  std::uint16_t port = 0;  // on 127.0.0.1; 0 picks a free port
  std::size_t symbols = 2000;
  std::uint64_t seed = 1;
  double rows_per_second = 300.0;  // 0: flood, updates as fast as the socket takes them
  std::chrono::milliseconds update_interval{100};
  std::chrono::milliseconds afterhours_interval{3000};
  std::chrono::milliseconds ping_interval{5000};
  std::size_t flood_rows_per_update = 1;
  std::uint64_t flood_count = 0;  // updates per connection in flood mode, then a normal close; 0: no end
  std::optional<std::string> api_key;  // required in the api_key query parameter when set
  std::optional<TlsFiles> tls;
  Faults faults;
};

}  // namespace tapewatch::sim
