/*
 * Holds the decoder to its rules for JSON feed messages: which texts it takes, and what message
 * each becomes. Everything goes through decode_ws_message: decodes keeps only the yes or no, which
 * serves the three case tables, while decoded and only_row hand back values and mark the test
 * failed if the text is refused. The tables widen step by step, from members added to a good row,
 * to one row's text, to a whole message. The plain tests cover field values, list order, nesting
 * depth, huge integers and a round trip through the encoder.
 */
#include <gtest/gtest.h>

#include <string>

#include "feed/encode.hpp"
#include "feed/message.hpp"
#include "support/feed_texts.hpp"

namespace tapewatch {
namespace {

using test::message;
using test::minimal_row;

// Drops the failure's description, so a case that expects a rejection passes whatever the reason.
// That is why each rejected text in the tables should hold one fault only.
bool decodes(const std::string& text) {
  return std::holds_alternative<WsMessage>(decode_ws_message(text));
}

// Returns the message or records a failure with the decoder's reason. ADD_FAILURE is used because
// the fatal ASSERT macros need a function returning void. The Ping is only a filler to return: a
// caller that then asks for another kind with std::get gets an exception, which gtest reports as a
// failure as well.
WsMessage decoded(const std::string& text) {
  DecodeResult result = decode_ws_message(text);
  if (auto* failure = std::get_if<DecodeFailure>(&result)) {
    ADD_FAILURE() << "rejected (" << failure->description << "): " << text;
    return Ping{};
  }
  // The result is a local, so the message can be moved out of it and its rows need no copy.
  return std::get<WsMessage>(std::move(result));
}

// Gives a copy of the row, since the message it sits in dies on return. On a wrong kind or row
// count the test is marked failed and an empty row comes back, so later comparisons may fail too.
SymbolRow only_row(const std::string& text) {
  const WsMessage m = decoded(text);
  const auto* update = std::get_if<Update>(&m);
  // The null check has to come first: get_if gives null for a snapshot, a ping or the filler from
  // decoded.
  if (update == nullptr || update->symbols.size() != 1) {
    ADD_FAILURE() << "not a one-row update: " << text;
    return {};
  }
  return update->symbols[0];
}

// The extra text goes after the members of a complete row, so it must be empty or begin with a
// comma.
std::string update_with(const std::string& extra) {
  return message("update", minimal_row("A", extra));
}

// Wraps the innermost text in that many arrays: nested(2, "1") is [[1]]. Brackets in the innermost
// text come on top, so nested(2, "[]") is three arrays deep.
std::string nested(int levels, const std::string& innermost) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "[";
  text += innermost;
  for (int i = 0; i < levels; ++i) text += "]";
  return text;
}

TEST(Decode, ExampleMessages) {
  const WsMessage snapshot = decoded(test::kSnapshotExample);
  // The message needs a name of its own, because rows refers into it; a reference into the
  // temporary from decoded would dangle after this line.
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
  // Fields not set here must come out as in a fresh row, so this also checks that nothing carries
  // over from the full row before it.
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
  // The row is copied out before the temporary message goes away, and at(0) throws on an empty
  // list where operator[] would be undefined.
  const AhRow gainer = std::get<AfterHoursGainers>(decoded(test::kAfterHoursExample)).symbols.at(0);
  // The braces fill AhRow by position, so the values must stay in the order of its fields.
  EXPECT_EQ(gainer, (AhRow{"MNOP", "Mnop Labs", 8.4, 7.0, 20.0, 410000, 3444000.0}));
  EXPECT_TRUE(std::holds_alternative<Ping>(decoded(test::kPingExample)));
}

// Equality alone would also hold if both rows were filled with the same default, hence the second
// check that each optional is empty.
TEST(Decode, OptionalFieldsMissingOrNullAreAbsent) {
  const SymbolRow missing = only_row(update_with(""));
  const SymbolRow null = only_row(update_with(
      R"(,"name":null,"chg":null,"rvol":null,"float":null,"gap":null,"mcap":null,"sector":null)"));
  EXPECT_EQ(missing, null);
  EXPECT_FALSE(missing.name || missing.chg || missing.rvol || missing.float_ || missing.gap ||
               missing.mcap || missing.sector);
}

// Two rows with the same sym are both kept: the decoder neither merges nor sorts them. An empty
// list is valid for each of the three kinds that carry rows.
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

// A text and whether the decoder takes it, in the tables below.
struct AcceptCase {
  // Becomes the last part of the gtest name, so it must be unique within its table and hold only
  // letters and digits.
  const char* name;
  std::string text;
  bool accepted;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of AcceptCase.
// Without it, gtest would print the struct as raw bytes.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<AcceptCase>& p) { return p.param.name; }

// Members added to a minimal row.
class Numbers : public testing::TestWithParam<AcceptCase> {};

// Each case adds members the minimal row lacks (a repeated known member would
// fail on its own account).
TEST_P(Numbers, TypeRules) {
  EXPECT_EQ(decodes(update_with(GetParam().text)), GetParam().accepted) << GetParam().text;
}

// What counts is how a number is written, not only its value: 2.5e7 is a whole number, yet "float"
// refuses it for its exponent. Integers must fit in 64 signed bits, so 9223372036854775807 is the
// last one taken. Real fields take integers of any size shown, and 1e-400 rounds to zero, but
// 1e400 is refused, even in a member the decoder otherwise ignores. Names are case-sensitive:
// "Sym":5 is an unknown member and not a sym of the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Decode, Numbers,
    testing::Values(AcceptCase{"FloatInteger", R"(,"float":25000000)", true},
                    AcceptCase{"FloatWithExponent", R"(,"float":2.5e7)", false},
                    AcceptCase{"FloatWithFraction", R"(,"float":5.0)", false},
                    AcceptCase{"FloatMinInt64", R"(,"float":-9223372036854775808)", true},
                    AcceptCase{"FloatBelowInt64", R"(,"float":-9223372036854775809)", false},
                    AcceptCase{"FloatAboveInt64", R"(,"float":9223372036854775808)", false},
                    AcceptCase{"FloatHugeInteger", R"(,"float":100000000000000000000000)", false},
                    AcceptCase{"FloatString", R"(,"float":"5")", false},
                    AcceptCase{"FloatTrue", R"(,"float":true)", false},
                    AcceptCase{"RealFromInteger", R"(,"chg":5)", true},
                    AcceptCase{"RealFromUint64", R"(,"chg":18446744073709551615)", true},
                    AcceptCase{"RealFromHugeInteger", R"(,"chg":100000000000000000000000)", true},
                    AcceptCase{"RealFromHugeNegative", R"(,"chg":-100000000000000000000000)", true},
                    AcceptCase{"RealTooLarge", R"(,"chg":1e400)", false},
                    AcceptCase{"RealTooLargeNegative", R"(,"chg":-1e400)", false},
                    AcceptCase{"RealUnderflowsToZero", R"(,"chg":1e-400)", true},
                    AcceptCase{"RealString", R"(,"chg":"5.0")", false},
                    AcceptCase{"RealBool", R"(,"chg":false)", false},
                    AcceptCase{"RealArray", R"(,"chg":[1])", false},
                    AcceptCase{"TextNumber", R"(,"name":5)", false},
                    AcceptCase{"TextObject", R"(,"sector":{})", false},
                    AcceptCase{"TextEscaped", R"(,"name":"a\"b\u00e9\ud83d\ude00")", true},
                    AcceptCase{"UnknownAnything", R"(,"x":{"y":[1,{"z":null}]},"Sym":5,"SYM":"q")",
                               true},
                    AcceptCase{"UnknownHugeInteger", R"(,"extra":100000000000000000000000)", true},
                    AcceptCase{"UnknownTooLargeReal", R"(,"extra":1e400)", false},
                    AcceptCase{"UnknownBadSyntax", R"(,"extra":[1,])", false},
                    AcceptCase{"UnknownBadLiteral", R"(,"extra":nul)", false},
                    AcceptCase{"NumberLeadingZero", R"(,"chg":01)", false},
                    AcceptCase{"NumberLeadingPlus", R"(,"chg":+1)", false},
                    AcceptCase{"NumberBareDot", R"(,"chg":1.)", false},
                    AcceptCase{"NumberNaN", R"(,"chg":NaN)", false}),
    case_name);

// One whole row of an update.
class Rows : public testing::TestWithParam<AcceptCase> {};

// The text stands alone in the list here, so a case can leave out a required member, which the
// table above cannot do.
TEST_P(Rows, WholeRowRules) {
  EXPECT_EQ(decodes(message("update", GetParam().text)), GetParam().accepted) << GetParam().text;
}

// Leaves out sym and hodc, which the cases supply or omit. It has no leading comma, so members put
// before it must end with one.
const char* kBase = R"("last":1.5,"vol":100,"hod":2,"dvol":150,"tc":7,"vpm":3)";

std::string row_of(const std::string& members) { return "{" + members + "}"; }

// The members before the rest of a good row.
std::string row_starting(const std::string& members) { return row_of(members + kBase); }

INSTANTIATE_TEST_SUITE_P(
    Decode, Rows,
    testing::Values(
        AcceptCase{"Required", row_starting(R"("sym":"A","hodc":0,)"), true},
        AcceptCase{
            "LastAsInteger",
            row_of(R"("sym":"A","hodc":0,"last":12,"vol":1,"hod":2,"dvol":1,"tc":1,"vpm":1)"),
            true},
        AcceptCase{
            "VolWithFraction",
            row_of(
                R"("sym":"A","hodc":0,"last":1,"vol":1300000.0,"hod":2,"dvol":1,"tc":1,"vpm":1)"),
            false},
        AcceptCase{
            "VolWithExponent",
            row_of(R"("sym":"A","hodc":0,"last":1,"vol":1.3e6,"hod":2,"dvol":1,"tc":1,"vpm":1)"),
            false},
        AcceptCase{
            "VolNull",
            row_of(R"("sym":"A","hodc":0,"last":1,"vol":null,"hod":2,"dvol":1,"tc":1,"vpm":1)"),
            false},
        AcceptCase{"HodcNegative", row_starting(R"("sym":"A","hodc":-1,)"), false},
        AcceptCase{"HodcMax", row_starting(R"("sym":"A","hodc":4294967295,)"), true},
        AcceptCase{"HodcOverMax", row_starting(R"("sym":"A","hodc":4294967296,)"), false},
        AcceptCase{"HodcReal", row_starting(R"("sym":"A","hodc":3.0,)"), false},
        AcceptCase{"HodcMissing", row_starting(R"("sym":"A",)"), false},
        AcceptCase{"SymMissing", row_starting(R"("hodc":0,)"), false},
        AcceptCase{"SymNull", row_starting(R"("sym":null,"hodc":0,)"), false},
        AcceptCase{"SymEmpty", row_starting(R"("sym":"","hodc":0,)"), true},
        AcceptCase{"SymTwiceEqual", row_starting(R"("sym":"A","sym":"A","hodc":0,)"), false},
        AcceptCase{"SymTwiceThroughEscape", row_starting(R"("sym":"A","s\u0079m":"B","hodc":0,)"),
                   false},
        AcceptCase{"OptionalTwice", row_starting(R"("sym":"A","chg":null,"chg":null,"hodc":0,)"),
                   false},
        AcceptCase{"UnknownTwice", row_starting(R"("sym":"A","x":1,"x":2,"hodc":0,)"), true},
        AcceptCase{"RowIsArray", R"(["A",null,1.5,null,100])", false},
        AcceptCase{"RowIsNull", "null", false},
        AcceptCase{"GoodRowThenBadRow", minimal_row("A") + R"(,{"sym":"B"})", false}),
    case_name);

// A whole message.
class Texts : public testing::TestWithParam<AcceptCase> {};

TEST_P(Texts, MessageRules) {
  EXPECT_EQ(decodes(GetParam().text), GetParam().accepted) << GetParam().text;
}

// Only the four JSON white space characters may surround a message, so a form feed is refused.
// Members may come in either order, which means rows can arrive before the type that says how to
// read them. A ping's "symbols" may be of any type and may repeat, yet its syntax still has to be
// valid.
INSTANTIATE_TEST_SUITE_P(
    Decode, Texts,
    testing::Values(
        AcceptCase{"Empty", "", false}, AcceptCase{"OnlyWhiteSpace", " \t\r\n", false},
        AcceptCase{"TrailingLineFeed", test::kPingExample + "\n", true},
        AcceptCase{"WhiteSpaceAround", " \t\r\n" + test::kPingExample + "\r\n\t ", true},
        AcceptCase{"FormFeedAfter", test::kPingExample + "\f", false},
        AcceptCase{"ByteOrderMark", "\xEF\xBB\xBF" + test::kPingExample, false},
        AcceptCase{"TwoMessages", test::kPingExample + test::kPingExample, false},
        AcceptCase{"TwoMessagesSpaced", test::kPingExample + " " + test::kPingExample, false},
        AcceptCase{"TrailingGarbage", test::kPingExample + "x", false},
        AcceptCase{"Truncated", test::kSnapshotExample.substr(0, 100), false},
        AcceptCase{"NotJson", "hello", false}, AcceptCase{"TopLevelArray", R"(["ping"])", false},
        AcceptCase{"TopLevelString", R"("ping")", false}, AcceptCase{"TopLevelNull", "null", false},
        AcceptCase{"TypeMissing", R"({"symbols":[]})", false},
        AcceptCase{"TypeRepeated", R"({"type":"ping","type":"ping"})", false},
        AcceptCase{"TypeCapitalised", message("Update", ""), false},
        AcceptCase{"TypeNumber", R"({"type":1})", false},
        AcceptCase{"TypeNull", R"({"type":null})", false},
        AcceptCase{"TypeEscaped", R"({"type":"p\u0069ng"})", true},
        AcceptCase{"TypeUnknown", R"({"type":"pong"})", false},
        AcceptCase{"SymbolsBeforeType",
                   R"({"symbols":[)" + minimal_row("A") + R"(],"type":"update"})", true},
        AcceptCase{"SymbolsMissing", R"({"type":"update"})", false},
        AcceptCase{"SymbolsNull", R"({"type":"update","symbols":null})", false},
        AcceptCase{"SymbolsObject", R"({"type":"update","symbols":{}})", false},
        AcceptCase{"SymbolsRepeated", R"({"type":"update","symbols":[],"symbols":[]})", false},
        AcceptCase{"SymbolsElementNotObject", message("snapshot", "1"), false},
        AcceptCase{"AfterHoursRowWithoutChg",
                   message("afterhours", R"({"sym":"A","last":1,"prev":1,"vol":1,"dvol":1})"),
                   false},
        AcceptCase{"AfterHoursRowGetsSymbolRow", message("afterhours", minimal_row("A")), false},
        AcceptCase{"SnapshotGetsAfterHoursRow",
                   message("snapshot", R"({"sym":"A","last":1,"prev":1,"chg":1,"vol":1,"dvol":1})"),
                   false},
        AcceptCase{"PingWithAnySymbols", R"({"type":"ping","symbols":"x","symbols":[1,{}]})", true},
        AcceptCase{"PingWithOtherMembers", R"({"x":[{"y":1}],"type":"ping","z":null})", true},
        AcceptCase{"PingWithBadSyntaxInside", R"({"type":"ping","x":[1,,2]})", false},
        AcceptCase{"InvalidUtf8InString", "{\"type\":\"ping\",\"x\":\"\xFF\"}", false},
        AcceptCase{"ControlCharacterInString", "{\"type\":\"ping\",\"x\":\"\x01\"}", false}),
    case_name);

// Levels: the message object is 1, so "x":[...] with n brackets reaches n + 1.
TEST(Decode, NestingLimitIs127LevelsEvenInIgnoredMembers) {
  auto ping_with = [](const std::string& value) { return R"({"type":"ping","x":)" + value + "}"; };
  EXPECT_TRUE(decodes(ping_with(nested(126, "1"))));    // 127 levels
  EXPECT_FALSE(decodes(ping_with(nested(127, "1"))));   // 128 levels
  // An empty array counts as a level though it holds nothing: 1 for the message, 125 for the
  // wrapping and 1 for the innermost pair make 127.
  EXPECT_TRUE(decodes(ping_with(nested(125, "[]"))));   // empty array at level 127
  EXPECT_FALSE(decodes(ping_with(nested(126, "[]"))));  // empty array at level 128
  EXPECT_FALSE(decodes(ping_with(nested(126, "{}"))));  // empty object at level 128
  EXPECT_FALSE(decodes(ping_with(nested(200, "1"))));

  // Inside a row (level 3) an ignored member's array starts at level 4.
  EXPECT_TRUE(decodes(update_with(R"(,"x":)" + nested(123, "[]"))));   // empty at 127
  // Three levels for message, list and row, 124 for the wrapping and 1 for the empty array make
  // 128, one too many.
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
  // The string ends in an escaped backslash, so the quote after it closes the string. Code that
  // took that quote for an escaped one would lose track of what is inside a string, and would
  // misjudge the mcap digits that follow.
  EXPECT_EQ(row.name, "100000000000000000000000 \"9\\");
  EXPECT_EQ(row.mcap, 1e23);
}

// Compares messages and not texts, since the encoder need not repeat the spacing or member order
// of the example.
TEST(Decode, EncodedMessagesDecodeToThemselves) {
  for (const std::string& text : {test::kSnapshotExample, test::kUpdateExample,
                                  test::kAfterHoursExample, test::kPingExample}) {
    const WsMessage first = decoded(text);
    EXPECT_EQ(decoded(encode_ws_message(first)), first) << text;
  }
  // Values at the edges of what must survive: a quote, a backslash, control characters and a
  // two-byte UTF-8 letter in the text, the limits of the integer fields, and reals that need care.
  // 0.1 + 0.2 is 0.30000000000000004 and takes 17 digits to come back exactly; 5e-324 is the
  // smallest positive double.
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
