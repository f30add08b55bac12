#include <gtest/gtest.h>

#include <string>

#include "feed/encode.hpp"
#include "feed/message.hpp"
#include "support/feed_texts.hpp"

namespace tapewatch {
namespace {

using test::message;
using test::minimal_row;

bool decodes(const std::string& text) {
  return std::holds_alternative<WsMessage>(decode_ws_message(text));
}

WsMessage decoded(const std::string& text) {
  DecodeResult result = decode_ws_message(text);
  if (auto* failure = std::get_if<DecodeFailure>(&result)) {
    ADD_FAILURE() << "rejected (" << failure->description << "): " << text;
    return Ping{};
  }
  return std::get<WsMessage>(std::move(result));
}

SymbolRow only_row(const std::string& text) {
  const WsMessage m = decoded(text);
  const auto* update = std::get_if<Update>(&m);
  if (update == nullptr || update->symbols.size() != 1) {
    ADD_FAILURE() << "not a one-row update: " << text;
    return {};
  }
  return update->symbols[0];
}

std::string update_with(const std::string& extra) {
  return message("update", minimal_row("A", extra));
}

std::string nested(int levels, const std::string& innermost) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "[";
  text += innermost;
  for (int i = 0; i < levels; ++i) text += "]";
  return text;
}

TEST(Decode, ExampleMessages) {
  const WsMessage snapshot = decoded(test::kSnapshotExample);
  const auto& rows = std::get<Snapshot>(snapshot).symbols;
  ASSERT_EQ(rows.size(), 2U);
  SymbolRow full;
  full.sym = "ABCD";
  full.name = "Abcd Holdings";
  full.last = 12.34;
  full.chg = 5.6;
  full.vol = 1234567;
  full.rvol = 3.2;
  full.float_ = 25000000;
  full.gap = 4.1;
  full.hod = 12.5;
  full.hodc = 3;
  full.dvol = 15234567.8;
  full.mcap = 310000000.0;
  full.sector = "Technology";
  full.tc = 4567;
  full.vpm = 23456;
  EXPECT_EQ(rows[0], full);
  SymbolRow sparse;
  sparse.sym = "WXYZ";
  sparse.last = 3.05;
  sparse.vol = 880000;
  sparse.hod = 3.2;
  sparse.dvol = 2684000;
  sparse.tc = 1200;
  sparse.vpm = 5100;
  EXPECT_EQ(rows[1], sparse);

  EXPECT_EQ(std::get<Update>(decoded(test::kUpdateExample)).symbols.at(0).hodc, 4U);
  const AhRow gainer = std::get<AfterHoursGainers>(decoded(test::kAfterHoursExample)).symbols.at(0);
  EXPECT_EQ(gainer, (AhRow{"MNOP", "Mnop Labs", 8.4, 7.0, 20.0, 410000, 3444000.0}));
  EXPECT_TRUE(std::holds_alternative<Ping>(decoded(test::kPingExample)));
}

TEST(Decode, OptionalFieldsMissingOrNullAreAbsent) {
  const SymbolRow missing = only_row(update_with(""));
  const SymbolRow null = only_row(update_with(
      R"(,"name":null,"chg":null,"rvol":null,"float":null,"gap":null,"mcap":null,"sector":null)"));
  EXPECT_EQ(missing, null);
  EXPECT_FALSE(missing.name || missing.chg || missing.rvol || missing.float_ || missing.gap ||
               missing.mcap || missing.sector);
}

TEST(Decode, ListsKeepOrderAndDuplicates) {
  const WsMessage m = decoded(
      message("snapshot", minimal_row("B") + "," + minimal_row("A") + "," + minimal_row("B")));
  const auto& rows = std::get<Snapshot>(m).symbols;
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].sym + rows[1].sym + rows[2].sym, "BAB");
  for (const char* kind : {"snapshot", "update", "afterhours"}) {
    EXPECT_TRUE(decodes(message(kind, ""))) << kind;
  }
}

struct NumberCase {
  const char* name;
  std::string extra;  // members added to a minimal row
  bool accepted;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class Numbers : public testing::TestWithParam<NumberCase> {};

// Each case adds members the minimal row lacks (a repeated known member would
// fail on its own account).
TEST_P(Numbers, TypeRules) {
  EXPECT_EQ(decodes(update_with(GetParam().extra)), GetParam().accepted) << GetParam().extra;
}

INSTANTIATE_TEST_SUITE_P(
    Decode, Numbers,
    testing::Values(NumberCase{"FloatInteger", R"(,"float":25000000)", true},
                    NumberCase{"FloatWithExponent", R"(,"float":2.5e7)", false},
                    NumberCase{"FloatWithFraction", R"(,"float":5.0)", false},
                    NumberCase{"FloatMinInt64", R"(,"float":-9223372036854775808)", true},
                    NumberCase{"FloatBelowInt64", R"(,"float":-9223372036854775809)", false},
                    NumberCase{"FloatAboveInt64", R"(,"float":9223372036854775808)", false},
                    NumberCase{"FloatHugeInteger", R"(,"float":100000000000000000000000)", false},
                    NumberCase{"FloatString", R"(,"float":"5")", false},
                    NumberCase{"FloatTrue", R"(,"float":true)", false},
                    NumberCase{"RealFromInteger", R"(,"chg":5)", true},
                    NumberCase{"RealFromUint64", R"(,"chg":18446744073709551615)", true},
                    NumberCase{"RealFromHugeInteger", R"(,"chg":100000000000000000000000)", true},
                    NumberCase{"RealFromHugeNegative", R"(,"chg":-100000000000000000000000)", true},
                    NumberCase{"RealTooLarge", R"(,"chg":1e400)", false},
                    NumberCase{"RealTooLargeNegative", R"(,"chg":-1e400)", false},
                    NumberCase{"RealUnderflowsToZero", R"(,"chg":1e-400)", true},
                    NumberCase{"RealString", R"(,"chg":"5.0")", false},
                    NumberCase{"RealBool", R"(,"chg":false)", false},
                    NumberCase{"RealArray", R"(,"chg":[1])", false},
                    NumberCase{"TextNumber", R"(,"name":5)", false},
                    NumberCase{"TextObject", R"(,"sector":{})", false},
                    NumberCase{"TextEscaped", R"(,"name":"a\"b\u00e9\ud83d\ude00")", true},
                    NumberCase{"UnknownAnything", R"(,"x":{"y":[1,{"z":null}]},"Sym":5,"SYM":"q")",
                               true},
                    NumberCase{"UnknownHugeInteger", R"(,"extra":100000000000000000000000)", true},
                    NumberCase{"UnknownTooLargeReal", R"(,"extra":1e400)", false},
                    NumberCase{"UnknownBadSyntax", R"(,"extra":[1,])", false},
                    NumberCase{"UnknownBadLiteral", R"(,"extra":nul)", false},
                    NumberCase{"NumberLeadingZero", R"(,"chg":01)", false},
                    NumberCase{"NumberLeadingPlus", R"(,"chg":+1)", false},
                    NumberCase{"NumberBareDot", R"(,"chg":1.)", false},
                    NumberCase{"NumberNaN", R"(,"chg":NaN)", false}),
    [](const testing::TestParamInfo<NumberCase>& p) { return p.param.name; });

struct RowCase {
  const char* name;
  std::string row;
  bool accepted;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class Rows : public testing::TestWithParam<RowCase> {};

TEST_P(Rows, WholeRowRules) {
  EXPECT_EQ(decodes(message("update", GetParam().row)), GetParam().accepted) << GetParam().row;
}

const char* kBase = R"("last":1.5,"vol":100,"hod":2,"dvol":150,"tc":7,"vpm":3)";

std::string row_of(const std::string& members) { return "{" + members + "}"; }

INSTANTIATE_TEST_SUITE_P(
    Decode, Rows,
    testing::Values(
        RowCase{"Required", row_of(std::string(R"("sym":"A","hodc":0,)") + kBase), true},
        RowCase{"LastAsInteger",
                row_of(R"("sym":"A","hodc":0,"last":12,"vol":1,"hod":2,"dvol":1,"tc":1,"vpm":1)"),
                true},
        RowCase{
            "VolWithFraction",
            row_of(
                R"("sym":"A","hodc":0,"last":1,"vol":1300000.0,"hod":2,"dvol":1,"tc":1,"vpm":1)"),
            false},
        RowCase{
            "VolWithExponent",
            row_of(R"("sym":"A","hodc":0,"last":1,"vol":1.3e6,"hod":2,"dvol":1,"tc":1,"vpm":1)"),
            false},
        RowCase{"VolNull",
                row_of(R"("sym":"A","hodc":0,"last":1,"vol":null,"hod":2,"dvol":1,"tc":1,"vpm":1)"),
                false},
        RowCase{"HodcNegative", row_of(std::string(R"("sym":"A","hodc":-1,)") + kBase), false},
        RowCase{"HodcMax", row_of(std::string(R"("sym":"A","hodc":4294967295,)") + kBase), true},
        RowCase{"HodcOverMax", row_of(std::string(R"("sym":"A","hodc":4294967296,)") + kBase),
                false},
        RowCase{"HodcReal", row_of(std::string(R"("sym":"A","hodc":3.0,)") + kBase), false},
        RowCase{"HodcMissing", row_of(std::string(R"("sym":"A",)") + kBase), false},
        RowCase{"SymMissing", row_of(std::string(R"("hodc":0,)") + kBase), false},
        RowCase{"SymNull", row_of(std::string(R"("sym":null,"hodc":0,)") + kBase), false},
        RowCase{"SymEmpty", row_of(std::string(R"("sym":"","hodc":0,)") + kBase), true},
        RowCase{"SymTwiceEqual", row_of(std::string(R"("sym":"A","sym":"A","hodc":0,)") + kBase),
                false},
        RowCase{"SymTwiceThroughEscape",
                row_of(std::string(R"("sym":"A","s\u0079m":"B","hodc":0,)") + kBase), false},
        RowCase{"OptionalTwice",
                row_of(std::string(R"("sym":"A","chg":null,"chg":null,"hodc":0,)") + kBase), false},
        RowCase{"UnknownTwice", row_of(std::string(R"("sym":"A","x":1,"x":2,"hodc":0,)") + kBase),
                true},
        RowCase{"RowIsArray", R"(["A",null,1.5,null,100])", false},
        RowCase{"RowIsNull", "null", false},
        RowCase{"GoodRowThenBadRow", minimal_row("A") + R"(,{"sym":"B"})", false}),
    [](const testing::TestParamInfo<RowCase>& p) { return p.param.name; });

struct TextCase {
  const char* name;
  std::string text;
  bool accepted;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class Texts : public testing::TestWithParam<TextCase> {};

TEST_P(Texts, MessageRules) {
  EXPECT_EQ(decodes(GetParam().text), GetParam().accepted) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Decode, Texts,
    testing::Values(
        TextCase{"Empty", "", false}, TextCase{"OnlyWhiteSpace", " \t\r\n", false},
        TextCase{"TrailingLineFeed", test::kPingExample + "\n", true},
        TextCase{"WhiteSpaceAround", " \t\r\n" + test::kPingExample + "\r\n\t ", true},
        TextCase{"FormFeedAfter", test::kPingExample + "\f", false},
        TextCase{"ByteOrderMark", "\xEF\xBB\xBF" + test::kPingExample, false},
        TextCase{"TwoMessages", test::kPingExample + test::kPingExample, false},
        TextCase{"TwoMessagesSpaced", test::kPingExample + " " + test::kPingExample, false},
        TextCase{"TrailingGarbage", test::kPingExample + "x", false},
        TextCase{"Truncated", test::kSnapshotExample.substr(0, 100), false},
        TextCase{"NotJson", "hello", false}, TextCase{"TopLevelArray", R"(["ping"])", false},
        TextCase{"TopLevelString", R"("ping")", false}, TextCase{"TopLevelNull", "null", false},
        TextCase{"TypeMissing", R"({"symbols":[]})", false},
        TextCase{"TypeRepeated", R"({"type":"ping","type":"ping"})", false},
        TextCase{"TypeCapitalised", message("Update", ""), false},
        TextCase{"TypeNumber", R"({"type":1})", false},
        TextCase{"TypeNull", R"({"type":null})", false},
        TextCase{"TypeEscaped", R"({"type":"p\u0069ng"})", true},
        TextCase{"TypeUnknown", R"({"type":"pong"})", false},
        TextCase{"SymbolsBeforeType",
                 R"({"symbols":[)" + minimal_row("A") + R"(],"type":"update"})", true},
        TextCase{"SymbolsMissing", R"({"type":"update"})", false},
        TextCase{"SymbolsNull", R"({"type":"update","symbols":null})", false},
        TextCase{"SymbolsObject", R"({"type":"update","symbols":{}})", false},
        TextCase{"SymbolsRepeated", R"({"type":"update","symbols":[],"symbols":[]})", false},
        TextCase{"SymbolsElementNotObject", message("snapshot", "1"), false},
        TextCase{"AfterHoursRowWithoutChg",
                 message("afterhours", R"({"sym":"A","last":1,"prev":1,"vol":1,"dvol":1})"), false},
        TextCase{"AfterHoursRowGetsSymbolRow", message("afterhours", minimal_row("A")), false},
        TextCase{"SnapshotGetsAfterHoursRow",
                 message("snapshot", R"({"sym":"A","last":1,"prev":1,"chg":1,"vol":1,"dvol":1})"),
                 false},
        TextCase{"PingWithAnySymbols", R"({"type":"ping","symbols":"x","symbols":[1,{}]})", true},
        TextCase{"PingWithOtherMembers", R"({"x":[{"y":1}],"type":"ping","z":null})", true},
        TextCase{"PingWithBadSyntaxInside", R"({"type":"ping","x":[1,,2]})", false},
        TextCase{"InvalidUtf8InString", "{\"type\":\"ping\",\"x\":\"\xFF\"}", false},
        TextCase{"ControlCharacterInString", "{\"type\":\"ping\",\"x\":\"\x01\"}", false}),
    [](const testing::TestParamInfo<TextCase>& p) { return p.param.name; });

// Levels: the message object is 1, so "x":[...] with n brackets reaches n + 1.
TEST(Decode, NestingLimitIs127LevelsEvenInIgnoredMembers) {
  auto ping_with = [](const std::string& value) { return R"({"type":"ping","x":)" + value + "}"; };
  EXPECT_TRUE(decodes(ping_with(nested(126, "1"))));    // 127 levels
  EXPECT_FALSE(decodes(ping_with(nested(127, "1"))));   // 128 levels
  EXPECT_TRUE(decodes(ping_with(nested(125, "[]"))));   // empty array at level 127
  EXPECT_FALSE(decodes(ping_with(nested(126, "[]"))));  // empty array at level 128
  EXPECT_FALSE(decodes(ping_with(nested(126, "{}"))));  // empty object at level 128
  EXPECT_FALSE(decodes(ping_with(nested(200, "1"))));

  // Inside a row (level 3) an ignored member's array starts at level 4.
  EXPECT_TRUE(decodes(update_with(R"(,"x":)" + nested(123, "[]"))));   // empty at 127
  EXPECT_FALSE(decodes(update_with(R"(,"x":)" + nested(124, "[]"))));  // empty at 128
  // Ignored "symbols" of a ping are checked too.
  EXPECT_FALSE(decodes(R"({"type":"ping","symbols":)" + nested(126, "{}") + "}"));
  // Deep nesting never overflows the stack.
  EXPECT_FALSE(decodes(ping_with(nested(100000, ""))));
}

TEST(Decode, HugeIntegerStringsAndEscapesAreLeftAlone) {
  // The digits inside strings are not numbers: rewriting must not touch them.
  const SymbolRow row = only_row(
      update_with(R"(,"name":"100000000000000000000000 \"9\\","mcap":100000000000000000000000)"));
  EXPECT_EQ(row.name, "100000000000000000000000 \"9\\");
  EXPECT_EQ(row.mcap, 1e23);
}

TEST(Decode, EncodedMessagesDecodeToThemselves) {
  for (const std::string& text : {test::kSnapshotExample, test::kUpdateExample,
                                  test::kAfterHoursExample, test::kPingExample}) {
    const WsMessage first = decoded(text);
    EXPECT_EQ(decoded(encode_ws_message(first)), first) << text;
  }
  Update tricky;
  SymbolRow row;
  row.sym = "q\"\\\n\x01\xC3\xA9";
  row.last = 0.1 + 0.2;
  row.hod = 1e300;
  row.dvol = -0.0;
  row.vol = INT64_MIN;
  row.vpm = INT64_MAX;
  row.hodc = UINT32_MAX;
  row.gap = 5e-324;
  tricky.symbols.push_back(row);
  EXPECT_EQ(decoded(encode_ws_message(tricky)), WsMessage{tricky});
}

}  // namespace
}  // namespace tapewatch
