// Storage for large buffers that their users fill in full: no zeroing first, huge-page backing, and a
// few freed blocks kept for the next request of the same size.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace qv::base {

namespace detail {
// Large blocks are aligned to and advised for huge pages where the system has them: a fresh
// 64 MiB coverage buffer otherwise costs more in page faults than its rasterisation.
void* allocate_buffer(std::size_t bytes);
void free_buffer(void* p, std::size_t bytes) noexcept;
// Frees the blocks kept for reuse (base::return_free_memory calls it).
void release_kept_buffers() noexcept;
}  // namespace detail

// Allocator that leaves new values uninitialised: coverage buffers, composite planes and developed
// images are written in full by their makers, and zeroing tens of megabytes first (on one thread)
// would cost as much as the fill.
template <typename T>
struct UninitAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(detail::allocate_buffer(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { detail::free_buffer(p, n * sizeof(T)); }
  friend bool operator==(const UninitAllocator&, const UninitAllocator&) { return true; }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
};

template <typename T>
using UninitVector = std::vector<T, UninitAllocator<T>>;

}  // namespace qv::base
