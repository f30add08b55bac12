#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "state/symbol_hash.hpp"

namespace tapewatch {

// Sector texts under small ids: rows hold an id, each text is held once (the
// index's keys view the names), and frames group by number instead of hashing texts.
class SectorNames {
 public:
  SectorNames() = default;
  SectorNames(const SectorNames& other);
  SectorNames& operator=(const SectorNames& other);
  SectorNames(SectorNames&&) = default;
  SectorNames& operator=(SectorNames&&) = default;

  std::uint32_t id_of(std::string_view name);  // adds a name not seen before
  std::string_view name(std::uint32_t id) const { return names_[id]; }
  std::size_t size() const { return names_.size(); }
  std::size_t bytes() const { return bytes_; }  // of all the texts held
  void clear();

 private:
  void index();

  // Keyed, as the symbol index is: sector texts come from the server too.
  struct Hash {
    std::size_t operator()(std::string_view text) const { return symbol_hash(text); }
  };
  // A deque never moves the names it holds, so the views stay valid as it grows
  // and when it is moved.
  std::deque<std::string> names_;  // by id
  std::unordered_map<std::string_view, std::uint32_t, Hash> ids_;
  std::size_t bytes_ = 0;
};

}  // namespace tapewatch
