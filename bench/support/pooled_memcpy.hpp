// The machine's copy bandwidth on the task pool: `n` bytes copied in 1 MiB chunks inside `arena`, the
// ceiling that whole-layer passes are measured against.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <cstring>

namespace qv::bench {

inline void pooled_memcpy(tbb::task_arena& arena, uint8_t* dst, const uint8_t* src, size_t n) {
  constexpr size_t kChunk = size_t(1) << 20;
  arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (n + kChunk - 1) / kChunk), [&](const tbb::blocked_range<size_t>& r) {
      const size_t begin = r.begin() * kChunk;
      std::memcpy(dst + begin, src + begin, std::min(r.end() * kChunk, n) - begin);
    });
  });
}

}  // namespace qv::bench
