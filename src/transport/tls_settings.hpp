#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include <optional>
#include <string_view>

namespace tapewatch {

// The TLS client configuration of one WebSocket attempt: TLS 1.2 and 1.3, the
// library's secure defaults, peer verification against exactly the given roots
// (a PEM bundle), no client certificate. Nothing when the bundle holds no
// certificate or any part of it fails to load: a half-loaded root set is refused.
std::optional<boost::asio::ssl::context> make_ws_tls_context(std::string_view roots_pem,
                                                             boost::system::error_code& error);

}  // namespace tapewatch
