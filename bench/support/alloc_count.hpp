// Counts each thread's heap allocations, for the benchmarks that show a pass makes none. It replaces the
// program's global `new` and `delete`, so exactly one source file of a benchmark program includes it.
// Per thread, so that pooled work does not contend on one counter.
//
// With QV_ALLOC_TRACE set to a file name, each counted allocation while `t_trace` is on writes its call
// stack there, one line of "object+offset" frames, for scripts/alloc-stacks.py to name and count.
#pragma once

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace qv::bench {
inline thread_local uint64_t t_allocs = 0;
// On while the measured frames run; the tracer turns it off around its own work.
inline thread_local bool t_trace = false;

[[gnu::noinline]] inline void trace_allocation(std::size_t n) {
  static const int fd = [] {
    const char* path = std::getenv("QV_ALLOC_TRACE");
    return path ? ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
  }();
  if (fd < 0) return;
  t_trace = false;
  void* frames[28];
  const int depth = ::backtrace(frames, 28);
  char line[8192];
  int len = std::snprintf(line, sizeof line, "%zu", n);
  for (int i = 2; i < depth && len < static_cast<int>(sizeof line) - 300; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) && info.dli_fname)
      len += std::snprintf(
          line + len, sizeof line - len, " %s+%#lx", info.dli_fname,
          static_cast<unsigned long>(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_fbase) - 1));
  }
  line[len++] = '\n';
  (void)!::write(fd, line, len);
  t_trace = true;
}
}  // namespace qv::bench

// The address sanitizer owns the global `new` and `delete`, their array forms too (whose defaults would
// reach a replaced `delete` with memory the sanitizer's `new[]` gave): nothing is counted there.
#if defined(__SANITIZE_ADDRESS__)
#define QV_ALLOC_COUNTING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ALLOC_COUNTING 0
#endif
#endif
#ifndef QV_ALLOC_COUNTING
#define QV_ALLOC_COUNTING 1

// Not inlined: gcc would otherwise see memory from `new` reach free() and report a mismatch.
[[gnu::noinline]] void* operator new(std::size_t n) {
  ++qv::bench::t_allocs;
  if (qv::bench::t_trace) qv::bench::trace_allocation(n);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
