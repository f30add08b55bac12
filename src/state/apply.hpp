#pragma once

#include <string_view>

#include "feed/decoder.hpp"
#include "feed/message.hpp"
#include "state/app.hpp"

namespace tapewatch {

// The one door through which feed data enters the shared state. Decodes the text
// without the lock; a text that does not decode, and a ping, leave no trace and
// never take the lock. Otherwise the whole message is applied under one holding
// of the mutex, so a frame never sees half a snapshot.
// A feed connection passes its own decoder; without one, the calling thread's is used.
void apply_ws_message(SharedApp& shared, std::string_view text);
void apply_ws_message(SharedApp& shared, FeedDecoder& decoder, std::string_view text);

// Applies an already decoded message to `app`, whose mutex the caller holds.
// Rows are moved into the state, not copied.
void apply_message(App& app, WsMessage&& message);

}  // namespace tapewatch
