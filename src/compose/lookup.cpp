/*
 * Computes per-pixel colour values: a small ordered-dither offset, a colour read from a 3D grid
 * and a colour read from a list of gradient stops. The functions share no state and do not call
 * one another, so the order of calls is free. Inputs arrive as plain floats, and adding the dither
 * to a colour is left to the caller.
 */
#include "compose/lookup.hpp"

#include <algorithm>
#include <cmath>

#include "base/fault.hpp"

namespace qv::compose {

float bayer_dither(int64_t x, int64_t y) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // Masking wraps negatives too: x = -1 gives column 3, so the pattern has no seam at the origin.
  const int m = kBayer[static_cast<size_t>(y & 3)][static_cast<size_t>(x & 3)];
  // The added half centres the 16 levels on zero, so a full 4 × 4 cell leaves the mean unchanged.
  return ((static_cast<float>(m) + 0.5f) / 16.0f - 0.5f) / 255.0f;
}

std::array<float, 3> lut3d_sample(std::span<const float> table, uint32_t size, float r, float g, float b,
                                  bool tetrahedral) {
  // Dividing the table length avoids the overflow that multiplying out size³·3 could cause.
  QV_ASSERT(size >= 2 && table.size() / 3 / size / size >= size, "3D table shorter than its size");
  const float top = static_cast<float>(size - 1);
  auto axis = [&](float v, size_t& i, float& f) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN reads as 0
    const float p = c * top;
    // Capped so the upper neighbour exists: with size 33, v = 1 gives i = 31 and f = 1, which
    // reads grid point 32.
    i = std::min(static_cast<size_t>(p), static_cast<size_t>(size - 2));
    f = p - static_cast<float>(i);
  };
  size_t ri, gi, bi;
  float fr, fg, fb;
  axis(r, ri, fr);
  axis(g, gi, fg);
  axis(b, bi, fb);
  const size_t sz = size;
  auto at = [&](size_t dr, size_t dg, size_t db) {
    return table.data() + (((bi + db) * sz + (gi + dg)) * sz + (ri + dr)) * 3;
  };
  const float* c000 = at(0, 0, 0);
  const float* c111 = at(1, 1, 1);
  std::array<float, 3> out;
  if (!tetrahedral) {
    const float* c100 = at(1, 0, 0);
    const float* c010 = at(0, 1, 0);
    const float* c110 = at(1, 1, 0);
    const float* c001 = at(0, 0, 1);
    const float* c101 = at(1, 0, 1);
    const float* c011 = at(0, 1, 1);
    for (int k = 0; k < 3; ++k) {
      const float x00 = c000[k] + (c100[k] - c000[k]) * fr;
      const float x10 = c010[k] + (c110[k] - c010[k]) * fr;
      const float x01 = c001[k] + (c101[k] - c001[k]) * fr;
      const float x11 = c011[k] + (c111[k] - c011[k]) * fr;
      const float y0 = x00 + (x10 - x00) * fg;
      const float y1 = x01 + (x11 - x01) * fg;
      out[k] = y0 + (y1 - y0) * fb;
    }
    return out;
  }
  // Four corners and their weights, chosen by the order of the fractions (ties as listed).
  const float* p1;
  const float* p2;
  float w0, w1, w2, w3;
  // The path from c000 to c111 steps along the axis with the largest fraction first, and the
  // weights are the gaps between sorted fractions, summing to 1. Fractions (0.7, 0.2, 0.5) give
  // 0.3, 0.2, 0.3, 0.2. Equal fractions use only c000 and c111.
  if (fr > fg) {
    if (fg > fb) {
      p1 = at(1, 0, 0), p2 = at(1, 1, 0);
      w0 = 1 - fr, w1 = fr - fg, w2 = fg - fb, w3 = fb;
    } else if (fr > fb) {
      p1 = at(1, 0, 0), p2 = at(1, 0, 1);
      w0 = 1 - fr, w1 = fr - fb, w2 = fb - fg, w3 = fg;
    } else {
      p1 = at(0, 0, 1), p2 = at(1, 0, 1);
      w0 = 1 - fb, w1 = fb - fr, w2 = fr - fg, w3 = fg;
    }
  } else {
    if (fb > fg) {
      p1 = at(0, 0, 1), p2 = at(0, 1, 1);
      w0 = 1 - fb, w1 = fb - fg, w2 = fg - fr, w3 = fr;
    } else if (fb > fr) {
      p1 = at(0, 1, 0), p2 = at(0, 1, 1);
      w0 = 1 - fg, w1 = fg - fb, w2 = fb - fr, w3 = fr;
    } else {
      p1 = at(0, 1, 0), p2 = at(1, 1, 0);
      w0 = 1 - fg, w1 = fg - fr, w2 = fr - fb, w3 = fb;
    }
  }
  for (int k = 0; k < 3; ++k) out[k] = w0 * c000[k] + w1 * p1[k] + w2 * p2[k] + w3 * c111[k];
  return out;
}

std::array<float, 3> gradient_map_color(std::span<const doc::GradientMapStop> stops, float t) {
  if (stops.empty()) return {t, t, t};
  if (stops.size() == 1 || t <= stops.front().location) return stops.front().color;
  for (size_t k = 1; k < stops.size(); ++k) {
    const float p0 = stops[k - 1].location, p1 = stops[k].location;
    // A NaN t fails each comparison and ends at the last stop's colour. Where two stops share a
    // location, t exactly there takes the earlier colour and anything above starts from the later
    // one, giving a hard edge.
    if (!(t <= p1)) continue;
    const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
    const auto& c0 = stops[k - 1].color;
    const auto& c1 = stops[k].color;
    return {c0[0] + f * (c1[0] - c0[0]), c0[1] + f * (c1[1] - c0[1]), c0[2] + f * (c1[2] - c0[2])};
  }
  return stops.back().color;
}

}  // namespace qv::compose
