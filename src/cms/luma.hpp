// The luma (Rec. 601 weights) behind every grey conversion and every luminosity-driven adjustment,
// filter, effect and look of the program, written once so that they all give the same bits. It sits
// here, below the colour module, so that the looks sampled in this module share it; `color::luma` is
// the same function.
#pragma once

namespace qv::cms {

// (0.299 R + 0.587 G) + 0.114 B, summed in that order and unclamped, on any scale (0..1 or 0..255).
constexpr float luma(float r, float g, float b) {
  return (0.299f * r + 0.587f * g) + 0.114f * b;
}

}  // namespace qv::cms
