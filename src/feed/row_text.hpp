#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tapewatch {

// A row's text field (a name, a sector). Up to 31 bytes, which most are, it
// is kept inside the row: a snapshot of ten thousand rows then costs no
// allocation per name, and the state copies the bytes out on apply anyway.
// Longer texts are kept whole on the heap. Reads as a std::string_view.
class RowText {
 public:
  static constexpr std::size_t kInlineBytes = 31;

  RowText() noexcept { set_inline_size(0); }
  RowText(std::string_view text) { init(text); }                  // NOLINT: converts like a string
  RowText(const char* text) : RowText(std::string_view(text)) {}  // NOLINT
  RowText(const std::string& text) : RowText(std::string_view(text)) {}  // NOLINT
  RowText(const RowText& other) { init(other.view()); }
  RowText(RowText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_inline_size(0);
  }
  RowText& operator=(const RowText& other) {
    if (this != &other) {
      RowText copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  RowText& operator=(RowText&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.set_inline_size(0);
    }
    return *this;
  }
  ~RowText() { release(); }

  std::string_view view() const noexcept {
    if (on_heap()) return {heap_data(), heap_size()};
    return {reinterpret_cast<const char*>(bytes_), bytes_[kTag]};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a string
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  std::string str() const { return std::string(view()); }

  friend bool operator==(const RowText& a, const RowText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const RowText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const RowText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const RowText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const RowText& a, const RowText& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  // bytes_[kTag] is the inline size, 0 to 31, or kOnHeap; on the heap the
  // first eight bytes hold the pointer and the next eight the size.
  static constexpr std::size_t kTag = kInlineBytes;
  static constexpr std::uint8_t kOnHeap = 0x80;

  bool on_heap() const noexcept { return bytes_[kTag] == kOnHeap; }
  void set_inline_size(std::size_t size) noexcept {
    bytes_[kTag] = static_cast<std::uint8_t>(size);
  }
  const char* heap_data() const noexcept {
    const char* data = nullptr;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  std::size_t heap_size() const noexcept {
    std::size_t size = 0;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  void init(std::string_view text) {
    if (text.size() <= kInlineBytes) {
      if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
      set_inline_size(text.size());
    } else {
      init_on_heap(text);
    }
  }
  void init_on_heap(std::string_view text);
  void release() noexcept {
    if (on_heap()) release_heap();
  }
  void release_heap() noexcept;

  alignas(char*) std::uint8_t bytes_[kTag + 1];
};

static_assert(sizeof(RowText) == 32);

}  // namespace tapewatch
