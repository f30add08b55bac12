/*
 * Checks how the API key gets into a feed URL and how it is taken out again. The table of UrlCase
 * values drives build_connection_url, one test per row, while a plain list of pairs drives
 * remove_api_key. The last check chains the two, so that what one adds the other must remove.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// A recording keeps the URL without the key: the parameter goes whole, in any
// letters or encoding, and so does the fragment; every other parameter stays.
TEST(RemoveApiKey, LeavesNoPartOfTheKey) {
  // Names match whole, after percent-decoding and without regard to case: %5F is an underscore, so
  // that spelling goes, while api_keys stays. When no parameter is left, the "?" goes too.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"wss://h/p", "wss://h/p"},
      {"wss://h/p?api_key=k", "wss://h/p"},
      {"wss://h/p?x=1&api_key=k&y=2", "wss://h/p?x=1&y=2"},
      {"wss://h/p?api_key=k&api_key=j", "wss://h/p"},
      {"wss://h/p?API_Key=k&x=1", "wss://h/p?x=1"},
      {"wss://h/p?api%5Fkey=k", "wss://h/p"},
      {"wss://h/p?api_key", "wss://h/p"},
      {"wss://h/p?api_keys=1", "wss://h/p?api_keys=1"},
      {"wss://h/p?x=1#api_key=k", "wss://h/p?x=1"},
      {"quic://127.0.0.1:4433", "quic://127.0.0.1:4433"},
  };
  for (const auto& [url, kept] : cases) EXPECT_EQ(remove_api_key(url), kept) << url;
  // Unencoded, this key would leave "&c" behind, since its own "&" would start a parameter of
  // another name.
  EXPECT_EQ(remove_api_key(build_connection_url("wss://h/p?a=b", "s&c#r=t")), "wss://h/p?a=b");
}

}  // namespace
}  // namespace tapewatch
