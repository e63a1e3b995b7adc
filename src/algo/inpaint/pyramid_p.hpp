// The inpainter's pyramid: the hole's box and its mask read in one pass, the coarser levels' means, and
// what a level's search needs of its hole alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "algo/inpaint/state_p.hpp"

namespace qv::algo::inpaint {

HoleBox hole_box(size_t w, size_t h, std::span<const uint8_t> mask);

// hole_box of the mask, the box of all its non-zero bytes, and the mask as 0 or 1, in one pass that
// skips the rows without a hole a word at a time; a large mask's rows are scanned as tasks.
HoleBox scan_mask(size_t w, size_t h, std::span<const uint8_t> mask, HoleBox& nonzero,
                  std::vector<uint8_t>& out);

struct Level {
  std::vector<float> pixels;
  std::vector<uint8_t> mask;
  size_t w = 0, h = 0;
  HoleBox box;  // of `mask`
  bool bounded = true;  // every known sample within the bounded search's range
};

// Level `next`'s samples and mask (its size set and both zeroed) from the finer level `last`, whose
// samples are `last_pixels`: a coarse pixel is the mean of the known fine pixels it covers, and a hole when
// any of them is. `next.bounded` says whether every mean lies within the bounded search's range.
void take_means(const Level& last, std::span<const float> last_pixels, size_t channels, Level& next);

// What a level's search needs of its hole alone: its target and source maps, the sources before each
// row, and on a bounded level the target and hole lists. A finer level's are made while the coarser
// levels run.
struct LevelMaps {
  std::vector<uint8_t> target, source;  // w x h zeros when given to map_level
  std::vector<size_t> source_row;
  std::vector<uint32_t> target_row, targets, holes;
  size_t tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;  // the box of the targets
  bool cancelled = false;
};

// Targets lie within the hole's box grown by r, since a box that misses the hole counts nothing, so only
// that box is looked up, from a table of the hole's box alone (no hole pixel lies outside it); every
// other pixel far enough from the edges is a source.
void map_level(LevelMaps& m, size_t w, size_t h, std::span<const uint8_t> hole, const HoleBox& near,
               int32_t r, bool lists, const std::function<bool()>& cancelled);

}  // namespace qv::algo::inpaint
