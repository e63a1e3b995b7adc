// Available memory on Linux (MemAvailable of /proc/meminfo) with the physical size as the fallback.
#include "base/memory.hpp"

#include <fmt/format.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/allocator.hpp"
#include "base/messages.hpp"
#include "base/uninit_buffer.hpp"

namespace qv::base {

namespace {

// The "{name}: {N} kB" line of a /proc file, in bytes.
std::optional<uint64_t> proc_kb_field(const char* file, const char* line_format) {
  std::FILE* f = std::fopen(file, "r");
  if (!f) return std::nullopt;
  char line[256];
  std::optional<uint64_t> out;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kb = 0;
    if (std::sscanf(line, line_format, &kb) == 1) {
      out = static_cast<uint64_t>(kb) * 1024u;
      break;
    }
  }
  std::fclose(f);
  return out;
}

std::optional<uint64_t> meminfo_available() {
  return proc_kb_field("/proc/meminfo", "MemAvailable: %llu kB");
}

// The address space this process may still map under its RLIMIT_AS, when it has one: past it every
// allocation fails whatever the machine has free, so an estimate must not count on more.
std::optional<uint64_t> address_space_left() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
  const uint64_t mapped = proc_kb_field("/proc/self/status", "VmSize: %llu kB").value_or(cap);
  return cap > mapped ? cap - mapped : 0;
}

}  // namespace

std::string size_text(uint64_t bytes) {
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mb < 1024.0) return fmt::format("{:.0f} MB", mb);
  return fmt::format("{:.1f} GB", mb / 1024.0);
}

uint64_t free_disk_bytes(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return UINT64_MAX;
  uint64_t out = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(st.f_bavail), static_cast<uint64_t>(st.f_frsize), &out))
    return UINT64_MAX;
  return out;
}

uint64_t available_memory_bytes() {
  uint64_t out = UINT64_MAX;
  if (const auto a = meminfo_available()) {
    out = *a;
  } else {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) out = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
  }
  if (const auto left = address_space_left()) out = std::min(out, *left);
  return out;
}

std::optional<std::string> memory_shortfall(std::string_view what, uint64_t bytes, uint64_t available) {
  if (bytes <= available) return std::nullopt;
  return compose(msg::kNeedsMemory,
                 {{"what", what}, {"size", size_text(bytes)}, {"available", size_text(available)}});
}

void return_free_memory() {
  detail::release_kept_buffers();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void set_up_allocator(int arenas) {
#if defined(__GLIBC__)
  (void)mallopt(M_ARENA_MAX, std::max(arenas, 1));
  (void)mallopt(M_MMAP_THRESHOLD, kAllocatorMapThreshold);
  (void)mallopt(M_TRIM_THRESHOLD, kAllocatorTrimThreshold);
#else
  (void)arenas;
#endif
}

void discard_pages(void* first, size_t bytes) {
#if defined(__linux__)
  const auto a = reinterpret_cast<uintptr_t>(first);
  const uintptr_t page0 = (a + 4095) & ~uintptr_t{4095}, page1 = (a + bytes) & ~uintptr_t{4095};
  if (page1 > page0) (void)madvise(reinterpret_cast<void*>(page0), page1 - page0, MADV_DONTNEED);
#else
  (void)first;
  (void)bytes;
#endif
}

void prefault_memory(void* values, size_t bytes) {
  // Whole-document composites, preview strips and effect maps run to hundreds of MiB. Zero-filling
  // them through 4 KiB page faults on the one allocating thread costs several times the fill itself,
  // so large planes ask for huge pages and have the pool fault them in, 16 MiB per task, before the
  // fill.
  constexpr size_t kHuge = size_t{1} << 21;
  static_assert(kPrefaultBytes == 8 * kHuge);
  const auto first = reinterpret_cast<uintptr_t>(values);
  const auto last = first + bytes;
  const uintptr_t huge0 = (first + kHuge - 1) & ~uintptr_t{kHuge - 1}, huge1 = last & ~uintptr_t{kHuge - 1};
  if (huge1 > huge0) (void)madvise(reinterpret_cast<void*>(huge0), huge1 - huge0, MADV_HUGEPAGE);
  const uintptr_t page0 = first & ~uintptr_t{4095};
  constexpr size_t kChunk = 8 * kHuge;
  const size_t chunks = (last - page0 + kChunk - 1) / kChunk;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
      const uintptr_t a = page0 + c * kChunk;
      // Only a hint: where the kernel cannot populate, the fill faults the pages itself.
      (void)madvise(reinterpret_cast<void*>(a), std::min<uintptr_t>(kChunk, last - a), MADV_POPULATE_WRITE);
    });
  });
}

}  // namespace qv::base
