#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "wire/connection_url.hpp"

namespace tapewatch {
namespace {

struct UrlCase {
  std::string feed_url;
  std::optional<std::string> key;
  std::string expected;
};

class ConnectionUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ConnectionUrl, KeyJoinsTheQueryBeforeAnyFragment) {
  EXPECT_EQ(build_connection_url(GetParam().feed_url, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionUrl,
    testing::Values(UrlCase{"wss://h/p", std::nullopt, "wss://h/p"},
                    UrlCase{"wss://h/p#f", std::nullopt, "wss://h/p#f"},
                    UrlCase{"wss://h/p", "k", "wss://h/p?api_key=k"},
                    UrlCase{"wss://h/p?x=1", "k", "wss://h/p?x=1&api_key=k"},
                    UrlCase{"wss://h/p", "a b&c=d", "wss://h/p?api_key=a%20b%26c%3Dd"},
                    UrlCase{"wss://h/p#frag", "k", "wss://h/p?api_key=k#frag"},
                    UrlCase{"wss://h/p?x=1#frag", "k", "wss://h/p?x=1&api_key=k#frag"},
                    UrlCase{"wss://h/p#a?b", "k", "wss://h/p?api_key=k#a?b"},
                    UrlCase{"wss://h/p#", "k", "wss://h/p?api_key=k#"}));

}  // namespace
}  // namespace tapewatch
