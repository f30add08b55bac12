#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <string>
#include <variant>

#include "transport/quic_resolve.hpp"
#include "wire/quic_url.hpp"

namespace tapewatch {
namespace {

// The URL's rules, then the lookup of a host name, as an attempt runs them.
QuicTargetOrFailure resolve(const std::string& url) {
  boost::asio::io_context io;
  auto result = boost::asio::co_spawn(io, resolve_quic_url(url), boost::asio::use_future);
  io.run();
  return result.get();
}

struct Accepted {
  const char* url;
  const char* address;
  unsigned short port;
  const char* server_name;
};

class QuicUrlAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(QuicUrlAccepted, GivesAddressAndServerName) {
  const Accepted& expected = GetParam();
  const QuicTargetOrFailure result = resolve(expected.url);
  const auto* target = std::get_if<QuicTarget>(&result);
  ASSERT_NE(target, nullptr) << std::get<QuicFailure>(result).text;
  EXPECT_EQ(target->address.address().to_string(), expected.address);
  EXPECT_EQ(target->address.port(), expected.port);
  EXPECT_EQ(target->server_name, expected.server_name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuicUrlAccepted,
    testing::Values(
        // Address literals: no lookup, the address in standard form as the name.
        Accepted{"quic://127.0.0.1:4433", "127.0.0.1", 4433, "127.0.0.1"},
        Accepted{"quic://[::1]:4433", "::1", 4433, "::1"},
        Accepted{"quic://[0:0:0:0:0:0:0:1]:1", "::1", 1, "::1"},
        Accepted{"quic://10.0.0.7:0", "10.0.0.7", 0, "10.0.0.7"},
        // Not literals (the "+", the bare IPv6 address), so they go through the
        // resolver, which reads numeric hosts itself, and the host text is the name.
        Accepted{"quic://127.0.0.1:+4433", "127.0.0.1", 4433, "127.0.0.1"},
        Accepted{"quic://::1:4433", "::1", 4433, "::1"}));

// A host name keeps its spelling as the server name; the port may carry a "+".
TEST(QuicUrl, HostNameThroughTheResolver) {
  const auto localhost = split_quic_url("quic://localhost:+065535");
  ASSERT_TRUE(std::holds_alternative<QuicHostPort>(localhost));
  EXPECT_EQ(std::get<QuicHostPort>(localhost).host, "localhost");
  EXPECT_EQ(std::get<QuicHostPort>(localhost).port, 65535);

  const QuicTargetOrFailure result = resolve("quic://localhost:4433");
  if (const auto* failure = std::get_if<QuicFailure>(&result)) {
    // A bare system image may have no hosts file at all.
    GTEST_SKIP() << "this machine does not resolve localhost: " << failure->text;
  }
  const QuicTarget& target = std::get<QuicTarget>(result);
  EXPECT_TRUE(target.address.address().is_loopback());
  EXPECT_EQ(target.address.port(), 4433);
  EXPECT_EQ(target.server_name, "localhost");
}

struct Refused {
  const char* url;
  const char* failure;
};

class QuicUrlRefused : public testing::TestWithParam<Refused> {};

TEST_P(QuicUrlRefused, FailsWithItsText) {
  const QuicTargetOrFailure result = resolve(GetParam().url);
  const auto* failure = std::get_if<QuicFailure>(&result);
  ASSERT_NE(failure, nullptr) << GetParam().url;
  EXPECT_EQ(failure->text, GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuicUrlRefused,
    testing::Values(
        Refused{"", "QUIC URL must start with quic://"},
        Refused{"quic:/", "QUIC URL must start with quic://"},
        Refused{"QUIC://localhost:4433", "QUIC URL must start with quic://"},
        Refused{"https://localhost:4433", "QUIC URL must start with quic://"},
        Refused{"quic://localhost", "QUIC URL must include port: localhost"},
        Refused{"quic://", "QUIC URL must include port: "},
        Refused{"quic://localhost:", "Invalid port '': cannot parse integer from empty string"},
        Refused{"quic://localhost:+", "Invalid port '+': invalid digit found in string"},
        Refused{"quic://localhost:-1", "Invalid port '-1': invalid digit found in string"},
        Refused{"quic://localhost:44a3", "Invalid port '44a3': invalid digit found in string"},
        Refused{"quic://localhost: 4433", "Invalid port ' 4433': invalid digit found in string"},
        Refused{"quic://localhost:65536",
                "Invalid port '65536': number too large to fit in target type"},
        Refused{"quic://localhost:99999999999999999999",
                "Invalid port '99999999999999999999': number too large to fit in target type"},
        // Nothing may follow the port.
        Refused{"quic://localhost:4433/api",
                "Invalid port '4433/api': invalid digit found in string"},
        Refused{"quic://127.0.0.1:4433?x=1",
                "Invalid port '4433?x=1': invalid digit found in string"},
        // A bracketed address without a port splits inside the address.
        Refused{"quic://[::1]", "Invalid port '1]': invalid digit found in string"}));

TEST(QuicUrl, NameThatDoesNotResolve) {
  const QuicTargetOrFailure result = resolve("quic://no-such-host.invalid:4433");
  const auto* failure = std::get_if<QuicFailure>(&result);
  ASSERT_NE(failure, nullptr);
  // The resolver's own reason follows; it depends on the machine's resolver.
  EXPECT_TRUE(failure->text.starts_with("DNS resolution failed for 'no-such-host.invalid': "))
      << failure->text;
  EXPECT_GT(failure->text.size(),
            std::string_view("DNS resolution failed for 'no-such-host.invalid': ").size());
}

}  // namespace
}  // namespace tapewatch
