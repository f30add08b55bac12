/*
 * Allocates and frees the heap copy that RowText uses for texts over 31 bytes.
 */
#include "feed/row_text.hpp"

namespace tapewatch {

void RowText::init_on_heap(std::string_view text) {
  char* data = new char[text.size()];
  std::memcpy(data, text.data(), text.size());
  const std::size_t size = text.size();
  std::memcpy(bytes_, &data, sizeof data);
  std::memcpy(bytes_ + sizeof data, &size, sizeof size);
  bytes_[kTag] = kOnHeap;
}

void RowText::release_heap() noexcept {
  delete[] heap_data();
  // Clears the tag so that the freed pointer is not deleted again.
  set_inline_size(0);
}

}  // namespace tapewatch
