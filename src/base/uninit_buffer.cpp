// Storage of large buffers.
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#include "base/uninit_buffer.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qv::base::detail {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

// Freed large blocks are kept for the next request of the same size. A fresh block costs the kernel
// clearing every page on first touch, which for a canvas-sized buffer takes longer than rasterising
// into it, and the same sizes come back again and again (every redraw of a mask or shape over the
// same area). A few blocks within a byte budget are kept; the oldest go first.
constexpr std::size_t kKeptBlocks = 4;
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

class KeptBlocks {
 public:
  KeptBlocks() { blocks_.reserve(kKeptBlocks); }

  void* take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
      if (it->bytes != bytes) continue;
      void* p = it->p;
      total_ -= bytes;
      blocks_.erase(std::next(it).base());
      return p;
    }
    return nullptr;
  }

  void release() noexcept {
    std::lock_guard lock(mutex_);
    while (!blocks_.empty()) evict_oldest();
  }

  void give(void* p, std::size_t bytes) noexcept {
    std::lock_guard lock(mutex_);
    if (blocks_.size() == kKeptBlocks) evict_oldest();
    blocks_.push_back({p, bytes});  // never reallocates: the capacity is reserved
    total_ += bytes;
    while (total_ > kKeptBytes) evict_oldest();
  }

 private:
  void evict_oldest() noexcept {
    total_ -= blocks_.front().bytes;
    std::free(blocks_.front().p);
    blocks_.erase(blocks_.begin());
  }

  struct Block {
    void* p;
    std::size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Block> blocks_;
  std::size_t total_ = 0;
};

// Never destroyed: buffers may be freed by other static objects' destructors at exit.
KeptBlocks& kept() {
  static KeptBlocks* k = new KeptBlocks;
  return *k;
}

std::size_t rounded_size(std::size_t bytes) noexcept {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
}  // namespace

void* allocate_buffer(std::size_t bytes) {
  if (bytes < kLargeBlock) return ::operator new(bytes);
  const std::size_t rounded = rounded_size(bytes);
  if (rounded < bytes) throw std::bad_alloc();
  if (void* p = kept().take(rounded)) return p;
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, rounded) != 0) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without huge pages the buffer still works
#endif
  return p;
}

void free_buffer(void* p, std::size_t bytes) noexcept {
  if (bytes < kLargeBlock) {
    ::operator delete(p);
    return;
  }
  const std::size_t rounded = rounded_size(bytes);
  if (rounded > kKeptBytes) {
    std::free(p);
    return;
  }
  kept().give(p, rounded);
}

void release_kept_buffers() noexcept {
  kept().release();
}

}  // namespace qv::base::detail
