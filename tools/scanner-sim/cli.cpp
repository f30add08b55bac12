/*
 * Builds the simulator's command line with CLI11 and turns argv into a SimOptions or an exit
 * status. Some options are bound straight to fields of the SimOptions being filled, so parsing
 * writes them in place; the rest land in members of a flag family and reach SimOptions only
 * through its apply(). The sequence is therefore fixed: construct the families, parse once, then
 * apply each one. Two families also hand option pointers to later ones, so that CLI11 itself
 * rejects combinations such as a replay with a market seed.
 */
#include "scanner-sim/cli.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "wire/protocol.hpp"

namespace tapewatch::sim {

namespace {

constexpr const char* kDescription =
    "A local scanner service for the demo, the tests and the benchmarks: a synthetic market over "
    "a WebSocket on 127.0.0.1 at /api/ws/scanner, and over QUIC with --quic-port; or, with "
    "--replay, a recording of the feed played back as if it were live. Prints "
    "\"listening on 127.0.0.1:PORT\" once ready, then \"listening on quic://HOST:PORT\" when "
    "serving QUIC, and serves until SIGINT or SIGTERM. Fault options count every data message a "
    "connection sends, the snapshot and junk texts included.";

// Each family of options adds its own to the command line, in the order of the
// help text, and holds what CLI11 fills in until apply() turns it into
// SimOptions: milliseconds into durations, optional settings only when given.
// CLI11 keeps pointers into a family, so it stays where it was made.

// The market and the pace of its feed.
class MarketFlags {
 public:
  // The millisecond members start from the durations already in options, so an interval left off
  // the command line shows its real default in the help, and apply() writes the same value back.
  // They must be set before add_option runs, because the default text is captured at that moment.
  MarketFlags(CLI::App& app, SimOptions& options)
      : interval_ms_(options.update_interval.count()),
        afterhours_ms_(options.afterhours_interval.count()),
        ping_ms_(options.ping_interval.count()) {
    // Kept out of market_options_, so a port can be chosen for a replay as well.
    app.add_option("--port", options.port, "TCP port on 127.0.0.1; 0 picks a free one");
    market_options_.push_back(
        app.add_option("--symbols", options.symbols, "Number of symbols in the market")
            ->check(CLI::Range(1, 100'000)));
    market_options_.push_back(app.add_option(
        "--seed", options.seed, "Seed of the market; the same seed gives the same feed"));
    // The range includes 0 because it selects a mode: run() in feed_script.cpp floods at rate 0
    // and paces the updates at a positive rate.
    market_options_.push_back(
        app.add_option("--rate", options.rows_per_second,
                       "Updated rows per second, batched into one update message per interval; "
                       "0 floods: updates as fast as the socket takes them")
            ->check(CLI::Range(0.0, 1e9)));
    // The three interval options stay out of market_options_, so CLI11 accepts them together with
    // --replay. They refuse 0, unlike --marker-ms and --report-ms, where 0 means never.
    app.add_option("--interval-ms", interval_ms_, "Time between update messages")
        ->check(CLI::PositiveNumber);
    app.add_option("--afterhours-ms", afterhours_ms_, "Time between after-hours gainers lists")
        ->check(CLI::PositiveNumber);
    app.add_option("--ping-ms", ping_ms_, "Time between ping messages")->check(CLI::PositiveNumber);
    market_options_.push_back(app.add_option("--flood-rows", options.flood_rows_per_update,
                                             "Rows per update message in flood mode")
                                  ->check(CLI::PositiveNumber));
    market_options_.push_back(app.add_option(
        "--flood-count", options.flood_count,
        "Update messages per connection in flood mode, then a normal close; 0: no end"));
    market_options_.push_back(
        app.add_option(
               "--marker-ms", marker_ms_,
               "Every N ms, an update of the one row ZZMARK, whose HOD count is the wall-clock "
               "time it was sent in milliseconds modulo 1000000, to measure how soon a client "
               "shows it; 0: never")
            ->check(CLI::NonNegativeNumber));
    app.add_option("--report-ms", report_ms_,
                   "Every N ms, print \"rows sent: websocket W quic Q\", the snapshot and update "
                   "rows sent so far; 0: never")
        ->check(CLI::NonNegativeNumber);
  }
  MarketFlags(const MarketFlags&) = delete;
  MarketFlags& operator=(const MarketFlags&) = delete;

  // The options of the synthetic market, which a replayed recording replaces.
  const std::vector<CLI::Option*>& market_options() const { return market_options_; }

  // Writes every member without asking whether its option was given, since each already holds a
  // usable default. With --interval-ms 250 the update interval becomes 250 ms; called before
  // parsing, this would store only the defaults.
  void apply(SimOptions& options) const {
    options.update_interval = std::chrono::milliseconds(interval_ms_);
    options.afterhours_interval = std::chrono::milliseconds(afterhours_ms_);
    options.ping_interval = std::chrono::milliseconds(ping_ms_);
    options.marker_interval = std::chrono::milliseconds(marker_ms_);
    options.report_interval = std::chrono::milliseconds(report_ms_);
  }

 private:
  long long interval_ms_;
  long long afterhours_ms_;
  long long ping_ms_;
  long long marker_ms_ = 0;
  long long report_ms_ = 0;
  // Borrowed pointers: the CLI::App owns the options, so the list is usable only while that app
  // lives.
  std::vector<CLI::Option*> market_options_;
};

// A recording served instead of the synthetic market.
class ReplayFlags {
 public:
  ReplayFlags(CLI::App& app, const std::vector<CLI::Option*>& market_options) {
    file_ = app.add_option("--replay", replay_.file,
                           "Serve this recording of tapewatch --record (plain or .zst) instead of "
                           "the synthetic market: its messages at their recorded pace, a client "
                           "that connects getting the replayed state at that moment first")
                ->check(CLI::ExistingFile);
    // An exclusion works both ways in CLI11, so --replay together with --seed 7 is a parse error
    // in either order. Only options actually given count, so the defaults of the market options do
    // not clash with a replay.
    for (CLI::Option* option : market_options) file_->excludes(option);
    // Without --replay this option is a parse error, which is why file_ has to be assigned first.
    // The range lets 0 through, as it stands for unpaced playback.
    app.add_option("--speed", replay_.speed,
                   "Replay speed: 2 is twice as fast, 0.5 half, 0 as fast as it goes")
        ->check(CLI::Range(0.0, 1e6))
        ->needs(file_);
    app.add_flag("--loop", replay_.loop,
                 "At the end of the recording, play it again from the start")
        ->needs(file_);
  }
  ReplayFlags(const ReplayFlags&) = delete;
  ReplayFlags& operator=(const ReplayFlags&) = delete;

  void apply(SimOptions& options) const {
    // The dereferenced option is true only when it appeared on the command line. Speed and loop
    // travel inside replay_, so without --replay options.replay stays as it was.
    if (*file_) options.replay = replay_;
  }

 private:
  ReplayOptions replay_;
  CLI::Option* file_ = nullptr;
};

// Who may connect, and wss.
class AccessFlags {
 public:
  explicit AccessFlags(CLI::App& app) {
    key_ = app.add_option("--api-key", api_key_,
                          "Require this key in the api_key query parameter (%XX escapes decoded); "
                          "otherwise 401");
    // ExistingFile checks only that the path names a file; whether it holds a PEM chain is not
    // examined here.
    cert_ =
        app.add_option("--tls-cert", certificate_chain_, "Serve wss: PEM certificate chain file")
            ->check(CLI::ExistingFile);
    auto* key_file = app.add_option("--tls-key", private_key_, "PEM private key file of --tls-cert")
                         ->check(CLI::ExistingFile);
    // A needs() link runs one way, so it is stated in both directions: a certificate without a
    // key, or a key without a certificate, ends in a parse error.
    cert_->needs(key_file);
    key_file->needs(cert_);
  }
  AccessFlags(const AccessFlags&) = delete;
  AccessFlags& operator=(const AccessFlags&) = delete;

  // QUIC needs the certificate too.
  CLI::Option* certificate_option() const { return cert_; }

  void apply(SimOptions& options) const {
    // Asks whether the option was given, not what its text is, so leaving it out keeps
    // options.api_key untouched.
    if (*key_) options.api_key = api_key_;
    // Testing the certificate alone is enough, because parsing has already refused a certificate
    // without its key.
    if (*cert_) options.tls = TlsFiles{certificate_chain_, private_key_};
  }

 private:
  std::string api_key_;
  std::string certificate_chain_;
  std::string private_key_;
  CLI::Option* key_ = nullptr;
  CLI::Option* cert_ = nullptr;
};

// The WebSocket faults, and the forced disconnects of both transports.
class FaultFlags {
 public:
  // The close reason, junk and switch options write directly into faults, which must therefore
  // outlive the parse. Options for which "not given" differs from every value go through members
  // and apply().
  FaultFlags(CLI::App& app, Faults& faults) {
    // The help would otherwise show the captured 0 as the default, yet 0 is a real setting here.
    // default_str changes only the displayed text; close_after_ itself still starts at 0.
    close_ = app.add_option("--close-after", close_after_,
                            "Fault: send a close frame after N messages (0: right after the "
                            "handshake)")
                 ->default_str("off");
    app.add_option("--close-reason", faults.close_reason,
                   "Reason text of that close frame (at most 123 bytes)");
    drop_ = app.add_option("--drop-after", drop_after_,
                           "Fault: cut the TCP connection after N messages, no close frame")
                ->default_str("off");
    app.add_option(
        "--junk-every", faults.junk_every,
        "Fault: after every N feed messages, send a text that is not a feed message; 0: never");
    app.add_option("--junk-text", faults.junk_text, "The text sent by --junk-every");
    app.add_flag("--binary", faults.binary,
                 "Fault: send messages as binary instead of text frames");
    ping_ = app.add_option("--ws-ping", ws_ping_payload_,
                           "Fault: send WebSocket pings with this payload (at most 125 bytes) "
                           "after the snapshot and with every ping message");
    app.add_flag("--refuse-keys", faults.refuse_all_keys, "Fault: answer every handshake with 401");
    app.add_option("--disconnect-every-ms", disconnect_ms_,
                   "Fault: every N ms, end every open connection of one transport, taking turns: "
                   "the WebSocket sessions first (TCP cut, no close frame), then the QUIC "
                   "connections (CONNECTION_CLOSE); 0: never")
        ->check(CLI::NonNegativeNumber);
  }
  FaultFlags(const FaultFlags&) = delete;
  FaultFlags& operator=(const FaultFlags&) = delete;

  void apply(SimOptions& options) const {
    // Copied unconditionally, because 0 already means never and needs no separate "not given"
    // state.
    options.disconnect_interval = std::chrono::milliseconds(disconnect_ms_);
    // Presence decides, not the number: --close-after 0 stores 0 and closes right after the
    // handshake, while leaving the option out stores nothing.
    if (*close_) options.faults.close_after = close_after_;
    if (*drop_) options.faults.drop_after = drop_after_;
    if (*ping_) options.faults.ws_ping_payload = ws_ping_payload_;
  }

 private:
  std::uint64_t close_after_ = 0;
  std::uint64_t drop_after_ = 0;
  std::string ws_ping_payload_;
  long long disconnect_ms_ = 0;
  CLI::Option* close_ = nullptr;
  CLI::Option* drop_ = nullptr;
  CLI::Option* ping_ = nullptr;
};

// The QUIC endpoint and its faults.
class QuicFlags {
 public:
  // Takes the certificate option as a pointer, so the family that creates it has to be constructed
  // earlier.
  QuicFlags(CLI::App& app, QuicOptions& quic, CLI::Option* certificate) {
    port_ =
        app.add_option("--quic-port", port_number_,
                       "Serve QUIC too, on this UDP port (0 picks a free one); needs --tls-cert")
            ->default_str("off");
    // The requirement chains: --quic-port needs --tls-cert, which in turn needs --tls-key, so QUIC
    // cannot be requested without both files.
    port_->needs(certificate);
    app.add_option("--quic-host", quic.host, "Address the QUIC endpoint binds: 127.0.0.1 or ::1");
    // The protocol shown as the default is help text only and is never stored in alpn_text_.
    // apply() must therefore copy the member only when the option was given, or it would overwrite
    // the protocol already in quic.alpn.
    alpn_ = app.add_option("--quic-alpn", alpn_text_,
                           "Fault: offer this application protocol instead; empty: none")
                ->default_str(std::string(kQuicApplicationProtocol));
    app.add_flag("--quic-refuse-keys", quic.refuse_all_keys, "Fault: refuse every QUIC auth line");
    close_ = app.add_option("--quic-close-after", close_after_,
                            "Fault: CONNECTION_CLOSE once N message streams are acknowledged (0: "
                            "after the auth reply)")
                 ->default_str("off");
    vanish_ = app.add_option("--quic-vanish-after", vanish_after_,
                             "Fault: once N message streams are acknowledged, ignore the "
                             "connection: no close, silence")
                  ->default_str("off");
    quiet_vanish_ = app.add_option("--quic-vanish-after-ms", vanish_after_ms_,
                                   "Fault: after the auth reply, send no message for MS ms, then "
                                   "ignore the connection")
                        ->default_str("off");
    // Message streams are counted from 1, so 0 names no stream and is refused while parsing.
    reset_ = app.add_option("--quic-reset-message", reset_message_,
                            "Fault: send half of the Nth message stream (from 1), then reset it")
                 ->default_str("off")
                 ->check(CLI::PositiveNumber);
    stall_ = app.add_option("--quic-stall-message", stall_message_,
                            "Fault: send half of the Nth message stream (from 1), then nothing "
                            "more on it, keeping it open")
                 ->default_str("off")
                 ->check(CLI::PositiveNumber);
    app.add_flag("--quic-silent-auth", quic.silent_auth,
                 "Fault: take the QUIC auth line and never answer it");
    app.add_flag("--quic-no-fin", quic.messages_without_fin,
                 "Fault: send every message stream complete but never finish it");
  }
  QuicFlags(const QuicFlags&) = delete;
  QuicFlags& operator=(const QuicFlags&) = delete;

  void apply(QuicOptions& quic) const {
    // Port 0 is a valid request for a free port, so it cannot double as "no QUIC"; only the
    // option's presence tells the two apart.
    if (*port_) quic.port = port_number_;
    if (*alpn_) quic.alpn = alpn_text_;
    if (*close_) quic.close_after = close_after_;
    if (*vanish_) quic.vanish_after = vanish_after_;
    if (*reset_) quic.reset_message = reset_message_;
    if (*stall_) quic.stall_message = stall_message_;
    if (*quiet_vanish_) quic.vanish_after_quiet = std::chrono::milliseconds(vanish_after_ms_);
  }

 private:
  // The 16-bit type also bounds the option: CLI11 refuses a number that does not fit, such as
  // 70000.
  std::uint16_t port_number_ = 0;
  std::string alpn_text_;
  std::uint64_t close_after_ = 0;
  std::uint64_t vanish_after_ = 0;
  std::uint64_t reset_message_ = 0;
  std::uint64_t stall_message_ = 0;
  // A plain count of milliseconds; apply() turns it into a duration.
  std::uint64_t vanish_after_ms_ = 0;
  CLI::Option* port_ = nullptr;
  CLI::Option* alpn_ = nullptr;
  CLI::Option* close_ = nullptr;
  CLI::Option* vanish_ = nullptr;
  CLI::Option* reset_ = nullptr;
  CLI::Option* stall_ = nullptr;
  CLI::Option* quiet_vanish_ = nullptr;
};

}  // namespace

std::variant<SimOptions, int> parse_command_line(int argc, const char* const* argv) {
  SimOptions options;
  CLI::App app{kDescription, kProgramName};
  // Has to come before the first add_option, because a new option copies these defaults when it is
  // created. It makes the help show the current value of each bound variable.
  app.option_defaults()->always_capture_default();
  // The order of construction matters: ReplayFlags reads the list MarketFlags filled, and
  // QuicFlags needs the option AccessFlags made. The families must also stay alive until parsing
  // is over, since CLI11 writes into them.
  MarketFlags market(app, options);
  ReplayFlags replay(app, market.market_options());
  AccessFlags access(app);
  FaultFlags faults(app, options.faults);
  QuicFlags quic(app, options.quic, access.certificate_option());

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help arrives as an exception too. exit() prints the help or the error and returns 0 only for
    // a successful early end.
    const int status = app.exit(error);
    // CLI11 has a different nonzero code for each kind of error; they are all folded into 2.
    return status == 0 ? 0 : 2;
  }

  // Reached only after a successful parse. Each family writes fields that no other one touches, so
  // these calls could run in any order.
  market.apply(options);
  replay.apply(options);
  access.apply(options);
  faults.apply(options);
  quic.apply(options.quic);
  return options;
}

}  // namespace tapewatch::sim
