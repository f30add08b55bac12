#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "feed/message.hpp"

namespace tapewatch {

// Writes a message as the feed's JSON: "type" first, then "symbols"; every field
// of a row, absent optional fields left out. Reals are written in their shortest
// form that reads back to the same value, so decoding the text gives the message
// back. Non-finite reals have no JSON form and are written as null.
std::string encode_ws_message(const WsMessage& message);

// Appends one row object; used to build messages row by row.
void append_row_json(std::string& out, const SymbolRow& row);
void append_row_json(std::string& out, const AhRow& row);

// Writes a list message, {"type":TYPE,"symbols":[...]}, around `count` rows that
// `append_row(out, i)` writes in turn. encode_ws_message writes its lists with it;
// a sender whose rows live elsewhere gets the same bytes without copying them.
template <typename AppendRow>
void append_list_message(std::string& out, std::string_view type, std::size_t count,
                         AppendRow&& append_row) {
  out.append(R"({"type":")");
  out.append(type);
  out.append(R"(","symbols":[)");
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    append_row(out, i);
  }
  out.append("]}");
}

}  // namespace tapewatch
