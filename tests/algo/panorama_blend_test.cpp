// Multi-band blending: pyramid sizes and flat fields kept, the enlargement's sample positions, pull-push
// filling of unknown pixels, region alignment, and blends that keep each side of a seam.
#include "algo/panorama_blend.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace qv::algo::panorama_blend_test {
namespace {

WarpedImage flat(uint32_t w, uint32_t h, int32_t x, int32_t y, float value) {
  WarpedImage im;
  im.width = w;
  im.height = h;
  im.x = x;
  im.y = y;
  im.channels = 1;
  im.colour.assign(size_t{w} * h, value);
  im.mask.assign(size_t{w} * h, 1.0f);
  return im;
}

TEST(PyramidSteps, ReduceExpandAndPullPush) {
  const PyramidLevel r = pyramid_reduce(5, 3, 2, std::vector<float>(30, 0.4f));
  EXPECT_EQ(std::pair(r.width, r.height), std::pair(3u, 2u));
  for (float v : r.samples) EXPECT_FLOAT_EQ(v, 0.4f);
  // An impulse at column 4 reaches outputs 1, 2, 3 through the kernel's taps 1, 6, 1 (of 1 4 6 4 1 / 16).
  std::vector<float> impulse(9, 0.0f);
  impulse[4] = 16.0f;
  const PyramidLevel ri = pyramid_reduce(9, 1, 1, impulse);
  EXPECT_EQ(ri.samples, (std::vector<float>{0, 1, 6, 1, 0}));
  EXPECT_EQ(pyramid_expand(2, 1, 1, std::vector<float>{0, 1}, 4, 1),
            (std::vector<float>{0, 0.25f, 0.75f, 1}));
  // Unknown pixels take the known colour; known ones keep theirs.
  std::vector<float> colour{0.8f, 0, 0, 0, 0, 0, 0, 0, 0.2f};
  const std::vector<float> weight{1, 0, 0, 0, 0, 0, 0, 0, 1};
  pull_push_fill(3, 3, 1, colour, weight);
  EXPECT_EQ(colour[0], 0.8f);
  EXPECT_EQ(colour[8], 0.2f);
  for (float v : colour) {
    EXPECT_GE(v, 0.2f);
    EXPECT_LE(v, 0.8f);
  }
}

TEST(BuildBlendPyramid, RegionsAlignedAndClipped) {
  const std::vector<WarpedImage> images{flat(10, 10, 5, 7, 0.5f), flat(30, 20, 100, 60, 0.5f),
                                        flat(20, 20, 180, 0, 0.5f)};
  const std::vector<std::vector<float>> weights{std::vector<float>(100, 1.0f), std::vector<float>(600, 1.0f),
                                                std::vector<float>(400, 1.0f)};
  const BlendPyramid a = build_blend_pyramid(0, images, weights, 200, 100, 3);
  EXPECT_EQ(std::pair(a.x, a.y), std::pair(0, 0));
  const BlendPyramid b = build_blend_pyramid(1, images, weights, 200, 100, 3);
  EXPECT_EQ(std::pair(b.x, b.y), std::pair(84, 44));  // 100 - 16 and 60 - 16, multiples of 4
  EXPECT_EQ(b.laplacian.size(), 3u);
  const BlendPyramid c = build_blend_pyramid(2, images, weights, 200, 100, 3);
  EXPECT_EQ(int64_t{c.x} + c.laplacian[0].width, 200);  // ends at the canvas edge
}

// The halving and the enlargement as the plain per-sample sums: the 1 4 6 4 1 taps along x at clamped
// columns and then down y at clamped rows, and the two-tap lerps along x then y. The banded row
// passes give the same bits for every channel count, at odd sizes and sizes below the kernel.
std::vector<float> plain_reduce(size_t w, size_t h, size_t ch, const std::vector<float>& in) {
  const size_t ow = w - w / 2, oh = h - h / 2;
  auto c = [](int64_t v, size_t n) { return static_cast<size_t>(std::clamp<int64_t>(v, 0, int64_t(n) - 1)); };
  auto taps = [](float a, float b, float m, float d, float e) {
    return (a + 4.0f * b + 6.0f * m + 4.0f * d + e) * 0.0625f;
  };
  std::vector<float> rows(ow * h * ch), out(ow * oh * ch);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < ow; ++x)
      for (size_t k = 0; k < ch; ++k) {
        auto at = [&](int64_t dx) { return in[(y * w + c(int64_t(2 * x) + dx, w)) * ch + k]; };
        rows[(y * ow + x) * ch + k] = taps(at(-2), at(-1), at(0), at(1), at(2));
      }
  for (size_t y = 0; y < oh; ++y)
    for (size_t i = 0; i < ow * ch; ++i) {
      auto at = [&](int64_t dy) { return rows[c(int64_t(2 * y) + dy, h) * ow * ch + i]; };
      out[y * ow * ch + i] = taps(at(-2), at(-1), at(0), at(1), at(2));
    }
  return out;
}

std::vector<float> plain_expand(size_t w, size_t h, size_t ch, const std::vector<float>& in, size_t tw,
                                size_t th) {
  auto tap = [](size_t i, size_t n) {
    const float s = std::clamp((float(i) + 0.5f) * 0.5f - 0.5f, 0.0f, float(n - 1));
    const auto a = size_t(s);
    return std::tuple(a, std::min(a + 1, n - 1), s - float(a));
  };
  std::vector<float> out(tw * th * ch);
  for (size_t j = 0; j < th; ++j)
    for (size_t i = 0; i < tw; ++i)
      for (size_t k = 0; k < ch; ++k) {
        const auto [ya, yb, fy] = tap(j, h);
        const auto [xa, xb, fx] = tap(i, w);
        auto v = [&](size_t y, size_t x) { return in[(y * w + x) * ch + k]; };
        const float top = v(ya, xa) + (v(ya, xb) - v(ya, xa)) * fx;
        const float bottom = v(yb, xa) + (v(yb, xb) - v(yb, xa)) * fx;
        out[(j * tw + i) * ch + k] = top + (bottom - top) * fy;
      }
  return out;
}

TEST(PyramidSteps, ReduceAndExpandAreThePlainSumsBitForBit) {
  struct Shape {
    uint32_t w, h, ch;
  } shapes[] = {{1, 1, 1},   {2, 3, 1},   {3, 2, 1},   {4, 5, 1},  {5, 4, 3},    {6, 1, 1},   {17, 9, 1},
                {33, 20, 2}, {64, 31, 3}, {101, 7, 4}, {9, 40, 1}, {250, 37, 1}, {129, 66, 3}};
  uint32_t seed = 3;
  auto next = [&seed] {
    return float((seed = seed * 1664525u + 1013904223u) >> 8) * 0x1p-24f * 900.0f - 300.0f;
  };
  for (const Shape& s : shapes) {
    std::vector<float> in(size_t{s.w} * s.h * s.ch);
    for (float& v : in) v = next();
    const PyramidLevel down = pyramid_reduce(s.w, s.h, s.ch, in);
    ASSERT_EQ(down.samples, plain_reduce(s.w, s.h, s.ch, in)) << s.w << "x" << s.h << " ch" << s.ch;
    // Up to the next size (as the blend does) and to a size more than twice the source.
    for (const auto& [tw, th] : {std::pair(s.w * 2 - 1, s.h * 2), std::pair(s.w * 2 + 5, s.h * 3 + 1)})
      ASSERT_EQ(pyramid_expand(s.w, s.h, s.ch, in, tw, th), plain_expand(s.w, s.h, s.ch, in, tw, th))
          << s.w << "x" << s.h << " ch" << s.ch << " to " << tw << "x" << th;
  }
}

TEST(MultibandBlend, AveragesKeepsSeamSidesAndShares) {
  // One level: the weighted mean; no weight gives 0.
  const std::vector<WarpedImage> two{flat(8, 4, 0, 0, 0.2f), flat(8, 4, 4, 0, 0.8f)};
  const std::vector<std::vector<float>> ones{std::vector<float>(32, 1.0f), std::vector<float>(32, 3.0f)};
  const BlendResult mean = multiband_blend(16, 6, two, ones, 1);
  EXPECT_FLOAT_EQ(mean.colour[0], 0.2f);
  EXPECT_FLOAT_EQ(mean.colour[5], (0.2f + 3 * 0.8f) / 4);
  EXPECT_FLOAT_EQ(mean.colour[11], 0.8f);
  EXPECT_EQ(mean.colour[15], 0.0f);
  EXPECT_EQ(mean.colour[5 * 16], 0.0f);  // row 5 lies under no image
  EXPECT_EQ(mean.coverage[5 * 16], 0.0f);
  EXPECT_EQ(mean.coverage[0], 1.0f);
  EXPECT_FLOAT_EQ(mean.image_weights[0][5], 0.25f);
  EXPECT_FLOAT_EQ(mean.image_weights[1][1], 0.75f);
  // Hard weights either side of a seam at x = 32, four levels: far from the seam each side keeps its value.
  const std::vector<WarpedImage> sides{flat(48, 32, 0, 0, 0.2f), flat(48, 32, 16, 0, 0.8f)};
  std::vector<float> left(48 * 32, 0.0f), right(48 * 32, 0.0f);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 48; ++x) {
      left[y * 48 + x] = x < 32 ? 1.0f : 0.0f;
      right[y * 48 + x] = x + 16 >= 32 ? 1.0f : 0.0f;
    }
  const std::vector<std::vector<float>> hard{left, right};
  const BlendResult seam = multiband_blend(64, 32, sides, hard, 4);
  EXPECT_NEAR(seam.colour[16 * 64 + 2], 0.2f, 1e-4f);
  EXPECT_NEAR(seam.colour[16 * 64 + 61], 0.8f, 1e-4f);
  const float mid = seam.colour[16 * 64 + 32];
  EXPECT_GT(mid, 0.2f);
  EXPECT_LT(mid, 0.8f);
  tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
  EXPECT_EQ(multiband_blend(64, 32, sides, hard, 4).colour, seam.colour);
}

// Pull-push in one plain pass per level, as the fill is defined: each coarse pixel the weighted mean
// of its fine pixels (summed in row order), holes filled from the next level, and every fine pixel
// below full weight mixed toward its coarse pixel.
void reference_pull_push(size_t w, size_t h, size_t ch, std::vector<float>& colour,
                         const std::vector<float>& weight) {
  if (w <= 1 && h <= 1) return;
  const size_t cw = w - w / 2, chh = h - h / 2;
  std::vector<float> sum(cw * chh * ch, 0.0f), wsum(cw * chh, 0.0f), cweight(cw * chh, 0.0f);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const size_t p = (y / 2) * cw + x / 2;
      wsum[p] += weight[y * w + x];
      for (size_t k = 0; k < ch; ++k) sum[p * ch + k] += colour[(y * w + x) * ch + k] * weight[y * w + x];
    }
  bool empty = false, full = false;
  for (size_t p = 0; p < cw * chh; ++p) {
    if (wsum[p] > 0.0f) {
      for (size_t k = 0; k < ch; ++k) sum[p * ch + k] /= wsum[p];
      cweight[p] = 1.0f;
      full = true;
    } else {
      for (size_t k = 0; k < ch; ++k) sum[p * ch + k] = 0.0f;
      empty = true;
    }
  }
  if (empty && full) reference_pull_push(cw, chh, ch, sum, cweight);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const float v = weight[y * w + x];
      if (!(v < 1.0f)) continue;
      const size_t p = (y / 2) * cw + x / 2;
      for (size_t k = 0; k < ch; ++k) {
        float& c = colour[(y * w + x) * ch + k];
        c = sum[p * ch + k] * (1.0f - v) + c * v;
      }
    }
}

// A three-channel w x h image at (x, y), its colour drawn from `next`, its mask full.
WarpedImage textured(uint32_t w, uint32_t h, int32_t x, int32_t y, const std::function<float()>& next) {
  WarpedImage im;
  im.width = w;
  im.height = h;
  im.x = x;
  im.y = y;
  im.channels = 3;
  im.colour.resize(size_t{w} * h * 3);
  for (float& v : im.colour) v = next();
  im.mask.assign(size_t{w} * h, 1.0f);
  return im;
}

// Three-channel images with textured colour, soft weights and masks with holes (so the fill recurses
// through several coarse levels), overlapping at odd offsets: the blend on the pool gives the same bits
// as on one thread in every output, and the fill on the pool the bits of the plain pass.
TEST(MultibandBlend, SameBitsOnOneThreadWithHolesAndColour) {
  std::vector<WarpedImage> images;
  std::vector<std::vector<float>> weights;
  uint32_t seed = 5;
  auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) * 0x1p-24f; };
  for (int i = 0; i < 3; ++i) {
    WarpedImage im = textured(150 + 13 * uint32_t(i), 97 + 7 * uint32_t(i), 61 * i + 3, 5 * i, next);
    const size_t n = size_t{im.width} * im.height;
    for (uint32_t y = 20; y < 70; ++y)
      for (uint32_t x = 30 + 10 * uint32_t(i); x < 90; ++x)
        im.mask[size_t{y} * im.width + x] = y % 9 == 0 ? 0.7f : 0.0f;
    std::vector<float> w(n);
    for (float& v : w) v = 0.25f + next();
    images.push_back(std::move(im));
    weights.push_back(std::move(w));
  }
  const BlendResult pooled = multiband_blend(300, 120, images, weights, 5);
  std::vector<float> pooled_fill = images[0].colour, known(size_t{images[0].width} * images[0].height);
  for (size_t i = 0; i < known.size(); ++i) known[i] = images[0].mask[i] > 0.5f ? 1.0f : 0.0f;
  pull_push_fill(images[0].width, images[0].height, 3, pooled_fill, known);
  std::vector<float> plain_fill = images[0].colour;
  reference_pull_push(images[0].width, images[0].height, 3, plain_fill, known);
  EXPECT_EQ(pooled_fill, plain_fill);
  tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
  const BlendResult serial = multiband_blend(300, 120, images, weights, 5);
  EXPECT_EQ(pooled.colour, serial.colour);
  EXPECT_EQ(pooled.coverage, serial.coverage);
  EXPECT_EQ(pooled.image_weights, serial.image_weights);
  std::vector<float> serial_fill = images[0].colour;
  pull_push_fill(images[0].width, images[0].height, 3, serial_fill, known);
  EXPECT_EQ(pooled_fill, serial_fill);
}

// FNV-1a over the bits of every value: one number that moves when any output value moves.
uint64_t fingerprint(std::span<const float> values, uint64_t h = 1469598103934665603ull) {
  for (const float v : values) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int b = 0; b < 4; ++b) h = (h ^ ((bits >> (8 * b)) & 0xFFu)) * 1099511628211ull;
  }
  return h;
}

// Pins the exact bits of a blend of four textured three-channel images over six levels, the canvas's
// edges cutting two of them, so faster pyramids, sums and collapses cannot move a single output value
// unnoticed.
TEST(MultibandBlend, OutputBitsArePinned) {
  std::vector<WarpedImage> images;
  std::vector<std::vector<float>> weights;
  uint32_t seed = 11;
  auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) * 0x1p-24f; };
  for (int i = 0; i < 4; ++i) {
    WarpedImage im = textured(170 + 9 * uint32_t(i), 120 - 5 * uint32_t(i), 120 * i - 20, 7 * i - 4, next);
    const size_t n = size_t{im.width} * im.height;
    for (float& v : im.mask) v = next() < 0.1f ? 0.0f : 1.0f;
    std::vector<float> w(n);
    for (float& v : w) v = next() * 2;
    images.push_back(std::move(im));
    weights.push_back(std::move(w));
  }
  const BlendResult r = multiband_blend(520, 125, images, weights, 6);
  uint64_t shares = 1469598103934665603ull;
  for (const auto& s : r.image_weights) shares = fingerprint(s, shares);
  EXPECT_EQ(fingerprint(r.colour), 3284279586281709148u);
  EXPECT_EQ(fingerprint(r.coverage), 9002971336648102650u);
  EXPECT_EQ(shares, 8062459131772351355u);
}

TEST(SeamLabels, ClaimsAndSeams) {
  const uint32_t w = 20, h = 6;
  auto rect = [&](uint32_t x0, uint32_t x1) {
    std::vector<uint8_t> m(size_t{w} * h, 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = x0; x < x1; ++x) m[size_t{y} * w + x] = 1;
    return m;
  };
  const std::vector<std::vector<float>> planes(3, std::vector<float>(size_t{w} * h, 0.5f));
  // One image: its pixels 0, the rest -1.
  const auto one = panorama_seam_labels(w, h, planes, std::vector<std::vector<uint8_t>>{rect(0, 8)},
                                        std::vector<size_t>{0});
  EXPECT_EQ(one[7], 0);
  EXPECT_EQ(one[8], -1);
  // Side by side with an overlap of columns 8..11: left of the seam stays 0, right goes to 1.
  std::vector<std::vector<float>> differ = planes;
  for (uint32_t y = 0; y < h; ++y) differ[1][size_t{y} * w + 8] = 0.9f;  // costly column 8, cheap 9..11
  const auto two = panorama_seam_labels(
      w, h, differ, std::vector<std::vector<uint8_t>>{rect(0, 12), rect(8, 20)}, std::vector<size_t>{0, 1});
  for (uint32_t y = 0; y < h; ++y) {
    EXPECT_EQ(two[size_t{y} * w + 7], 0);
    EXPECT_EQ(two[size_t{y} * w + 8], 0);
    EXPECT_EQ(two[size_t{y} * w + 19], 1);
    int32_t last = 0;
    for (uint32_t x = 0; x < w; ++x) {
      EXPECT_GE(two[size_t{y} * w + x], last);
      last = two[size_t{y} * w + x];
    }
  }
  // Identical planes: the seam keeps off the overlap's edges, in its middle (columns 9 and 10 tie and
  // the lower wins), never along column 8 where the second image begins.
  const auto same = panorama_seam_labels(
      w, h, planes, std::vector<std::vector<uint8_t>>{rect(0, 12), rect(8, 20)}, std::vector<size_t>{0, 1});
  for (uint32_t y = 0; y < h; ++y) {
    EXPECT_EQ(same[y * w + 9], 0) << y;
    EXPECT_EQ(same[y * w + 10], 1) << y;
  }
  // A wider overlap (columns 4..15): the seam runs down its middle.
  const auto wide = panorama_seam_labels(
      w, h, planes, std::vector<std::vector<uint8_t>>{rect(0, 16), rect(4, 20)}, std::vector<size_t>{0, 1});
  for (uint32_t y = 0; y < h; ++y) {
    EXPECT_EQ(wide[y * w + 9], 0) << y;
    EXPECT_EQ(wide[y * w + 10], 1) << y;
  }
  // An image inside covered pixels gets nothing.
  const auto inside = panorama_seam_labels(
      w, h, planes, std::vector<std::vector<uint8_t>>{rect(0, 20), rect(4, 8)}, std::vector<size_t>{0, 1});
  EXPECT_EQ(std::count(inside.begin(), inside.end(), 1), 0);
}

}  // namespace
}  // namespace qv::algo::panorama_blend_test
