// Bands side by side for peers that run on one thread whatever they are given and have no pool of
// their own (lcms2's transforms, cairo's image surfaces, zstd's one-shot calls): the peer's call once per
// part of the work inside a oneTBB arena of the row's thread count, so its row uses as many threads as
// ours. A row checks its banded form against the call over the whole input before timing it.
#pragma once

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <cstring>

namespace qv::bench {

// `band(first, end)` for each of `bands` contiguous parts of [0, n), on the threads of `arena`.
template <class Band>
void for_bands(tbb::task_arena& arena, int64_t n, int bands, const Band& band) {
  arena.execute([&] {
    tbb::parallel_for(
        0, bands, [&](int b) { band(n * b / bands, n * (b + 1) / bands); }, tbb::simple_partitioner());
  });
}

// False, with the row marked as failed, when the banded output differs from the whole call's.
inline bool same_as_whole(benchmark::State& state, const void* whole, const void* banded, size_t bytes) {
  if (std::memcmp(whole, banded, bytes) == 0) return true;
  state.SkipWithError("the banded peer call differs from the call over the whole input");
  return false;
}

}  // namespace qv::bench
