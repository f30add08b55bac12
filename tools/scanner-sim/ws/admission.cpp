#include "scanner-sim/ws/admission.hpp"

namespace tapewatch::sim {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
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
  if (options.api_key && query_parameter(target, "api_key") != options.api_key) {
    return Refusal{401, "missing or wrong API key\n"};
  }
  return std::nullopt;
}

}  // namespace tapewatch::sim
