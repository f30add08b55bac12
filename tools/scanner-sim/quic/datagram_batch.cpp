#include "scanner-sim/quic/datagram_batch.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>

namespace tapewatch::sim {

namespace {

// How long a full socket buffer may hold the server's thread up, as a blocking
// send would, before the rest of the batch counts as lost.
constexpr int kWritableWaitMs = 100;

bool wait_writable(int socket) {
  pollfd entry{socket, POLLOUT, 0};
  return ::poll(&entry, 1, kWritableWaitMs) > 0;
}

}  // namespace

DatagramBatch::DatagramBatch(std::size_t capacity, std::size_t max_datagram)
    : max_datagram_(max_datagram),
      buffer_(capacity * max_datagram),
      destinations_(capacity),
      parts_(capacity),
      headers_(capacity) {}

std::span<std::uint8_t> DatagramBatch::slot() {
  return {buffer_.data() + count_ * max_datagram_, max_datagram_};
}

void DatagramBatch::commit(std::size_t length, const ngtcp2_addr& remote) {
  const std::size_t index = count_++;
  const auto address_length =
      std::min(static_cast<std::size_t>(remote.addrlen), sizeof(sockaddr_storage));
  std::memcpy(&destinations_[index], remote.addr, address_length);
  parts_[index] = {buffer_.data() + index * max_datagram_, length};
  headers_[index] = {};
  headers_[index].msg_hdr.msg_name = &destinations_[index];
  headers_[index].msg_hdr.msg_namelen = static_cast<socklen_t>(address_length);
  headers_[index].msg_hdr.msg_iov = &parts_[index];
  headers_[index].msg_hdr.msg_iovlen = 1;
}

std::size_t DatagramBatch::send(int socket) {
  std::size_t next = 0;
  std::size_t taken = 0;
  while (next < count_) {
    const int sent =
        ::sendmmsg(socket, headers_.data() + next, static_cast<unsigned>(count_ - next), 0);
    if (sent > 0) {
      next += static_cast<std::size_t>(sent);
      taken += static_cast<std::size_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait_writable(socket)) continue;
      break;  // still full: the rest is lost
    }
    ++next;  // lost, e.g. an ICMP error reported for an earlier send; the rest may go
  }
  count_ = 0;
  return taken;
}

}  // namespace tapewatch::sim
