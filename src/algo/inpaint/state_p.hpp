// What the stages of the patch inpainter share: the random stream, the hole's box and one level's search
// state (its image, maps, matches and distances).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "algo/inpaint.hpp"
#include "base/hash.hpp"

namespace qv::algo::inpaint {

inline constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr size_t kParallelPixels = 16384;
// |sample| below this keeps the bounded search's sums (see search.cpp) far from overflow: 2 x 10^30 x n.
inline constexpr float kBoundedMagnitude = 1e15f;

inline uint64_t draw(uint64_t& state) {
  const uint64_t r = base::splitmix64(state);
  state += kGolden;
  return r;
}

struct HoleBox {
  size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
};

struct Match {
  int32_t x = 0, y = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

struct PatchMatchState {
  std::vector<float> image;
  std::vector<uint8_t> hole, target, source;
  std::vector<size_t> source_row;  // sources in the rows before each row (height + 1 entries)
  std::vector<Match> nnf;
  std::vector<float> dist;
  size_t width = 0, height = 0, channels = 0;
  int32_t r = 1;
  const std::function<bool()>* cancelled = nullptr;
  // The bounded search (see search_target): on when the level's samples keep every sum finite.
  bool bounded = false;
  std::vector<uint32_t> targets;  // target pixel indices in raster order
  std::vector<uint32_t> target_row;  // where each row's targets start in `targets` (height + 1 entries)
  std::vector<uint32_t> holes;    // hole pixel indices in raster order
  HoleBox box;                    // of `hole`
  // Per row of `box`, the running counts along the row of the hole pixels the last vote changed (box
  // width + 1 entries a row); empty before a vote.
  std::vector<uint32_t> changed;
  // Per band, the nanoseconds the blocks of its last search pass took (0 before its first), which set
  // how its next pass is cut.
  std::vector<uint64_t> band_work;
  // How long a row of a band's pass spins waiting for the row above it before it is put aside.
  int64_t row_wait_ns = kRowWaitNs;

  bool cancel() const { return *cancelled && (*cancelled)(); }
  float distance(int32_t x, int32_t y, int32_t sx, int32_t sy, float cap) const {
    return patch_distance(image, width, height, channels, r, x, y, sx, sy, cap);
  }
  bool is_source(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < int64_t(width) && y < int64_t(height) &&
           source[size_t(y) * width + size_t(x)] == 1;
  }
};

}  // namespace qv::algo::inpaint
