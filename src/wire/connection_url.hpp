#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tapewatch {

// The WebSocket connection URL: the feed URL with the API key, when there is one,
// added as the query parameter "api_key" ("&" when the URL already holds a "?",
// "?" otherwise), before any "#fragment". Built once at start-up and used for
// every attempt.
std::string build_connection_url(std::string_view feed_url,
                                 const std::optional<std::string>& api_key);

// Every byte outside RFC 3986's unreserved characters becomes %XX, so that a key
// can neither break the URL nor add parameters; ordinary keys pass unchanged.
std::string percent_encode(std::string_view text);

}  // namespace tapewatch
