// The process's peak resident size, for tests that bound what a command or a window allocates.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/memory.hpp"
#include "raster/surface.hpp"

namespace qv::test {

// A size line of the process's status (`field` as "VmHWM: %llu kB"), in bytes; 0 without it.
inline uint64_t process_status_bytes(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, field, &kb) == 1) break;
  std::fclose(f);
  return static_cast<uint64_t>(kb) * 1024u;
}

// The process's peak resident size (VmHWM), in bytes.
inline uint64_t peak_resident_bytes() {
  return process_status_bytes("VmHWM: %llu kB");
}
// The process's resident size now (VmRSS), in bytes.
inline uint64_t resident_bytes() {
  return process_status_bytes("VmRSS: %llu kB");
}

// The peak is the process's, and test programs run many cases in one process: each case starts the count
// again from what is resident now (writing 5 to clear_refs resets the high-water mark), so a case is
// judged by its own peak, not by the largest of the cases before it.
inline void reset_peak_resident() {
  // What the cases before freed but the allocator or the tile pool still holds would otherwise count
  // towards this one.
  raster::release_tile_pool();
  base::return_free_memory();
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace qv::test
