#pragma once

#include <string>
#include <string_view>

namespace tapewatch {

// Appends `text` as a JSON string, quotes included: '"' and '\' are escaped and
// control bytes become \u00XX, so no text can end the string early or add
// members; every other byte passes as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tapewatch
