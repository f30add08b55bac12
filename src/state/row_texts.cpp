/*
 * Stores each row's symbol and name as one run of bytes, found by a start and two lengths. A name
 * no longer than the old one is written in place, and a longer one sends the row to the end of the
 * buffer. Each change keeps the count of live bytes current, and its gap to the buffer's size
 * decides when to pack. Growing or packing the buffer can invalidate views handed out earlier.
 */
#include "state/row_texts.hpp"

#include <algorithm>
#include <utility>

namespace tapewatch {

namespace {

// Bytes left behind beyond the texts in use that are never worth a packing walk.
constexpr std::size_t kSpareBytes = std::size_t{1} << 16;

std::uint32_t length_of(std::string_view text) { return static_cast<std::uint32_t>(text.size()); }

}  // namespace

void RowTexts::append(std::string_view sym, std::optional<std::string_view> name) {
  start_.push_back(bytes_.size());
  sym_length_.push_back(length_of(sym));
  // An empty name gets length 0 and so stays distinct from no name.
  name_length_.push_back(name ? length_of(*name) : kNoName);
  bytes_.insert(bytes_.end(), sym.begin(), sym.end());
  if (name) bytes_.insert(bytes_.end(), name->begin(), name->end());
  used_ += sym.size() + (name ? name->size() : 0);
}

void RowTexts::set_name(std::size_t row, std::optional<std::string_view> name) {
  const std::size_t old_size = name_length_[row] == kNoName ? 0 : name_length_[row];
  const std::size_t new_size = name ? name->size() : 0;
  const std::size_t sym_size = sym_length_[row];
  if (new_size > old_size) {
    // Both texts move to the end, so that the name still follows the symbol.
    const std::size_t from = start_[row];
    const std::size_t to = bytes_.size();
    // The source is kept as an index because this resize may reallocate; iterators are taken only
    // afterwards.
    bytes_.resize(to + sym_size + new_size);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), sym_size,
                bytes_.begin() + static_cast<std::ptrdiff_t>(to));
    start_[row] = to;
  }
  // Without a name this copies zero bytes, and the symbol before it stays as it is.
  std::copy_n(name ? name->data() : "", new_size,
              bytes_.begin() + static_cast<std::ptrdiff_t>(start_[row] + sym_size));
  name_length_[row] = name ? length_of(*name) : kNoName;
  used_ = used_ - old_size + new_size;
  // With 100,000 bytes in use, packing waits until more than 165,536 are left behind.
  if (bytes_.size() - used_ > used_ + kSpareBytes) pack();
}

// Copies into a second buffer in row order, reading each old start before replacing it. Row
// numbers do not change.
void RowTexts::pack() {
  std::vector<char> packed;
  packed.reserve(used_);
  for (std::size_t row = 0; row < size(); ++row) {
    const std::size_t length =
        sym_length_[row] + (name_length_[row] == kNoName ? 0 : name_length_[row]);
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(start_[row]);
    start_[row] = packed.size();
    packed.insert(packed.end(), from, from + static_cast<std::ptrdiff_t>(length));
  }
  bytes_ = std::move(packed);
}

void RowTexts::clear() {
  bytes_.clear();
  start_.clear();
  sym_length_.clear();
  name_length_.clear();
  used_ = 0;
}

// Makes room for the per-row entries only; the text buffer still grows as texts arrive.
void RowTexts::reserve(std::size_t rows) {
  start_.reserve(rows);
  sym_length_.reserve(rows);
  name_length_.reserve(rows);
}

}  // namespace tapewatch
