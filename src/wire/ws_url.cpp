/*
 * Splits a WebSocket URL into what a connection needs, using Boost.URL for the grammar. Whatever
 * does not fit gives an empty optional.
 */
#include "wire/ws_url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace tapewatch {

std::optional<WsEndpoint> parse_ws_url(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& view = *parsed;

  WsEndpoint endpoint;
  if (view.scheme() == "wss") {
    endpoint.tls = true;
  } else if (view.scheme() != "ws") {
    return std::nullopt;
  }
  if (!view.has_authority()) return std::nullopt;
  // host_address() decodes the name and drops the brackets of an IPv6 literal.
  endpoint.host = view.host_address();
  if (endpoint.host.empty()) return std::nullopt;
  endpoint.port = view.has_port() && !view.port().empty() ? std::string(view.port())
                  : endpoint.tls                          ? "443"
                                                          : "80";
  // The path and query stay percent-encoded, as the request line needs them; a fragment is not
  // copied.
  endpoint.target = view.encoded_path();
  if (endpoint.target.empty()) endpoint.target = "/";
  if (view.has_query()) {
    endpoint.target += '?';
    endpoint.target += view.encoded_query();
  }
  return endpoint;
}

}  // namespace tapewatch
