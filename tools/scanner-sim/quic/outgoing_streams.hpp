#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tapewatch::sim {

// What a server connection sends, one stream by id: the reply on the request
// stream and one stream per message. Older streams go out first. Data handed to
// ngtcp2 is not copied: it stays here until the stream closes. Streams sent and
// awaiting their acknowledgement outnumber those still to send by far, so the
// latter are also kept apart, and sending never walks the former.
class OutgoingStreams {
 public:
  struct Stream {
    std::string data;
    std::size_t offset = 0;  // bytes handed to ngtcp2
    std::uint64_t acked = 0;
    bool fin = true;
    bool fin_sent = false;
    bool blocked = false;    // by flow control, until the next packet arrives
    bool abandoned = false;  // reset or stopped: nothing more to send
    bool reset_when_sent = false;
    bool pending() const { return !abandoned && (offset < data.size() || (fin && !fin_sent)); }
    bool delivered() const { return abandoned || (!pending() && acked >= data.size()); }
  };

  void add(std::int64_t id, Stream stream);
  bool contains(std::int64_t id) const { return streams_.contains(id); }

  // The oldest stream with bytes or a FIN that flow control lets out, and its
  // id; null when there is none. The caller records in it what it sends.
  Stream* next_to_send(std::int64_t& id);
  // The streams that were to stop halfway and whose half is out, now
  // abandoned; their ids, for RESET_STREAM.
  std::vector<std::int64_t> take_half_sent();

  // What ngtcp2 reports, by stream id; unknown ids are ignored.
  void acked(std::int64_t id, std::uint64_t size);
  void stopped(std::int64_t id);  // the client no longer reads it
  void closed(std::int64_t id);   // erased by erase_closed, once ngtcp2 has returned
  void unblock(std::int64_t id);
  // Any packet may have raised the client's flow-control limits.
  void unblock_all();
  void erase_closed();

  // Whether every stream is acknowledged or closed.
  bool all_delivered() const;
  // Streams with something left to hand to ngtcp2.
  std::size_t unsent();

 private:
  // Forgets the streams that no longer have anything to send.
  void prune_unsent();

  std::map<std::int64_t, Stream> streams_;
  // Those of streams_ with something to send, and some sent since, until pruned.
  std::map<std::int64_t, Stream*> unsent_;
  std::vector<std::int64_t> halves_;  // streams to stop halfway, until their half is out
  std::vector<std::int64_t> closed_;
};

}  // namespace tapewatch::sim
