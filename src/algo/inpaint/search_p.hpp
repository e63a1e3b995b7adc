// The inpainter's patch search: the plain search's passes, and the bounded search's blocks of a band's scan
// with the distance refresh they start from.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "algo/exact_remainder_p.hpp"
#include "algo/inpaint/state_p.hpp"
#include "raster/vector_level.hpp"

namespace qv::algo::inpaint {

// Pass `pass` of the plain search over the level's bands of 16 rows (at once on a large level), each
// scanned from its end when `reverse`.
void search_pass(PatchMatchState& st, uint64_t pass, uint64_t seed, bool reverse, int32_t radius);

// Samples that keep every bounded sum finite: finite and below kBoundedMagnitude. The voting step only
// forms weighted means, so a level that starts inside the range stays inside it.
bool bounded_samples(std::span<const float> image);

// The random search's steps: radius, radius / 2, .. 1, each drawing offsets in [-rr, rr].
struct SearchSteps {
  struct Step {
    int64_t rr;
    detail::ExactRemainder span;  // by 2 rr + 1
  };
  std::vector<Step> steps;
  explicit SearchSteps(int32_t radius) {
    for (int64_t rr = radius; rr > 0; rr /= 2)
      steps.push_back({rr, detail::ExactRemainder(uint64_t(2 * rr + 1))});
  }
};

// A band's scan cut into blocks of one row by a run of columns. In one pass a target reads only its
// own match and distance and the matches of the targets before it in its row and its column (the scan
// runs only within the band), and it enters the band's stream at its own place, so a block may run as
// soon as the block before it in its row and the one before it in its column are done: any order that
// keeps those waits (a wavefront) gives the row-by-row scan's result, whatever the blocks' width.
inline constexpr size_t kBlockColumns = 2;  // the narrowest blocks, for a pass of unknown cost

struct BandScan {
  size_t band = 0, first = 0, last = 0;  // rows first .. last - 1
  size_t x0 = 0, x1 = 0;                 // the columns of its targets
  size_t columns = kBlockColumns;        // a block's run of columns in this pass
  size_t chunks = 0;                     // runs of `columns` columns
  uint64_t pass = 0;                     // the pass its blocks are in
  std::unique_ptr<std::atomic<uint8_t>[]> waits;    // per row: what its start waits for, not yet done
  std::unique_ptr<std::atomic<uint32_t>[]> done;    // per row: its blocks done in this pass
  std::unique_ptr<std::atomic<uint32_t>[]> parked;  // per row: the mark of the block it was put aside at, or 0
  std::unique_ptr<std::atomic<uint64_t>> work;      // nanoseconds spent in this pass's blocks

  size_t rows() const { return last - first; }
  // Runs beyond the band's rows shorten its wavefront little and add waits.
  size_t most_chunks() const { return std::min((x1 - x0 + kBlockColumns - 1) / kBlockColumns, rows()); }
  void cut(size_t n) {
    columns = (x1 - x0 + n - 1) / n;
    chunks = (x1 - x0 + columns - 1) / columns;
  }
  // A row starts once the row before it has started (its blocks then wait on that row's, block by
  // block) or, in a pass of one block a row, once that row is done.
  void arm() {
    for (size_t k = 0; k < rows(); ++k) {
      waits[k].store(uint8_t(k > 0), std::memory_order_relaxed);
      done[k].store(0, std::memory_order_relaxed);
      parked[k].store(0, std::memory_order_relaxed);
    }
  }
};

using SearchBlock = void (*)(PatchMatchState& st, const BandScan& b, uint64_t seed, const SearchSteps& steps,
                             size_t k, size_t c);

// The lane sums at the widest level up to `level` (AVX-512 machines run the AVX2 sums: a patch row is
// a few vectors either way).
SearchBlock pick_search_block(raster::VectorLevel level);

// ordered_sum of up to kOrderedBatch patch pairs of one shape.
inline constexpr size_t kOrderedBatch = 16;
using OrderedSums = void (*)(const float* const* a, const float* const* b, size_t n, size_t len, size_t rows,
                             size_t stride, float* out);

// The in-order sums at the widest level up to `level`.
OrderedSums pick_ordered_sums(raster::VectorLevel level);

// The distances of targets begin .. end - 1 (places in the target list) to their matches with no cap,
// as patch_distance gives them.
void refresh_targets(PatchMatchState& st, OrderedSums sums_of, size_t begin, size_t end);

// Every target's distance refreshed; false when cancelled.
bool refresh_bounded(PatchMatchState& st, OrderedSums sums_of);

}  // namespace qv::algo::inpaint
