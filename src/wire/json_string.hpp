#pragma once

#include <string>
#include <string_view>

namespace tapewatch {

// Appends `text` as a JSON string, quotes included: '"' and '\' are escaped and
// control bytes become \u00XX, so no text can end the string early or add
// members; every other byte passes as it is. With `escape_delete`, so does 0x7F,
// which some terminals act on when a file is shown.
void append_json_string(std::string& out, std::string_view text, bool escape_delete = false);

}  // namespace tapewatch
