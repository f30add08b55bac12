/*
 * Judges a client's auth line and words the reply. accepts_auth_line looks at the refusal switch
 * first, then at whether a key is required, and only then has auth_line_key parse the line as
 * JSON.
 */
#include "scanner-sim/quic/auth.hpp"

#include <simdjson.h>

namespace tapewatch::sim {

std::optional<std::string> auth_line_key(std::string_view line) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(line);
  simdjson::dom::object object;
  if (parser.parse(padded).get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  std::string_view action;
  std::string_view key;
  if (object["action"].get_string().get(action) != simdjson::SUCCESS || action != "auth")
    return std::nullopt;
  if (object["api_key"].get_string().get(key) != simdjson::SUCCESS) return std::nullopt;
  return std::string(key);
}

bool accepts_auth_line(std::string_view line, const SimOptions& options) {
  if (options.quic.refuse_all_keys) return false;
  if (!options.api_key) return true;
  // An absent key equals no string, so a malformed line is refused like a wrong key.
  return auth_line_key(line) == *options.api_key;
}

std::string auth_reply(bool accepted, const QuicOptions& options) {
  if (options.reply) return *options.reply;
  return accepted ? "{\"status\":\"ok\"}\n"
                  : "{\"status\":\"error\",\"message\":\"invalid api key\"}\n";
}

}  // namespace tapewatch::sim
