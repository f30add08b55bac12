/*
 * Turns a feed text into a change of the App: decoding comes first, without the lock, and then the
 * message is moved in under it. A snapshot replaces the whole symbol table, an update only the
 * rows it names, and an after-hours message its whole list.
 */
#include "state/apply.hpp"

#include <mutex>
#include <utility>

namespace tapewatch {

namespace {

void apply_decoded(SharedApp& shared, DecodeResult&& decoded) {
  auto* message = std::get_if<WsMessage>(&decoded);
  if (message == nullptr || std::holds_alternative<Ping>(*message)) return;
  const std::lock_guard lock(shared.mutex);
  apply_message(shared.app, std::move(*message));
}

// Whole-row replacement: a later row for the same symbol wins, fields never merge.
void store_rows(App& app, std::vector<SymbolRow>&& rows) {
  for (SymbolRow& row : rows) app.symbols.insert_or_assign(std::move(row));
}

}  // namespace

void apply_message(App& app, WsMessage&& message) {
  if (std::holds_alternative<Ping>(message)) return;
  // Counted even when the message carries no rows, since an empty snapshot or list can still
  // change what a frame shows.
  ++app.changes;
  if (auto* snapshot = std::get_if<Snapshot>(&message)) {
    ++app.snapshots;
    app.symbols.clear();  // keeps its room for the next snapshot
    app.symbols.reserve(snapshot->symbols.size());
    store_rows(app, std::move(snapshot->symbols));
  } else if (auto* update = std::get_if<Update>(&message)) {
    store_rows(app, std::move(update->symbols));
  } else if (auto* gainers = std::get_if<AfterHoursGainers>(&message)) {
    // An empty list counts too, which tells it from none received yet.
    ++app.after_hours_lists;
    app.ah_rows = std::move(gainers->symbols);
  }
}

void apply_ws_message(SharedApp& shared, std::string_view text) {
  apply_decoded(shared, decode_ws_message(text));
}

void apply_ws_message(SharedApp& shared, FeedDecoder& decoder, std::string_view text) {
  apply_decoded(shared, decoder.decode(text));
}

}  // namespace tapewatch
