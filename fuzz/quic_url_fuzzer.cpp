// QUIC URL text through the rules that need no lookup. An address literal names
// itself: its server name is that address again, and written back as a URL it
// splits the same. A host and port, joined again, split to that host and port.
// A failure says which rule the text broke, in one of the known forms.
#include <boost/asio/ip/address.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fail.hpp"
#include "wire/quic_url.hpp"

namespace {

namespace asio = boost::asio;
using tapewatch::QuicFailure;
using tapewatch::QuicHostPort;
using tapewatch::QuicTarget;
using tapewatch::fuzz::check;

constexpr std::string_view kScheme = "quic://";

std::string url_of(const asio::ip::address& address, std::uint16_t port) {
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return std::string(kScheme) + host + ":" + std::to_string(port);
}

void check_target(const QuicTarget& target) {
  boost::system::error_code ec;
  const asio::ip::address named = asio::ip::make_address(target.server_name, ec);
  // Compares parsed addresses rather than text, so another spelling of the same address passes.
  check(!ec && named == target.address.address(), "a literal's server name is not its address");
  const auto again =
      tapewatch::split_quic_url(url_of(target.address.address(), target.address.port()));
  // Null when the second split gives a host and port or a failure; either breaks the rule, since a
  // literal must stay a literal.
  const auto* same = std::get_if<QuicTarget>(&again);
  check(
      same != nullptr && same->address == target.address && same->server_name == target.server_name,
      "a literal written back as a URL splits differently");
}

// "[v6]" or "a.b.c.d" as an address; anything else is a name.
bool host_is_address(const std::string& host, const asio::ip::address& address) {
  boost::system::error_code ec;
  // The size test comes first because front() and back() need a non-empty string.
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  const std::string bare = bracketed ? host.substr(1, host.size() - 2) : host;
  const asio::ip::address parsed = asio::ip::make_address(bare, ec);
  return !ec && parsed == address && parsed.is_v6() == bracketed;
}

void check_host_port(const QuicHostPort& split) {
  // The port is rebuilt from its number, so the new URL can differ from the fuzzer's in how the
  // port was spelled.
  const auto again = tapewatch::split_quic_url(std::string(kScheme) + split.host + ":" +
                                               std::to_string(split.port));
  if (const auto* same = std::get_if<QuicHostPort>(&again)) {
    check(same->host == split.host && same->port == split.port,
          "a host and port joined again split differently");
    return;
  }
  // "1.2.3.4:+80" holds no literal, but joined again without the "+" it does.
  const auto* target = std::get_if<QuicTarget>(&again);
  // A failure on the second split also lands here, as a null target, and breaks the property.
  check(target != nullptr && target->address.port() == split.port &&
            host_is_address(split.host, target->address.address()),
        "a host and port joined again is no longer that host and port");
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a short text, which then simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// Tests the rules in order, scheme, then port present, then port valid, and expects the message of
// the first one broken. A URL with several faults must report the earliest.
void check_failure(std::string_view url, const QuicFailure& failure) {
  const std::string& text = failure.text;
  if (!starts_with(url, kScheme)) {
    check(text == "QUIC URL must start with quic://", "wrong failure for a URL without the scheme");
    return;
  }
  const std::string_view rest = url.substr(kScheme.size());
  if (rest.find(':') == std::string_view::npos) {
    check(text == "QUIC URL must include port: " + std::string(rest),
          "wrong failure for a URL without a port");
    return;
  }
  const std::string_view port = rest.substr(rest.rfind(':') + 1);
  const std::string prefix = "Invalid port '" + std::string(port) + "': ";
  static constexpr std::array<std::string_view, 3> kReasons = {
      "cannot parse integer from empty string", "invalid digit found in string",
      "number too large to fit in target type"};
  bool known = false;
  for (std::string_view reason : kReasons) known = known || text == prefix + std::string(reason);
  check(known, "a failure in no known form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  // The result holds a literal's target, a host and port still to be looked up, or a failure, and
  // each goes to its own check. Both successes must also have started with the scheme.
  const auto split = tapewatch::split_quic_url(url);
  if (const auto* target = std::get_if<QuicTarget>(&split)) {
    check(starts_with(url, kScheme), "a target from a URL without the scheme");
    check_target(*target);
  } else if (const auto* host_port = std::get_if<QuicHostPort>(&split)) {
    check(starts_with(url, kScheme), "a host from a URL without the scheme");
    check_host_port(*host_port);
  } else {
    check_failure(url, std::get<QuicFailure>(split));
  }
  // Reached whenever the properties held, for accepted and rejected URLs alike; a broken one
  // aborts inside check.
  return 0;
}
