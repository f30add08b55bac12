/*
 * Turns a request target, the upgrade flag and the options into an HTTP refusal or nothing,
 * keeping no state between calls; the key check looks its value up through the query parser.
 */
#include "scanner-sim/ws/admission.hpp"

namespace tapewatch::sim {

std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    // Names are decoded before the comparison, so api%5Fkey matches api_key. A bare name with no
    // '=' gives an empty string, not an absent value.
    if (percent_decode(pair.substr(0, equals)) == name) {
      return equals == std::string_view::npos ? std::string()
                                              : percent_decode(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<Refusal> check_request(std::string_view target, bool is_websocket_upgrade,
                                     const SimOptions& options) {
  const std::string_view path = target.substr(0, target.find('?'));
  if (path != kFeedPath) return Refusal{404, "no such endpoint\n"};
  if (!is_websocket_upgrade) return Refusal{426, "this endpoint speaks WebSocket only\n"};
  if (options.faults.refuse_all_keys) return Refusal{401, "API key refused\n"};
  // A missing parameter compares as an empty optional, which differs from any set key, so it is
  // refused like a wrong one.
  if (options.api_key && query_parameter(target, "api_key") != options.api_key) {
    return Refusal{401, "missing or wrong API key\n"};
  }
  return std::nullopt;
}

}  // namespace tapewatch::sim
