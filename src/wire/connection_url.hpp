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

// The URL as the user may see it: the value of every "api_key" query parameter
// replaced by "…", so no key is ever shown or kept for showing.
std::string mask_api_key(std::string_view url);

// The URL as a file may keep it: every query parameter named "api_key" (in any
// letters or percent encoding) left out whole, and the fragment too, so that no
// part of a key remains.
std::string remove_api_key(std::string_view url);

// Every byte outside RFC 3986's unreserved characters becomes %XX, so that a key
// can neither break the URL nor add parameters; ordinary keys pass unchanged.
std::string percent_encode(std::string_view text);

// Decodes %XX escapes; a '%' not followed by two hex digits is kept as it is.
std::string percent_decode(std::string_view text);

}  // namespace tapewatch
