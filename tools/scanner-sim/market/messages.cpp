/*
 * Turns market rows into the feed's JSON texts. The snapshot, update and after-hours lists share
 * one helper that appends each row straight to the output string, while the ping and the marker
 * are built as message objects and then encoded.
 */
#include "scanner-sim/market/messages.hpp"

#include <utility>

#include "feed/encode.hpp"

namespace tapewatch::sim {

namespace {

// A typical row takes about 300 bytes of JSON.
constexpr std::size_t kBytesPerRow = 320;

// pick maps a position in the message to a row index: the same number for whole lists, an entry of
// the caller's indexes for updates. A repeated index therefore writes its row again, with the same
// current values.
template <typename Rows, typename Pick>
std::string list_text(std::string_view type, std::size_t count, const Rows& rows, Pick pick) {
  std::string out;
  out.reserve(40 + count * kBytesPerRow);
  append_list_message(out, type, count, [&rows, &pick](std::string& text, std::size_t i) {
    append_row_json(text, rows[pick(i)]);
  });
  return out;
}

}  // namespace

std::string snapshot_text(const Market& market) {
  const auto& rows = market.rows();
  return list_text("snapshot", rows.size(), rows, [](std::size_t i) { return i; });
}

std::string update_text(const Market& market, std::span<const std::size_t> indexes) {
  return list_text("update", indexes.size(), market.rows(),
                   [indexes](std::size_t i) { return indexes[i]; });
}

std::string afterhours_text(const Market& market) {
  const auto& rows = market.after_hours();
  return list_text("afterhours", rows.size(), rows, [](std::size_t i) { return i; });
}

std::string ping_text() { return encode_ws_message(Ping{}); }

std::uint32_t marker_stamp(std::chrono::system_clock::time_point when) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  // The stamp wraps every 1,000 seconds: 1,234,567,890 ms gives 567,890.
  return static_cast<std::uint32_t>(ms % kMarkerStampModulus);
}

std::string marker_text(std::chrono::system_clock::time_point built) {
  SymbolRow marker;
  marker.sym = std::string(kMarkerSymbol);
  marker.name = "Latency marker";
  marker.last = 1.0;  // a priced row, so that the views show it
  marker.chg = 0.0;
  marker.hod = 1.0;
  marker.hodc = marker_stamp(built);
  return encode_ws_message(Update{{std::move(marker)}});
}

}  // namespace tapewatch::sim
