#include "scanner-sim/cli.hpp"

#include <CLI/CLI.hpp>

#include "wire/protocol.hpp"

namespace tapewatch::sim {

std::variant<SimOptions, int> parse_command_line(int argc, const char* const* argv) {
  SimOptions options;
  CLI::App app{
      "A local scanner service for the demo, the tests and the benchmarks: a synthetic market over "
      "a WebSocket "
      "on 127.0.0.1 at /api/ws/scanner, and over QUIC with --quic-port. Prints \"listening on "
      "127.0.0.1:PORT\" "
      "once ready, then \"listening on quic://HOST:PORT\" when serving QUIC, and serves until "
      "SIGINT or "
      "SIGTERM. Fault options count every data message a connection sends, the snapshot and junk "
      "texts "
      "included.",
      "scanner-sim"};
  app.option_defaults()->always_capture_default();

  app.add_option("--port", options.port, "TCP port on 127.0.0.1; 0 picks a free one");
  app.add_option("--symbols", options.symbols, "Number of symbols in the market")
      ->check(CLI::Range(1, 100'000));
  app.add_option("--seed", options.seed, "Seed of the market; the same seed gives the same feed");
  app.add_option("--rate", options.rows_per_second,
                 "Updated rows per second, batched into one update message per interval; 0 floods: "
                 "updates as "
                 "fast as the socket takes them")
      ->check(CLI::Range(0.0, 1e9));

  long long interval_ms = options.update_interval.count();
  long long afterhours_ms = options.afterhours_interval.count();
  long long ping_ms = options.ping_interval.count();
  long long marker_ms = 0;
  long long report_ms = 0;
  app.add_option("--interval-ms", interval_ms, "Time between update messages")
      ->check(CLI::PositiveNumber);
  app.add_option("--afterhours-ms", afterhours_ms, "Time between after-hours gainers lists")
      ->check(CLI::PositiveNumber);
  app.add_option("--ping-ms", ping_ms, "Time between ping messages")->check(CLI::PositiveNumber);
  app.add_option("--flood-rows", options.flood_rows_per_update,
                 "Rows per update message in flood mode")
      ->check(CLI::PositiveNumber);
  app.add_option("--flood-count", options.flood_count,
                 "Update messages per connection in flood mode, then a normal close; 0: no end");
  app.add_option(
         "--marker-ms", marker_ms,
         "Every N ms, an update of the one row ZZMARK, whose HOD count is the wall-clock time it "
         "was "
         "sent in milliseconds modulo 1000000, to measure how soon a client shows it; 0: never")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--report-ms", report_ms,
                 "Every N ms, print \"rows sent: websocket W quic Q\", the snapshot and update "
                 "rows sent so far; "
                 "0: never")
      ->check(CLI::NonNegativeNumber);

  std::string api_key;
  auto* key_option =
      app.add_option("--api-key", api_key,
                     "Require this key in the api_key query parameter (%XX escapes decoded); "
                     "otherwise 401");
  std::string certificate_chain;
  std::string private_key;
  auto* cert_option =
      app.add_option("--tls-cert", certificate_chain, "Serve wss: PEM certificate chain file")
          ->check(CLI::ExistingFile);
  auto* key_file_option =
      app.add_option("--tls-key", private_key, "PEM private key file of --tls-cert")
          ->check(CLI::ExistingFile);
  cert_option->needs(key_file_option);
  key_file_option->needs(cert_option);

  Faults& faults = options.faults;
  std::uint64_t close_after = 0;
  std::uint64_t drop_after = 0;
  std::string ws_ping_payload;
  auto* close_option =
      app.add_option("--close-after", close_after,
                     "Fault: send a close frame after N messages (0: right after the handshake)")
          ->default_str("off");
  app.add_option("--close-reason", faults.close_reason,
                 "Reason text of that close frame (at most 123 bytes)");
  auto* drop_option =
      app.add_option("--drop-after", drop_after,
                     "Fault: cut the TCP connection after N messages, no close frame")
          ->default_str("off");
  app.add_option(
      "--junk-every", faults.junk_every,
      "Fault: after every N feed messages, send a text that is not a feed message; 0: never");
  app.add_option("--junk-text", faults.junk_text, "The text sent by --junk-every");
  app.add_flag("--binary", faults.binary, "Fault: send messages as binary instead of text frames");
  auto* ping_option =
      app.add_option("--ws-ping", ws_ping_payload,
                     "Fault: send WebSocket pings with this payload (at most 125 bytes) after the "
                     "snapshot and with every ping message");
  app.add_flag("--refuse-keys", faults.refuse_all_keys, "Fault: answer every handshake with 401");
  long long disconnect_ms = 0;
  app.add_option("--disconnect-every-ms", disconnect_ms,
                 "Fault: every N ms, end every open connection of one transport, taking turns: the "
                 "WebSocket "
                 "sessions first (TCP cut, no close frame), then the QUIC connections "
                 "(CONNECTION_CLOSE); 0: never")
      ->check(CLI::NonNegativeNumber);

  QuicOptions& quic = options.quic;
  std::uint16_t quic_port = 0;
  std::string alpn;
  std::uint64_t quic_close_after = 0;
  std::uint64_t vanish_after = 0;
  std::uint64_t reset_message = 0;
  auto* quic_port_option =
      app.add_option("--quic-port", quic_port,
                     "Serve QUIC too, on this UDP port (0 picks a free one); needs --tls-cert")
          ->default_str("off");
  quic_port_option->needs(cert_option);
  app.add_option("--quic-host", quic.host, "Address the QUIC endpoint binds: 127.0.0.1 or ::1");
  auto* alpn_option = app.add_option("--quic-alpn", alpn,
                                     "Fault: offer this application protocol instead; empty: none")
                          ->default_str(std::string(kQuicApplicationProtocol));
  app.add_flag("--quic-refuse-keys", quic.refuse_all_keys, "Fault: refuse every QUIC auth line");
  auto* quic_close_option = app.add_option("--quic-close-after", quic_close_after,
                                           "Fault: CONNECTION_CLOSE once N message streams are "
                                           "acknowledged (0: after the auth reply)")
                                ->default_str("off");
  auto* vanish_option = app.add_option("--quic-vanish-after", vanish_after,
                                       "Fault: once N message streams are acknowledged, ignore the "
                                       "connection: no close, silence")
                            ->default_str("off");
  auto* reset_option =
      app.add_option("--quic-reset-message", reset_message,
                     "Fault: send half of the Nth message stream (from 1), then reset it")
          ->default_str("off")
          ->check(CLI::PositiveNumber);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : 2;
  }

  options.update_interval = std::chrono::milliseconds(interval_ms);
  options.afterhours_interval = std::chrono::milliseconds(afterhours_ms);
  options.ping_interval = std::chrono::milliseconds(ping_ms);
  options.marker_interval = std::chrono::milliseconds(marker_ms);
  options.report_interval = std::chrono::milliseconds(report_ms);
  options.disconnect_interval = std::chrono::milliseconds(disconnect_ms);
  if (*key_option) options.api_key = api_key;
  if (*cert_option) options.tls = TlsFiles{certificate_chain, private_key};
  if (*close_option) faults.close_after = close_after;
  if (*drop_option) faults.drop_after = drop_after;
  if (*ping_option) faults.ws_ping_payload = ws_ping_payload;
  if (*quic_port_option) quic.port = quic_port;
  if (*alpn_option) quic.alpn = alpn;
  if (*quic_close_option) quic.close_after = quic_close_after;
  if (*vanish_option) quic.vanish_after = vanish_after;
  if (*reset_option) quic.reset_message = reset_message;
  return options;
}

}  // namespace tapewatch::sim
