// The inpainter's vote: hole pixels set to the weighted means of the source samples that the matches of
// the patches covering them give, with the weights' sigma taken from the distances.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "algo/inpaint/state_p.hpp"
#include "algo/rank_select_p.hpp"
#include "raster/vector_level.hpp"

namespace qv::algo::inpaint {

// A vote of fewer weighted samples than this runs on the calling thread.
inline constexpr size_t kParallelVoteSamples = 1 << 18;

// The plain vote: each hole pixel gathers the weighted source samples of the patches covering it.
void vote_step(PatchMatchState& st, float sigma2);

struct VoteSpan;  // the targets and columns of one hole row's sums (see vote.cpp)
using VoteSums = void (*)(const PatchMatchState& st, const VoteSpan& v, float* acc, float* total);

// The vote's sums at the widest level up to `level`.
VoteSums pick_vote_sums(raster::VectorLevel level);

// vote_step with each covering patch's weight worked out once rather than once per pixel it covers.
// Each hole row is summed and written on its own: the vote reads only source patches, which hold no
// hole pixel, and writes only hole pixels, so a row written early is never read by another row's sums.
class VoteJob {
 public:
  VoteJob(PatchMatchState& st, float sigma2, std::vector<float>& weight, VoteSums sums);
  int64_t first_row() const { return hy0_; }
  int64_t end_row() const { return hy1_; }
  bool stopped() const { return stop_; }
  // A small vote lasts less than waking the pool's threads and handing out its pieces.
  bool pooled() const {
    const size_t side = size_t(2 * st_.r + 1);
    return st_.targets.size() * side * side * st_.channels >= kParallelVoteSamples;
  }
  // Sums and writes hole rows y0 .. y1 - 1, and their prefix counts of changed pixels.
  void rows(int64_t y0, int64_t y1);
  // Every row; false when cancelled.
  bool run();

 private:
  // A target row's weights are worked out by the first row that needs them, so that no pass over all
  // targets has to end before the sums start; a row that finds them being worked out elsewhere works
  // out its own copy (the same values) rather than wait.
  enum : uint8_t { kUnweighed, kWeighing, kWeighed };
  // Target row ty's weights and sources (as the index of their first sample) by place (see VoteSpan);
  // whether every match lies r or more pixels inside the image, and its samples' indices fit in 32 bits.
  bool weigh(size_t ty, float* wgt, uint32_t* src) const;

  PatchMatchState& st_;
  float sigma2_;
  std::vector<float>& weight_;  // by target row from ty0_, place_ a row
  std::vector<uint32_t> source_;
  VoteSums sums_;
  std::unique_ptr<std::atomic<uint8_t>[]> weighed_;
  std::unique_ptr<uint8_t[]> inside_;  // weigh's answer, once weighed
  int64_t hy0_ = 0, hy1_ = 0, hx0_ = 0, hx1_ = 0;
  size_t ty0_ = 0, cols_ = 0, place_ = 0;
  uint32_t empty_source_ = 0;
  bool has_source_ = false;
  std::atomic<bool> stop_ = false;
};

// A VoteJob run whole; false when cancelled.
bool vote_step_bounded(PatchMatchState& st, float sigma2, std::vector<float>& weight, VoteSums sums);

// The vote's sigma squared: the finite distance three quarters of the way up their sorted list, at least
// 1e-6, and 1 when none is finite. Only the value at that rank counts, so zeros, which a converged
// texture match reaches for about half of the targets, are counted rather than selected among.
// Distances are means of squares, never negative, so they rank as their bit patterns do.
struct SigmaScratch {
  std::vector<uint32_t> bits, bucket;
  size_t size = 0, zeros = 0;  // of `bits` in use; the zeros met

  float sigma2() {
    const size_t count = zeros + size;
    if (count == 0) return 1.0f;
    const size_t k = std::min(count - 1, 3 * count / 4);
    if (k < zeros) return 1e-6f;
    return std::max(detail::kth_smallest_nonnegative({bits.data(), size}, k - zeros, bucket), 1e-6f);
  }
};

// Adds distance d, as its bit pattern b, to `size` bits at `out` or to the zeros. With zeros half of the
// targets at random, a branch on the value would be mispredicted at every other distance: each one is
// written, and kept by the count's step, on integers.
inline void add_distance(uint32_t b, uint32_t* out, size_t& size, size_t& zeros) {
  const uint32_t magnitude = b & 0x7FFFFFFFu;
  out[size] = b;
  zeros += magnitude == 0;
  size += magnitude - 1 < 0x7F7FFFFFu;  // finite and not zero
}

template <typename Each>
float vote_sigma2(SigmaScratch& scratch, Each&& each) {
  scratch.size = 0, scratch.zeros = 0;
  each([&](float d) {
    if (scratch.size == scratch.bits.size()) scratch.bits.resize(2 * scratch.size + 64);
    add_distance(std::bit_cast<uint32_t>(d), scratch.bits.data(), scratch.size, scratch.zeros);
  });
  return scratch.sigma2();
}

// vote_sigma2 of the distances of the targets listed, which the search has just written from other
// threads: the rows ahead are fetched while this one is read.
float vote_sigma2(SigmaScratch& scratch, const std::vector<float>& dist,
                  const std::vector<uint32_t>& targets);

}  // namespace qv::algo::inpaint
