#include "wire/connection_url.hpp"

#include <algorithm>
#include <cctype>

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

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a parameter's name says "api_key" in any letters and any percent
// encoding: a server may well read it so.
bool is_api_key_name(std::string_view name) {
  std::string decoded = percent_decode(name);
  for (char& c : decoded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return decoded == "api_key";
}

// The URL with each query parameter (from the first '?' up to the next '#')
// passed through `keep`, which gives its replacement or nothing to leave it out.
template <typename Keep>
std::string rewrite_query(std::string_view url, Keep keep) {
  const std::size_t query = url.find('?');
  if (query == std::string_view::npos) return std::string(url);
  const std::size_t end = std::min(url.find('#', query), url.size());
  std::string out(url.substr(0, query));
  bool first = true;
  for (std::size_t at = query + 1; at <= end;) {
    const std::size_t next = std::min(url.find('&', at), end);
    if (std::optional<std::string> kept = keep(url.substr(at, next - at))) {
      out += first ? '?' : '&';
      out += *kept;
      first = false;
    }
    at = next + 1;
  }
  out += url.substr(end);
  return out;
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

std::string mask_api_key(std::string_view url) {
  constexpr std::string_view kParameter = "api_key=";
  // A key of ours is percent-encoded, so it holds neither '&' nor '#'.
  return rewrite_query(url, [&](std::string_view parameter) -> std::optional<std::string> {
    if (parameter.starts_with(kParameter)) return std::string(kParameter) + "…";
    return std::string(parameter);
  });
}

std::string remove_api_key(std::string_view url) {
  // The fragment never reaches the server, and could hold anything.
  return rewrite_query(url.substr(0, std::min(url.find('#'), url.size())),
                       [](std::string_view parameter) -> std::optional<std::string> {
                         if (is_api_key_name(parameter.substr(0, parameter.find('='))))
                           return std::nullopt;
                         return std::string(parameter);
                       });
}

}  // namespace tapewatch
