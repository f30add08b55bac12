/*
 * Turns a URL into an endpoint and the name to verify there. What split_quic_url can settle alone,
 * a target or a failure, returns at once; only a host and port pair goes on to DNS.
 */
#include "transport/quic_resolve.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>
#include <utility>
#include <variant>

namespace tapewatch {

namespace asio = boost::asio;
using udp = asio::ip::udp;

asio::awaitable<QuicTargetOrFailure> resolve_quic_url(std::string url) {
  auto split = split_quic_url(url);
  if (auto* target = std::get_if<QuicTarget>(&split)) co_return std::move(*target);
  if (auto* failure = std::get_if<QuicFailure>(&split)) co_return std::move(*failure);
  // Points into split, which lives in the coroutine frame and so outlasts the wait below.
  const QuicHostPort& host_port = std::get<QuicHostPort>(split);

  udp::resolver resolver(co_await asio::this_coro::executor);
  // as_tuple delivers a lookup error as a value, where use_awaitable alone would throw it.
  auto [ec, addresses] = co_await resolver.async_resolve(
      host_port.host, std::to_string(host_port.port), asio::as_tuple(asio::use_awaitable));
  if (ec) {
    co_return QuicFailure{"DNS resolution failed for '" + host_port.host + "': " + ec.message()};
  }
  if (addresses.empty()) co_return QuicFailure{"No addresses found for '" + host_port.host + "'"};
  co_return QuicTarget{addresses.begin()->endpoint(), host_port.host};
}

}  // namespace tapewatch
