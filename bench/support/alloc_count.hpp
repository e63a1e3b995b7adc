// Counts each thread's heap allocations, for the benchmarks that show a pass makes none. It replaces the
// program's global `new` and `delete`, so exactly one source file of a benchmark program includes it.
// Per thread, so that pooled work does not contend on one counter.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace qv::bench {
inline thread_local uint64_t t_allocs = 0;
}  // namespace qv::bench

// Not inlined: gcc would otherwise see memory from `new` reach free() and report a mismatch.
[[gnu::noinline]] void* operator new(std::size_t n) {
  ++qv::bench::t_allocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
