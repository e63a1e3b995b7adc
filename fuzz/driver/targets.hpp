// The fuzz targets fuzz_driver holds; the table is written by fuzz/CMakeLists.txt from the qv_fuzz calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::fuzz {

struct Target {
  const char* name;
  int (*test)(const std::uint8_t*, std::size_t);
  int (*initialize)(int*, char***);  // null where the target needs no set-up
};

std::span<const Target> targets();

}  // namespace qv::fuzz
