// Which auth lines the simulator's QUIC endpoint accepts: the key is read as
// JSON, escapes decoded, never compared as raw text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scanner-sim/quic/auth.hpp"

namespace tapewatch::sim {
namespace {

TEST(SimQuicAuth, KeyOfAnAuthLine) {
  using Key = std::optional<std::string>;
  const std::vector<std::pair<std::string, Key>> cases{
      {R"({"action":"auth","api_key":"k1"})", "k1"},
      {R"({"action":"auth","api_key":""})", ""},
      {R"({"action":"auth","api_key":"a\"b\\c"})", "a\"b\\c"},
      {R"({"action":"auth","api_key":"\u00e9\n"})", "\xc3\xa9\n"},
      {R"( { "api_key" : "k", "action" : "auth" } )", "k"},
      {R"({"action":"auth","api_key":"a"b"})", std::nullopt},  // a quote left unescaped
      {R"({"action":"auth"})", std::nullopt},
      {R"({"action":"auth","api_key":7})", std::nullopt},
      {R"({"action":"subscribe","api_key":"k"})", std::nullopt},
      {R"(["auth","k"])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(auth_line_key(line), expected) << line;
}

TEST(SimQuicAuth, RequiredKeyAndRefusals) {
  SimOptions keyed;
  keyed.api_key = "s3cret \"quoted\"";
  SimOptions refusing;
  // This switch belongs to the QUIC options and needs no configured key to take effect.
  refusing.quic.refuse_all_keys = true;
  const SimOptions open;

  struct Case {
    // Refers to the option sets above, which have to outlive the table.
    const SimOptions& options;
    std::string line;
    bool accepted;
  };
  const std::vector<Case> cases{
      {open, R"({"action":"auth","api_key":"anything"})", true},
      {open, "not json at all", true},
      {keyed, R"({"action":"auth","api_key":"s3cret \"quoted\""})", true},
      {keyed, R"({"action":"auth","api_key":"s3cret \u0022quoted\u0022"})", true},
      {keyed, R"({"action":"auth","api_key":"s3cret "quoted""})", false},
      {keyed, R"({"action":"auth","api_key":"s3cret"})", false},
      {keyed, R"({"action":"auth","api_key":""})", false},
      {refusing, R"({"action":"auth","api_key":""})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepts_auth_line(c.line, c.options), c.accepted) << c.line;
}

}  // namespace
}  // namespace tapewatch::sim
