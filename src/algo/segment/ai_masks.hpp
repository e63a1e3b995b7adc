// What the segmentation models answer, made into byte masks over the document: the point-prompt model's
// 256 x 256 logits (4 model pixels a cell over its letter-boxed 1024 square) and the subject model's
// n x n probabilities (stretched over the whole canvas, as the image it was given was). Both upsample
// bilinearly at pixel centres, only inside the box of the cells that say "selected" widened by one
// cell, rows in bands on the pool, and come back trimmed to their non-zero bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "algo/region_mask.hpp"
#include "geom/geom.hpp"

namespace qv::algo {

inline constexpr uint32_t kPromptLogitSide = 256;

// The prompt model's logits for an image of w x h model pixels reduced by `scale` from the document:
// logits from -1 to +1 ramp from empty to full (a logit of 0 gives 128). Only cells above 0 open the box.
// None with fewer than 256 x 256 logits, an empty rectangle, a scale of 0 or no positive cell.
std::optional<RegionMask> prompt_logits_to_mask(std::span<const float> logits, uint64_t scale, uint32_t w,
                                                uint32_t h, const geom::Rect& rect);

// The subject model's n x n probabilities (row-major) over `rect`: probability x 255 per pixel; only
// cells above 0.02 open the box. None for n of 0, fewer than n x n values or an empty rectangle.
std::optional<RegionMask> subject_probabilities_to_mask(std::span<const float> probabilities, uint32_t n,
                                                        const geom::Rect& rect);

}  // namespace qv::algo
