/*
 * Upper-cases texts and looks for a search text in a row's symbol or name. Pure ASCII takes a
 * byte-by-byte path, and a text with any other byte goes through ICU and its shared case map.
 * Matching tries the symbol first, so a name is converted only when the symbol did not match.
 */
#include "state/search.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tapewatch {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative and pass as ASCII.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80U; });
}

// Opened on first use and shared by later calls. If opening throws, the static stays uninitialized
// and the next call tries again.
const UCaseMap* root_case_map() {
  struct Closer {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
  };
  static const std::unique_ptr<UCaseMap, Closer> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, Closer> opened(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return opened;
  }();
  return map.get();
}

void icu_upper_into(std::string_view text, std::string& out) {
  // Upper-casing rarely grows a text by much; retry once with the exact size.
  out.resize(text.size() + text.size() / 2 + 8);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToUpper(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                             text.data(), static_cast<int32_t>(text.size()), &status);
    // On overflow ICU returns the length it needs, so the second attempt has room. A 10-byte text
    // starts with 10 + 5 + 8 = 23 bytes.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(length));
    return;
  }
  // ICU refused the text (it never should for UTF-8 of a sane size): keep it as is.
  out.assign(text);
}

}  // namespace

// `text` must not view `out`, which is resized before the text is read.
void to_upper_into(std::string_view text, std::string& out) {
  if (is_ascii(text)) {
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    return;
  }
  icu_upper_into(text, out);
}

std::string to_upper(std::string_view text) {
  std::string out;
  to_upper_into(text, out);
  return out;
}

bool matches_search(std::string_view sym, std::optional<std::string_view> name,
                    std::string_view upper_search, std::string& scratch) {
  if (upper_search.empty()) return true;
  if (sym.find(upper_search) != std::string_view::npos) return true;
  // A row without a name can match by its symbol only.
  if (!name) return false;
  to_upper_into(*name, scratch);
  return scratch.find(upper_search) != std::string::npos;
}

}  // namespace tapewatch
