#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace tapewatch::test {

// Puts a text at the very end of a readable page, with a page after it that no
// one may read: a read past its last byte ends the process with SIGSEGV, in our
// code and in a library's alike (which the sanitizers do not see into).
class GuardedText {
 public:
  explicit GuardedText(std::size_t capacity) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    size_ = (capacity / page + 2) * page;
    void* mapped =
        ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("cannot map a guarded buffer");
    base_ = static_cast<char*>(mapped);
    guard_ = base_ + size_ - page;
    if (::mprotect(guard_, page, PROT_NONE) != 0) throw std::runtime_error("cannot guard a page");
    capacity_ = size_ - page;
  }
  ~GuardedText() { ::munmap(base_, size_); }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  std::size_t capacity() const { return capacity_; }

  // A copy of `text` that ends where the guard page starts; valid until the next call.
  std::string_view place(std::string_view text) {
    if (text.size() > capacity_) throw std::length_error("text longer than the guarded buffer");
    char* start = guard_ - text.size();
    std::copy(text.begin(), text.end(), start);
    return {start, text.size()};
  }

 private:
  char* base_ = nullptr;
  char* guard_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tapewatch::test
