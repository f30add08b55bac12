// The walk over the token index against the tree reader: the walk takes the
// feed's ordinary messages itself, decodes them as the tree reader does, and
// leaves every text the tree reader rejects, or that it is not sure of, to it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "feed/decode_paths.hpp"
#include "feed/encode.hpp"
#include "feed/message.hpp"
#include "support/feed_texts.hpp"
#include "support/guard_page.hpp"

namespace tapewatch {
namespace {

using test::message;
using test::minimal_row;

std::string update_with(const std::string& extra) {
  return message("update", minimal_row("A", extra));
}

WsMessage tricky_update() {
  Update update;
  SymbolRow row;
  row.sym = "q\"\\\n\x01\xC3\xA9";
  row.name = "";
  row.last = 0.1 + 0.2;
  row.chg = -0.0;
  row.hod = 1e300;
  row.vol = INT64_MIN;
  row.vpm = INT64_MAX;
  row.hodc = UINT32_MAX;
  row.gap = 5e-324;
  update.symbols.push_back(row);
  return update;
}

// Texts the walk reads itself, each to the tree reader's message.
TEST(DecodePaths, TheWalkReadsOrdinaryMessagesAsTheTreeDoes) {
  for (const std::string& text : std::vector<std::string>{
           test::kSnapshotExample, test::kUpdateExample, test::kAfterHoursExample,
           test::kPingExample, encode_ws_message(tricky_update()),
           R"({"symbols":[)" + minimal_row("A") + R"(],"type":"update"})",
           R"({"type":"p\u0069ng","symbols":[1,{}],"symbols":"x"})",
           update_with(R"(,"s\u0065ctor":"E\u00e9","x":{"y":[1,{"z":null}]},"chg":-0)"),
           update_with(R"(,"chg":18446744073709551615,"mcap":1e-400,"float":-9223372036854775808)"),
           message("afterhours", R"({"dvol":1,"vol":2,"chg":3,"prev":4,"last":5,"sym":"Z"})")}) {
    const DecodeResult tree = decode_by_tree(text);
    const auto walked = decode_by_walk(text);
    ASSERT_TRUE(std::holds_alternative<WsMessage>(tree)) << text;
    ASSERT_TRUE(walked.has_value()) << text;
    EXPECT_EQ(*walked, std::get<WsMessage>(tree)) << text;
  }
  const auto chg = std::get<Update>(*decode_by_walk(update_with(R"(,"chg":-0)"))).symbols[0].chg;
  EXPECT_FALSE(std::signbit(*chg));  // an integer zero, as the tree reader reads it
}

// Texts the walk leaves to the tree reader: every fault, and the big integers
// the tree reader reads only after rewriting them.
TEST(DecodePaths, TheWalkLeavesFaultsAndBigIntegersToTheTree) {
  const std::string deep_ping =
      R"({"type":"ping","x":)" + std::string(126, '[') + "[]" + std::string(126, ']') + "}";
  for (const std::string& text : std::vector<std::string>{
           std::string(), test::kPingExample + "x", test::kPingExample + test::kPingExample,
           R"({"type":"ping","x":[1,,2]})", R"({"type":"ping","x":[1 2]})",
           R"({"type":"ping","x":{"a" 1}})", R"({"type":"ping","x":nul})", R"({"type":"ping",})",
           R"({"type":"ping","x":"\q"})", deep_ping, update_with(R"(,"chg":1e400)"),
           update_with(R"(,"chg":01)"), update_with(R"(,"vol":1.0)"), update_with(R"(,"sym":"B")"),
           update_with(R"(,"s\u0079m":"B")"), update_with(R"(,"hodc":-1)"),
           R"({"symbols":[],"symbols":[],"type":"update"})",
           message("afterhours", minimal_row("A")),
           R"({"symbols":[{"sym":"A"} "type":"update"})"}) {
    EXPECT_FALSE(decode_by_walk(text).has_value()) << text;
    EXPECT_TRUE(std::holds_alternative<DecodeFailure>(decode_by_tree(text))) << text;
  }
  const std::string big = update_with(R"(,"mcap":100000000000000000000000)");
  EXPECT_FALSE(decode_by_walk(big).has_value());
  EXPECT_EQ(std::get<Update>(std::get<WsMessage>(decode_ws_message(big))).symbols[0].mcap, 1e23);
}

// Numbers of every shape the walk reads itself, and the shapes around them it
// leaves to the tree reader's routine: each as a real field and as an integer
// field, followed by a comma, a brace or white space, to the tree's value and
// bits, or to its failure.
TEST(DecodePaths, TheWalkReadsNumbersAsTheTreeDoes) {
  const std::string digits = "73195286404938271605";
  std::vector<std::string> numbers{"0",
                                   "-0",
                                   "0.0",
                                   "-0.0",
                                   "00",
                                   "01.5",
                                   "0.",
                                   ".5",
                                   "1.",
                                   "-",
                                   "-.5",
                                   "1.2.3",
                                   "1e5",
                                   "1.5E-3",
                                   "2e+0",
                                   "1.5e",
                                   "9007199254740993",
                                   "-9223372036854775808",
                                   "18446744073709551616",
                                   "0.06005113036336197",
                                   "1-2",
                                   "1a",
                                   "0x1"};
  for (std::size_t whole = 1; whole <= 19; ++whole) {
    numbers.push_back(digits.substr(0, whole));
    numbers.push_back("-" + digits.substr(1, whole));
    for (std::size_t fraction = 1; whole + fraction <= 20; ++fraction) {
      numbers.push_back(digits.substr(0, whole) + "." + digits.substr(whole, fraction));
      numbers.push_back("-" + digits.substr(1, whole) + "." + std::string(fraction, '9'));
      numbers.push_back("0." + std::string(fraction - 1, '0') + digits.substr(whole % 7, whole));
    }
  }
  for (const std::string& number : numbers) {
    for (const std::string& after : {std::string(), std::string(" "), std::string("\n\t ")}) {
      for (const std::string& field : {std::string("chg"), std::string("float")}) {
        // Last in the row, so that a brace follows it too.
        for (const std::string& text :
             {update_with(",\"" + field + "\":" + number + after),
              message("update", R"({"sym":"A","last":1.5,"vol":100,)"
                                R"("hod":2,"hodc":1,"dvol":150,"tc":7,)"
                                R"("vpm":3,")" +
                                    field + "\":" + number + after + "}")}) {
          const DecodeResult tree = decode_by_tree(text);
          const auto walked = decode_by_walk(text);
          const bool taken = std::holds_alternative<WsMessage>(tree);
          // Only integers too big for the tree's first reading are left to it.
          if (taken && number.size() < 19) {
            ASSERT_TRUE(walked.has_value()) << text;
          }
          if (!walked) continue;
          ASSERT_TRUE(taken) << text;
          const SymbolRow& mine = std::get<Update>(*walked).symbols.at(0);
          const SymbolRow& its = std::get<Update>(std::get<WsMessage>(tree)).symbols.at(0);
          EXPECT_EQ(mine, its) << text;
          if (mine.chg && its.chg) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*mine.chg),
                      std::bit_cast<std::uint64_t>(*its.chg))
                << text;
          }
        }
      }
    }
  }
}

// The walk reads the text where it lies, with nothing readable after its last
// byte: whatever value ends the text (a string with escapes, a long decimal, a
// literal, a row read after "type"), it reads no byte past the end and decodes
// as the tree reader does.
TEST(DecodePaths, TheWalkReadsNoBytePastTheText) {
  test::GuardedText buffer(4096);
  const std::string row = R"({"sym":"A","last":1.5,"vol":100,"hod":2,"hodc":1,"dvol":150,"tc":7)";
  for (const std::string& end : std::vector<std::string>{
           R"(,"vpm":3,"sector":"a\"b\u00e9"}]})", R"(,"vpm":123456789.12345678}]})",
           R"(,"vpm":3,"name":null}]})", R"(,"vpm":3,"x":true}]})", R"(,"vpm":3,"x":false}]})",
           R"(,"vpm":3,"name":"\n"}],"x":[1.25e-3,"\t"]})", R"(,"vpm":3}],"type":"update"})"}) {
    // Without "type" before the rows, only the last ending makes a message.
    for (const std::string& text :
         {R"({"type":"update","symbols":[)" + row + end, R"({"symbols":[)" + row + end,
          std::string(R"({"type":"ping"})")}) {
      for (const std::string& spaces : {std::string(), std::string(1, ' '), std::string(70, ' ')}) {
        const std::string_view guarded = buffer.place(text + spaces);
        const DecodeResult tree = decode_by_tree(guarded);
        const auto walked = decode_by_walk(guarded);
        ASSERT_EQ(walked.has_value(), std::holds_alternative<WsMessage>(tree)) << guarded;
        if (walked) {
          EXPECT_EQ(*walked, std::get<WsMessage>(tree)) << guarded;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tapewatch
