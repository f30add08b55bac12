// The datagram and timer side of QuicConnection: what ngtcp2 writes goes out on
// the socket, what arrives and what comes due goes back into ngtcp2.

#include "transport/quic_connection_impl.hpp"

#include <sys/socket.h>

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <span>
#include <string>
#include <thread>

#include "transport/quic_clock.hpp"

namespace tapewatch {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// At most this many datagrams are read back to back before answering.
constexpr int kDatagramsPerStep = 64;
// How long datagrams that follow close on each other may gather before a read.
constexpr std::chrono::microseconds kGatherTime{250};

// Tells the server which ngtcp2 error ended the connection.
ngtcp2_ccerr library_error(int code) {
  ngtcp2_ccerr error;
  ngtcp2_ccerr_default(&error);
  ngtcp2_ccerr_set_liberr(&error, code, nullptr, 0);
  return error;
}

}  // namespace

asio::awaitable<QuicConnection::Failure> QuicConnection::Impl::step(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (failure_) co_return QuicFailure{*failure_};
  if (Failure failure = check_silence()) co_return failure;
  if (Failure failure = flush()) co_return failure;

  // On a busy connection datagrams are already waiting: take them without
  // waiting, and handle an expiry that has come due meanwhile. A socket that
  // the last read emptied is asked again only after a pause for datagrams to
  // gather, or by the wait, which sees at once what has arrived since.
  if (ngtcp2_conn_get_expiry(conn_) <= quic_now()) {
    if (Failure failure = handle_expiry()) co_return failure;
  }
  int received = 0;
  if (!socket_drained_) {
    if (Failure failure = receive_waiting(received)) co_return failure;
    if (received > 0) co_return std::nullopt;
  }

  auto wake_at = to_steady_time(ngtcp2_conn_get_expiry(conn_));
  if (handshake_completed_) wake_at = std::min(wake_at, last_received_ + idle_timeout_);
  if (deadline) wake_at = std::min(wake_at, *deadline);
  if (const auto gathered = gather_until(); gathered && *gathered < wake_at) {
    std::this_thread::sleep_until(*gathered);
    socket_drained_ = false;
  } else if (co_await wait_readable(wake_at)) {
    socket_drained_ = false;
  }
  if (!socket_drained_) {
    if (Failure failure = receive_waiting(received)) co_return failure;
  }
  if (ngtcp2_conn_get_expiry(conn_) <= quic_now()) {
    if (Failure failure = handle_expiry()) co_return failure;
  }
  co_return std::nullopt;
}

// In a flood, datagrams come faster than a wake is worth: when the last ones
// came less than kGatherTime ago, the next ones gather for the rest of that time
// and are then taken in one read, instead of a wait, a wake and a read for each
// one or two. A feed that has gone quiet finds nothing and then waits as usual.
// The pause is a sleep of the feed thread, which runs nothing else: one system
// call, where a timer's wait costs three (arming the timerfd, the epoll wait,
// arming it again), which tripled the system calls per message of a flood. A
// quit waits for it at most kGatherTime.
std::optional<std::chrono::steady_clock::time_point> QuicConnection::Impl::gather_until() const {
  if (!handshake_completed_) return std::nullopt;
  const auto until = last_received_ + kGatherTime;
  if (until <= std::chrono::steady_clock::now()) return std::nullopt;
  return until;
}

// One operation that ends with the first of the two; the other is cancelled.
asio::awaitable<bool> QuicConnection::Impl::wait_readable(
    std::chrono::steady_clock::time_point wake_at) {
  timer_.expires_at(wake_at);
  auto [order, socket_error, timer_error] =
      co_await asio::experimental::make_parallel_group(
          socket_.async_wait(udp::socket::wait_read, asio::deferred),
          timer_.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)order;
  (void)timer_error;
  // Both may have ended in the same turn: the socket's readiness is not lost.
  co_return socket_error != asio::error::operation_aborted;
}

asio::awaitable<QuicConnection::Failure> QuicConnection::Impl::step_until(
    std::chrono::steady_clock::time_point deadline, std::string_view waiting_for) {
  Failure failure = co_await step(deadline);
  if (failure) co_return failure;
  if (std::chrono::steady_clock::now() >= deadline) {
    co_return fail("timed out waiting for " + std::string(waiting_for));
  }
  co_return std::nullopt;
}

std::chrono::steady_clock::time_point QuicConnection::Impl::wait_deadline() const {
  return std::chrono::steady_clock::now() + idle_timeout_;
}

// The handshake has its own limit in ngtcp2; after it, a server that sends
// nothing for the idle timeout, not even the ACK of our PING, is gone.
QuicConnection::Impl::Failure QuicConnection::Impl::check_silence() {
  if (handshake_completed_ && std::chrono::steady_clock::now() >= last_received_ + idle_timeout_) {
    return fail("connection timed out");
  }
  return std::nullopt;
}

QuicConnection::Impl::Failure QuicConnection::Impl::flush() {
  const ngtcp2_tstamp timestamp = quic_now();
  bool stream_blocked = false;
  while (true) {
    Outgoing* pending = stream_blocked ? nullptr : first_unsent();
    ngtcp2_vec data{};
    if (pending != nullptr) {
      data.base = reinterpret_cast<std::uint8_t*>(pending->bytes.data()) + pending->sent;
      data.len = pending->bytes.size() - pending->sent;
    }
    ngtcp2_ssize taken = -1;
    ngtcp2_pkt_info info{};
    const ngtcp2_ssize size = ngtcp2_conn_writev_stream(
        conn_, &path_, &info, datagram_.data(), datagram_.size(), &taken,
        NGTCP2_WRITE_STREAM_FLAG_NONE, pending != nullptr ? pending->stream : -1,
        pending != nullptr ? &data : nullptr, pending != nullptr ? 1 : 0, timestamp);
    if (size == NGTCP2_ERR_STREAM_DATA_BLOCKED || size == NGTCP2_ERR_STREAM_SHUT_WR) {
      // The stream takes no more for now; what else ngtcp2 has to send still goes.
      stream_blocked = true;
      continue;
    }
    if (size < 0) {
      send_close(library_error(static_cast<int>(size)));
      return fail(std::string("QUIC write: ") + ngtcp2_strerror(static_cast<int>(size)));
    }
    if (pending != nullptr && taken > 0) pending->sent += static_cast<std::size_t>(taken);
    if (size == 0) break;
    if (Failure failure = send_datagram(static_cast<std::size_t>(size))) return failure;
  }
  ngtcp2_conn_update_pkt_tx_time(conn_, timestamp);
  return std::nullopt;
}

void QuicConnection::Impl::send_credit_when_due() {
  const std::uint64_t credit = streams_.take_batch_credit();
  if (credit == 0) return;
  give_credit(credit);
  (void)flush();
}

// Writes go out in the order they were made.
QuicConnection::Impl::Outgoing* QuicConnection::Impl::first_unsent() {
  for (Outgoing& outgoing : outgoing_) {
    if (outgoing.sent < outgoing.bytes.size()) return &outgoing;
  }
  return nullptr;
}

// A datagram the kernel cannot take now is lost like any other; QUIC resends.
QuicConnection::Impl::Failure QuicConnection::Impl::send_datagram(std::size_t size) {
  boost::system::error_code ec;
  socket_.send(asio::buffer(datagram_.data(), size), 0, ec);
  if (ec == asio::error::connection_refused) {
    // An ICMP "port unreachable" from the server's host, reported on this send.
    return fail("connection refused");
  }
  if (ec && ec != asio::error::would_block && ec != asio::error::no_buffer_space) {
    return fail("UDP send: " + ec.message());
  }
  return std::nullopt;
}

QuicConnection::Impl::Failure QuicConnection::Impl::receive_waiting(int& received) {
  received = 0;
  while (received < kDatagramsPerStep) {
    Failure failure;
    const int batch = receive_batch(failure);
    if (failure) return failure;
    received += batch;
    // Streams the server closed after we released them.
    send_credit_when_due();
    // A short batch emptied the socket: asking again would only hear so.
    socket_drained_ = batch < static_cast<int>(kReceiveBatch);
    if (socket_drained_) break;
  }
  return std::nullopt;
}

// The socket is connected: every datagram comes from the server, on path_.
int QuicConnection::Impl::receive_batch(Failure& failure) {
  std::array<iovec, kReceiveBatch> buffers{};
  std::array<mmsghdr, kReceiveBatch> messages{};
  for (std::size_t i = 0; i < kReceiveBatch; ++i) {
    buffers[i] = iovec{received_.data() + i * kLargestDatagram, kLargestDatagram};
    messages[i].msg_hdr.msg_iov = &buffers[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int count =
      ::recvmmsg(socket_.native_handle(), messages.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
  if (count < 0) {
    if (errno == ECONNREFUSED) failure = fail("connection refused");
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    const mmsghdr& message = messages[static_cast<std::size_t>(i)];
    // A datagram larger than we allowed the server to send is cut: drop it.
    if ((message.msg_hdr.msg_flags & MSG_TRUNC) != 0) continue;
    failure = receive({received_.data() + static_cast<std::size_t>(i) * kLargestDatagram,
                       static_cast<std::size_t>(message.msg_len)});
    if (failure) return i + 1;
  }
  return count;
}

QuicConnection::Impl::Failure QuicConnection::Impl::receive(
    std::span<const std::uint8_t> datagram) {
  ngtcp2_pkt_info info{};
  const int rc =
      ngtcp2_conn_read_pkt(conn_, &path_, &info, datagram.data(), datagram.size(), quic_now());
  if (rc == 0) {
    last_received_ = std::chrono::steady_clock::now();
    return std::nullopt;
  }
  if (rc == NGTCP2_ERR_DRAINING) return fail(peer_close_text());
  if (rc == NGTCP2_ERR_CRYPTO) {
    // Tell the server which TLS alert ended it, as a TLS client would.
    ngtcp2_ccerr error;
    ngtcp2_ccerr_default(&error);
    ngtcp2_ccerr_set_tls_alert(&error, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
    send_close(error);
    return fail(tls_->handshake_failure());
  }
  send_close(library_error(rc));
  return fail(std::string("QUIC: ") + ngtcp2_strerror(rc));
}

QuicConnection::Impl::Failure QuicConnection::Impl::handle_expiry() {
  const int rc = ngtcp2_conn_handle_expiry(conn_, quic_now());
  if (rc == NGTCP2_ERR_IDLE_CLOSE) return fail("connection timed out");
  if (rc == NGTCP2_ERR_HANDSHAKE_TIMEOUT) return fail("QUIC handshake timed out");
  if (rc != 0) return fail(std::string("QUIC: ") + ngtcp2_strerror(rc));
  if (failure_) return QuicFailure{*failure_};
  return std::nullopt;
}

QuicFailure QuicConnection::Impl::fail(std::string text) {
  if (!failure_) failure_ = std::move(text);
  return QuicFailure{*failure_};
}

void QuicConnection::Impl::send_close(const ngtcp2_ccerr& error) {
  ngtcp2_pkt_info info{};
  const ngtcp2_ssize size = ngtcp2_conn_write_connection_close(
      conn_, &path_, &info, datagram_.data(), datagram_.size(), &error, quic_now());
  if (size <= 0) return;
  boost::system::error_code ignored;
  socket_.send(asio::buffer(datagram_.data(), static_cast<std::size_t>(size)), 0, ignored);
}

std::string QuicConnection::Impl::peer_close_text() {
  const ngtcp2_ccerr* error = ngtcp2_conn_get_ccerr(conn_);
  std::string text = "connection closed by the server";
  if (error->type == NGTCP2_CCERR_TYPE_APPLICATION) {
    text += ": application error " + std::to_string(error->error_code);
  } else if (error->type == NGTCP2_CCERR_TYPE_IDLE_CLOSE) {
    text = "connection timed out";
  } else if (error->type == NGTCP2_CCERR_TYPE_TRANSPORT) {
    text += ": transport error " + std::to_string(error->error_code);
  }
  if (error->reasonlen > 0) {
    text +=
        " (" + std::string(reinterpret_cast<const char*>(error->reason), error->reasonlen) + ")";
  }
  return text;
}

}  // namespace tapewatch
