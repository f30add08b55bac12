/*
 * Sorts a QUIC URL by its text alone. An address literal is tried first and gives a finished
 * target; any other text is split at its last colon into a host still to resolve and a port.
 * Failures come back as values with a reason.
 */
#include "wire/quic_url.hpp"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <optional>

namespace tapewatch {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

constexpr std::string_view kScheme = "quic://";

bool all_digits(std::string_view text) {
  // Empty text is refused here, because the loop alone would accept it and a missing port would
  // become 0.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The digits of a port, of any length, as a 16-bit number.
std::optional<std::uint16_t> digits_to_port(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the sum small however long the text is: at most 65535 * 10 +
    // 9 = 655359, well within 32 bits. Leading zeros do no harm, so "00080" gives 80.
    if (value > 0xffff) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// "a.b.c.d:port" or "[v6]:port", with a port of digits only; nothing else.
std::optional<udp::endpoint> socket_address_literal(std::string_view text) {
  // The last colon is the one before the port; an IPv6 address holds others.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view port_text = text.substr(colon + 1);
  if (!all_digits(port_text)) return std::nullopt;
  const std::optional<std::uint16_t> port = digits_to_port(port_text);
  if (!port) return std::nullopt;

  std::string_view host = text.substr(0, colon);
  boost::system::error_code ec;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    // Zone identifiers are not part of the literal form.
    if (host.find('%') != std::string_view::npos) return std::nullopt;
    const asio::ip::address_v6 v6 = asio::ip::make_address_v6(std::string(host), ec);
    if (ec) return std::nullopt;
    return udp::endpoint(v6, *port);
  }
  // Without brackets only IPv4 passes: "::1:4433" leaves "::1" here, which is refused.
  const asio::ip::address_v4 v4 = asio::ip::make_address_v4(std::string(host), ec);
  if (ec) return std::nullopt;
  return udp::endpoint(v4, *port);
}

// A decimal unsigned 16-bit number with at most one leading "+"; the failure
// reasons are the ones a number parser gives.
std::variant<std::uint16_t, std::string> parse_port(std::string_view text) {
  if (text.empty()) return std::string("cannot parse integer from empty string");
  std::string_view digits = text;
  // Only one sign is dropped: "+443" gives 443, while "++443" and a lone "+" fail the digit test.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (!all_digits(digits)) return std::string("invalid digit found in string");
  const std::optional<std::uint16_t> port = digits_to_port(digits);
  if (!port) return std::string("number too large to fit in target type");
  return *port;
}

}  // namespace

std::variant<QuicTarget, QuicHostPort, QuicFailure> split_quic_url(std::string_view url) {
  if (url.size() < kScheme.size() || url.substr(0, kScheme.size()) != kScheme) {
    return QuicFailure{"QUIC URL must start with quic://"};
  }
  const std::string_view rest = url.substr(kScheme.size());

  if (const std::optional<udp::endpoint> literal = socket_address_literal(rest)) {
    return QuicTarget{*literal, literal->address().to_string()};
  }

  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) {
    return QuicFailure{"QUIC URL must include port: " + std::string(rest)};
  }
  const std::string_view port_text = rest.substr(colon + 1);
  const std::variant<std::uint16_t, std::string> port = parse_port(port_text);
  if (const auto* reason = std::get_if<std::string>(&port)) {
    return QuicFailure{"Invalid port '" + std::string(port_text) + "': " + *reason};
  }
  return QuicHostPort{std::string(rest.substr(0, colon)), std::get<std::uint16_t>(port)};
}

}  // namespace tapewatch
