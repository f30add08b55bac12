#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tapewatch {

// The symbol and the name of every row, back to back in one buffer: no string
// object and no allocation per row. A row whose name grows moves both its texts to
// the end; the bytes it leaves behind are reclaimed by packing the buffer afresh
// once they outweigh the texts in use. Texts are shorter than 4 GiB, as every feed
// message is.
class RowTexts {
 public:
  std::size_t size() const { return start_.size(); }
  std::string_view sym(std::size_t row) const {
    return {bytes_.data() + start_[row], sym_length_[row]};
  }
  std::optional<std::string_view> name(std::size_t row) const {
    if (name_length_[row] == kNoName) return std::nullopt;
    return std::string_view(bytes_.data() + start_[row] + sym_length_[row], name_length_[row]);
  }

  // Adds a row after the last.
  void append(std::string_view sym, std::optional<std::string_view> name);
  // Replaces a row's name; its symbol stays.
  void set_name(std::size_t row, std::optional<std::string_view> name);
  void clear();  // keeps the room, for the next snapshot
  void reserve(std::size_t rows);

  std::size_t held_bytes() const { return bytes_.size(); }  // in use or left behind
  std::size_t used_bytes() const { return used_; }

 private:
  static constexpr std::uint32_t kNoName = UINT32_MAX;

  void pack();

  std::vector<char> bytes_;
  std::vector<std::uint64_t> start_;  // where a row's symbol begins; its name follows
  std::vector<std::uint32_t> sym_length_;
  std::vector<std::uint32_t> name_length_;  // kNoName for a row without a name
  std::size_t used_ = 0;                    // bytes of the texts rows hold now
};

}  // namespace tapewatch
