#include "wire/connection_url.hpp"

#include <algorithm>

namespace tapewatch {

namespace {
bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_unreserved(c)) {
      out.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4U]);
      out.push_back(kHex[byte & 0xFU]);
    }
  }
  return out;
}

std::string build_connection_url(std::string_view feed_url,
                                 const std::optional<std::string>& api_key) {
  if (!api_key) return std::string(feed_url);
  // The parameter joins the query, before any fragment: what follows a '#'
  // never reaches the server.
  const std::string_view fragment = feed_url.substr(std::min(feed_url.find('#'), feed_url.size()));
  const std::string_view before = feed_url.substr(0, feed_url.size() - fragment.size());
  std::string url(before);
  url += before.find('?') == std::string_view::npos ? '?' : '&';
  url += "api_key=";
  url += percent_encode(*api_key);
  url += fragment;
  return url;
}

std::string mask_api_key(std::string_view url) {
  constexpr std::string_view kParameter = "api_key=";
  const std::size_t query = url.find('?');
  if (query == std::string_view::npos) return std::string(url);
  const std::size_t end = std::min(url.find('#', query), url.size());
  std::string out(url.substr(0, query + 1));
  std::size_t at = query + 1;
  // Parameter by parameter up to the fragment; a key of ours is percent-encoded,
  // so it holds neither '&' nor '#'.
  while (at < end) {
    const std::size_t next = std::min(url.find('&', at), end);
    const std::string_view parameter = url.substr(at, next - at);
    if (parameter.starts_with(kParameter)) {
      out += kParameter;
      out += "…";
    } else {
      out += parameter;
    }
    if (next < end) out += '&';
    at = next + 1;
  }
  out += url.substr(end);
  return out;
}

}  // namespace tapewatch
