// Any text either fails to decode or decodes to a message that, written back as
// JSON, decodes to the very same message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "feed/encode.hpp"
#include "feed/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tapewatch::DecodeResult first = tapewatch::decode_ws_message(text);
  const auto* message = std::get_if<tapewatch::WsMessage>(&first);
  if (message == nullptr) return 0;

  const std::string encoded = tapewatch::encode_ws_message(*message);
  const tapewatch::DecodeResult second = tapewatch::decode_ws_message(encoded);
  const auto* again = std::get_if<tapewatch::WsMessage>(&second);
  if (again == nullptr || !(*again == *message)) {
    std::fprintf(stderr, "round trip changed the message:\n%s\n", encoded.c_str());
    std::abort();
  }
  return 0;
}
