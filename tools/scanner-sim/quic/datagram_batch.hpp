#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <ngtcp2/ngtcp2.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace tapewatch::sim {

// The datagrams a connection writes in one go, back to back in one buffer, each
// with its destination, so that one system call sends them all rather than one
// call each.
class DatagramBatch {
 public:
  DatagramBatch(std::size_t capacity, std::size_t max_datagram);

  // Room for the next datagram; only while not full().
  std::span<std::uint8_t> slot();
  // The datagram just written into slot(), `length` bytes for `remote`.
  void commit(std::size_t length, const ngtcp2_addr& remote);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == headers_.size(); }

  // Sends every datagram on `socket`, in order, and empties the batch. A
  // datagram the socket refuses counts as lost: QUIC sends its frames again.
  // Returns how many the socket took.
  std::size_t send(int socket);

 private:
  std::size_t max_datagram_;
  std::vector<std::uint8_t> buffer_;
  std::vector<sockaddr_storage> destinations_;
  std::vector<iovec> parts_;
  std::vector<mmsghdr> headers_;
  std::size_t count_ = 0;
};

}  // namespace tapewatch::sim
