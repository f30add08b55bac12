/*
 * Gives ids in order of first appearance, so an id is also its text's position in the deque. The
 * index and the byte count change together with the texts.
 */
#include "state/sector_names.hpp"

namespace tapewatch {

SectorNames::SectorNames(const SectorNames& other) : names_(other.names_), bytes_(other.bytes_) {
  index();
}

SectorNames& SectorNames::operator=(const SectorNames& other) {
  if (this != &other) {
    names_ = other.names_;
    bytes_ = other.bytes_;
    index();
  }
  return *this;
}

// The views of a copy must be of its own names.
void SectorNames::index() {
  ids_.clear();
  ids_.reserve(names_.size());
  for (std::size_t id = 0; id < names_.size(); ++id)
    ids_.emplace(names_[id], static_cast<std::uint32_t>(id));
}

std::uint32_t SectorNames::id_of(std::string_view name) {
  const auto found = ids_.find(name);
  if (found != ids_.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(names_.size());
  names_.emplace_back(name);
  // The key views the stored string, not the argument, whose bytes may not outlive the call.
  ids_.emplace(names_.back(), id);
  bytes_ += name.size();
  return id;
}

void SectorNames::clear() {
  // The index goes first, since its keys view the names.
  ids_.clear();
  names_.clear();
  bytes_ = 0;
}

}  // namespace tapewatch
