// Available memory on Linux (MemAvailable of /proc/meminfo) with the physical size as the fallback.
#include "base/memory.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace qv::base {

namespace {

std::optional<uint64_t> meminfo_available() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return std::nullopt;
  char line[256];
  std::optional<uint64_t> out;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kb = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      out = static_cast<uint64_t>(kb) * 1024u;
      break;
    }
  }
  std::fclose(f);
  return out;
}

std::string size_text(uint64_t bytes) {
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mb < 1024.0) return fmt::format("{:.0f} MB", mb);
  return fmt::format("{:.1f} GB", mb / 1024.0);
}

}  // namespace

uint64_t available_memory_bytes() {
  if (const auto a = meminfo_available()) return *a;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
  return UINT64_MAX;
}

std::optional<std::string> memory_shortfall(std::string_view what, uint64_t bytes, uint64_t available) {
  if (bytes <= available) return std::nullopt;
  return fmt::format("{} needs about {} of memory, but only {} is available", what, size_text(bytes),
                     size_text(available));
}

}  // namespace qv::base
