// A row's texts are kept inside the row up to 31 bytes and on the heap past
// that: every length reads back whole, across copies, moves and both decoders.
#include "feed/row_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "feed/decode_paths.hpp"
#include "feed/encode.hpp"
#include "feed/message.hpp"

namespace tapewatch {
namespace {

// Lengths around the edge between the two places, and texts that are not
// plain ASCII: a NUL, a backslash, multibyte UTF-8.
std::vector<std::string> texts() {
  std::vector<std::string> all;
  for (std::size_t length : {0, 1, 2, 3, 4, 7, 8, 15, 16, 17, 30, 31, 32, 33, 64, 1000}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    all.push_back(text);
  }
  all.push_back(std::string("nul\0inside", 10));
  all.push_back("Société Générale \\ \"quoted\" ✓ 株式会社 and more past 31 bytes");
  all.push_back("株式会社株式会社株式会社");  // 36 bytes, 12 characters
  return all;
}

TEST(RowText, KeepsEveryLengthWhole) {
  for (const std::string& text : texts()) {
    SCOPED_TRACE(text.size());
    const RowText kept(text);
    EXPECT_EQ(kept.view(), text);
    EXPECT_EQ(kept.size(), text.size());
    EXPECT_EQ(kept.empty(), text.empty());
    EXPECT_EQ(kept.str(), text);

    RowText copy(kept);
    EXPECT_EQ(copy, kept);
    RowText moved(std::move(copy));
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

    for (const std::string& other : texts()) {
      RowText target(other);
      target = kept;
      EXPECT_EQ(target.view(), text);
      RowText source(other);
      target = std::move(source);
      EXPECT_EQ(target.view(), other);
      target = target;  // NOLINT(misc-redundant-expression): assigning to itself keeps the text
      EXPECT_EQ(target.view(), other);
    }
  }
}

TEST(RowText, ComparesByItsBytes) {
  EXPECT_EQ(RowText("Energy"), "Energy");
  EXPECT_NE(RowText("Energy"), "Energy ");
  EXPECT_EQ(RowText(std::string(40, 'x')), std::string(40, 'x'));
  EXPECT_LT(RowText("Apple"), RowText(std::string(40, 'B')));
  EXPECT_LT(RowText(std::string(40, 'A')), RowText("B"));
  EXPECT_EQ(RowText(), RowText(""));
}

// Both decoders give each text back whole, on either side of the edge.
TEST(RowText, BothDecodersKeepNamesAndSectorsWhole) {
  Snapshot snapshot;
  for (const std::string& text : texts()) {
    SymbolRow row;
    row.sym = "S" + std::to_string(snapshot.symbols.size());
    row.name = text;
    row.sector = text;
    snapshot.symbols.push_back(row);
  }
  const std::string encoded = encode_ws_message(snapshot);
  const WsMessage expected{snapshot};

  const DecodeResult tree = decode_by_tree(encoded);
  ASSERT_TRUE(std::holds_alternative<WsMessage>(tree));
  EXPECT_EQ(std::get<WsMessage>(tree), expected);
  const std::optional<WsMessage> walked = decode_by_walk(encoded);
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ(*walked, expected);
}

}  // namespace
}  // namespace tapewatch
