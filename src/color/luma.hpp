// The luma (Rec. 601 weights) behind every grey conversion and every luminosity-driven adjustment,
// filter and effect of the program, written once so that they all give the same bits.
#pragma once

namespace qv::color {

// (0.299 R + 0.587 G) + 0.114 B, summed in that order and unclamped, on any scale (0..1 or 0..255).
constexpr float luma(float r, float g, float b) {
  return (0.299f * r + 0.587f * g) + 0.114f * b;
}

}  // namespace qv::color
