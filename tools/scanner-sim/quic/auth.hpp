#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scanner-sim/options.hpp"

namespace tapewatch::sim {

// The key of an auth line `{"action":"auth","api_key":"KEY"}` with its JSON
// escapes decoded; absent when the line is not such an object.
std::optional<std::string> auth_line_key(std::string_view line);

// Whether the QUIC endpoint accepts a client that sent this auth line (without
// its line feed): any line when no key is required, else the required key.
bool accepts_auth_line(std::string_view line, const SimOptions& options);

// The reply line to an auth line, line feed included, unless a test set its own.
std::string auth_reply(bool accepted, const QuicOptions& options);

}  // namespace tapewatch::sim
