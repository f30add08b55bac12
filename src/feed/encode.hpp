#pragma once

#include <string>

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

}  // namespace tapewatch
