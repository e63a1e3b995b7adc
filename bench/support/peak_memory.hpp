// Resident memory of the benchmark process, for the benchmarks that report what a pass adds at its
// peak: the current size, the peak since the last reset, and the reset (Linux: clear_refs 5 resets
// VmHWM to the current size).
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace qv::bench {

inline int64_t status_kib(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
  return 0;
}
inline int64_t peak_rss_kib() {
  return status_kib("VmHWM");
}
inline int64_t current_rss_kib() {
  return status_kib("VmRSS");
}
inline void reset_peak_rss() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace qv::bench
