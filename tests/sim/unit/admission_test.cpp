// Which handshake requests the simulator upgrades, from the request target alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scanner-sim/ws/admission.hpp"

namespace tapewatch::sim {
namespace {

// Hex digits count in either case, and a plus sign stays a plus sign. A percent sign without two
// hex digits after it is kept as it stands, and decoding goes on behind it: "%zz%41" gives "%zzA".
TEST(SimAdmission, PercentDecoding) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain", "plain"}, {"a%20b", "a b"}, {"%26%23%3F%3d", "&#?="}, {"a+b", "a+b"},
      {"100%", "100%"},   {"%4", "%4"},     {"%zz%41", "%zzA"},       {"%e2%82%ac", "\xe2\x82\xac"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(percent_decode(text), expected) << text;
}

// A parameter that is absent gives no value, while one present without a value gives an empty
// string. Names must match whole, so my_api_key and api_keys are passed over, and they are decoded
// before the comparison: api%5Fkey is found as api_key.
TEST(SimAdmission, QueryParameterFindsTheFirstOfItsName) {
  using Found = std::optional<std::string>;
  const std::vector<std::pair<std::string, Found>> cases{
      {"/api/ws/scanner", std::nullopt},
      {"/api/ws/scanner?", std::nullopt},
      {"/api/ws/scanner?api_key=k1", "k1"},
      {"/api/ws/scanner?x=1&api_key=a%20b&api_key=second", "a b"},
      {"/api/ws/scanner?api_key=", ""},
      {"/api/ws/scanner?api_key", ""},
      {"/api/ws/scanner?my_api_key=k&api_keys=k", std::nullopt},
      {"/api/ws/scanner?api%5Fkey=k", "k"},
  };
  for (const auto& [target, expected] : cases)
    EXPECT_EQ(query_parameter(target, "api_key"), expected) << target;
}

// The path outranks the key: a wrong path gives 404 even with the right key. Without a configured
// key any key or none will do, unless all keys are refused.
TEST(SimAdmission, RefusesWrongPathsNonUpgradesAndWrongKeys) {
  SimOptions keyed;
  keyed.api_key = "s3cret & more";
  SimOptions refusing;
  refusing.faults.refuse_all_keys = true;
  const SimOptions open;

  struct Case {
    // A reference, so the three option sets above must outlive the table.
    const SimOptions& options;
    std::string target;
    bool upgrade;
    unsigned expected_status;  // 0: upgraded
  };
  const std::vector<Case> cases{
      {open, "/api/ws/scanner", true, 0},
      {open, "/api/ws/scanner?api_key=anything", true, 0},
      {open, "/", true, 404},
      {open, "/api/ws/scanner/", true, 404},
      {open, "/api/ws", true, 404},
      {open, "/api/ws/scanner", false, 426},
      {keyed, "/api/ws/scanner", true, 401},
      {keyed, "/api/ws/scanner?api_key=wrong", true, 401},
      {keyed, "/api/ws/scanner?api_key=s3cret", true, 401},
      {keyed, "/api/ws/scanner?api_key=s3cret%20%26%20more", true, 0},
      {keyed, "/api/ws/scanner?a=b&api_key=s3cret%20%26%20more", true, 0},
      {keyed, "/elsewhere?api_key=s3cret%20%26%20more", true, 404},
      {refusing, "/api/ws/scanner", true, 401},
      {refusing, "/api/ws/scanner?api_key=x", true, 401},
  };
  for (const auto& c : cases) {
    const auto refusal = check_request(c.target, c.upgrade, c.options);
    // An upgraded request yields no refusal, which is mapped to 0 so that a single comparison
    // covers both outcomes.
    EXPECT_EQ(refusal ? refusal->status : 0U, c.expected_status) << c.target;
  }
}

}  // namespace
}  // namespace tapewatch::sim
