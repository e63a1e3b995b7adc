// Storage of large coverage buffers.
#include <cstdlib>
#include <new>

#include "vector/coverage.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qv::vector::detail {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
}  // namespace

// Blocks under 4 MiB come from operator new, larger ones from posix_memalign, so free_buffer must
// get the same byte count to pick the matching release.
void* allocate_buffer(std::size_t bytes) {
  if (bytes < kLargeBlock) return ::operator new(bytes);
  // Rounds up to whole 2 MiB pages: 5 MiB becomes 6.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // Near the top of size_t the addition wraps, leaving a size smaller than asked.
  if (rounded < bytes) throw std::bad_alloc();
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, rounded) != 0) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without huge pages the buffer still works
#endif
  return p;
}

void free_buffer(void* p, std::size_t bytes) noexcept {
  if (bytes < kLargeBlock)
    ::operator delete(p);
  else
    std::free(p);
}

}  // namespace qv::vector::detail
