#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scanner-sim/market/feed_options.hpp"
#include "scanner-sim/replay/replay_options.hpp"
#include "wire/protocol.hpp"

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
  std::optional<std::uint64_t> drop_after;    // cut the TCP connection, no close frame
  std::optional<std::uint64_t> reset_after;   // cut it with a TCP reset (RST)
  std::optional<std::uint64_t> vanish_after;  // stop reading and writing, keep the connection open
  std::optional<std::uint64_t>
      garbage_after;  // bytes that are no WebSocket frame, then wait for the client to go
  std::optional<std::uint64_t> oversize_after;  // one text message of oversize_bytes
  std::size_t oversize_bytes = kMaxWsMessageBytes + 1;
  std::optional<std::uint64_t> cut_mid_message_after;  // the first fragment of a message, then cut
  bool close_during_tls_handshake = false;             // read the ClientHello, then close
  std::uint64_t junk_every = 0;                        // after every N feed messages, one junk text
  std::string junk_text = "this is not a feed message";
  bool binary = false;  // data messages as binary frames
  std::optional<std::string>
      ws_ping_payload;           // WebSocket pings after the snapshot and with each feed ping
  bool refuse_all_keys = false;  // every handshake gets 401
};

// The QUIC endpoint beside the WebSocket one: off unless a port is given. It
// serves with the same TLS files, which it always needs. The hooks below are
// for tests of the client and are all off by default; "messages" counts every
// message stream a connection opens, scripted ones included.
struct QuicOptions {
  std::optional<std::uint16_t> port;  // UDP port; 0 picks a free one
  std::string host = "127.0.0.1";     // the address to bind, "127.0.0.1" or "::1"
  std::optional<std::string> alpn;    // the one protocol offered instead of ours; "" offers none
  bool refuse_all_keys = false;
  std::optional<std::string>
      reply;  // these exact bytes instead of the normal reply, no line feed added
  bool finish_after_reply = false;  // end the sending side of the auth stream after the reply
  std::vector<std::string>
      scripted_streams;      // raw stream payloads, length prefix included, sent before the feed
  bool script_only = false;  // after the scripted streams, send nothing more
  std::optional<std::uint64_t>
      close_after;  // CONNECTION_CLOSE once this many messages are acknowledged
  std::uint64_t close_error_code = 0x10;  // the application error of that close
  std::string close_reason = "simulator closing";
  std::optional<std::uint64_t>
      vanish_after;  // once this many messages are acknowledged, ignore the connection
  std::optional<std::chrono::milliseconds>
      vanish_after_quiet;  // stay quiet this long after the auth reply, then ignore the connection
  std::optional<std::uint64_t>
      stateless_reset_after;  // once this many are acknowledged, a stateless reset
  bool close_during_handshake =
      false;  // CONNECTION_CLOSE (CONNECTION_REFUSED) on the client's first packet
  std::optional<std::uint64_t>
      reset_message;  // 1-based: send half of that message, then RESET_STREAM
  std::optional<std::uint64_t>
      stall_message;                  // 1-based: send half of that message, then nothing more on it
  bool silent_auth = false;           // take the auth line and never answer it
  bool messages_without_fin = false;  // every message stream whole but never finished (no FIN)
};

// Everything a simulator serves, the feed's market and pace included.
struct SimOptions : FeedOptions {
  std::uint16_t port = 0;  // on 127.0.0.1; 0 picks a free port
  // Fault: this often, end every open connection of one transport, taking turns:
  // the WebSocket sessions first, then the QUIC connections; 0: never.
  std::chrono::milliseconds disconnect_interval{0};
  // The executable prints the rows sent so far this often; 0: never.
  std::chrono::milliseconds report_interval{0};
  std::optional<std::string> api_key;  // required in the api_key query parameter when set
  std::optional<TlsFiles> tls;
  Faults faults;
  QuicOptions quic;
  // A recording served instead of the synthetic market, whose options then go unused.
  std::optional<ReplayOptions> replay;
};

}  // namespace tapewatch::sim
