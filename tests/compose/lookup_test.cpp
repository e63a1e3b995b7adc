/*
 * Checks colour lookup tables and gradient maps, partly through the sampling functions directly
 * and partly through apply_adjustment on small buffers. The buffers start opaque and in a single
 * colour, so a changed channel can only come from the adjustment. Tables are flat float vectors of
 * size³ entries with three channels each, and an unusable table has to leave the buffer as it was.
 * Expected values are worked out by hand rather than taken from a second implementation.
 */
#include "compose/lookup.hpp"

#include <gtest/gtest.h>

#include <random>

#include "compose/adjust.hpp"

namespace qv::compose::lookup_test {
namespace {

using Rgb = std::array<float, 3>;

// Red runs fastest, then green, then blue, and each entry holds its own grid position: with size 5
// the second entry is {0.25, 0, 0}. The size must be at least 2, since size - 1 is the divisor.
std::shared_ptr<const std::vector<float>> identity_lut(uint32_t size) {
  auto v = std::make_shared<std::vector<float>>();
  for (uint32_t b = 0; b < size; ++b)
    for (uint32_t g = 0; g < size; ++g)
      for (uint32_t r = 0; r < size; ++r)
        for (uint32_t c : {r, g, b}) v->push_back(static_cast<float>(c) / static_cast<float>(size - 1));
  return v;
}

RgbaBuffer filled(const geom::Rect& rect, Rgb c) {
  RgbaBuffer buf(rect);
  for (size_t i = 0; i < buf.pixel_count(); ++i) std::copy_n(std::array<float, 4>{c[0], c[1], c[2], 1}.data(), 4, buf.px(i));
  return buf;
}

TEST(ColorLookup, IdentityTableReturnsTheClampedInput) {
  const auto lut = identity_lut(5);
  for (bool tetra : {false, true}) {
    // The second colour leaves the range on both sides and clamps to {0, 1, 0.25}; the third has
    // two equal channels, a tie for any ordering of the channels.
    for (Rgb c : {Rgb{0.1f, 0.55f, 0.9f}, Rgb{-0.5f, 1.5f, 0.25f}, Rgb{0.3f, 0.3f, 0.8f}}) {
      const Rgb out = lut3d_sample(*lut, 5, c[0], c[1], c[2], tetra);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], std::clamp(c[k], 0.0f, 1.0f), 1e-6f) << tetra;
    }
  }
}

TEST(ColorLookup, TrilinearAndTetrahedralAgreeOnGridPoints) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(0, 1);
  std::vector<float> lut(4 * 4 * 4 * 3);
  for (float& v : lut) v = d(rng);
  // With four entries per axis the grid lies at multiples of 1/3, so both forms should return a
  // single stored entry, up to rounding.
  for (float r : {0.0f, 1.0f / 3, 2.0f / 3, 1.0f})
    for (float g : {0.0f, 2.0f / 3})
      for (float b : {1.0f / 3, 1.0f}) {
        const Rgb a = lut3d_sample(lut, 4, r, g, b, false), t = lut3d_sample(lut, 4, r, g, b, true);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], t[k], 1e-5f);
      }
  // Off the diagonal they differ: the tetrahedral form reads only four corners.
  const Rgb a = lut3d_sample(lut, 4, 0.1f, 0.2f, 0.25f, false), t = lut3d_sample(lut, 4, 0.1f, 0.2f, 0.25f, true);
  // Scaled by 3 the point sits at (0.3, 0.6, 0.75) of the first cell, where trilinear weighting
  // draws on all eight corners.
  EXPECT_NE(a, t);
}

TEST(ColorLookup, UnusableTablesLeaveThePixelsAlone) {
  doc::ColorLookup cl;
  cl.size = 3;
  cl.lut = std::make_shared<const std::vector<float>>(std::vector<float>(3 * 3 * 3 * 3 - 1, 0.5f));  // one short
  const Rgb c{0.2f, 0.4f, 0.6f};
  RgbaBuffer buf = filled({0, 0, 2, 2}, c);
  // The buffer is never refilled in this test, so each later check also relies on the earlier
  // calls having changed nothing. An applied table would turn 0.4 into 0.5.
  apply_adjustment(cl, buf, false, 2.2f, false, 0);
  EXPECT_EQ(buf.px(3)[1], 0.4f);
  // A size whose size³·3 wraps around 64 bits to a small number must not pass the length check.
  cl.size = 1u << 22;  // size³ = 2^66
  // 3 * 2^66 wraps to 0 in 64 bits, which 24 floats would satisfy.
  cl.lut = std::make_shared<const std::vector<float>>(std::vector<float>(24, 0.5f));
  apply_adjustment(cl, buf, false, 2.2f, false, 0);
  EXPECT_EQ(buf.px(3)[1], 0.4f);
  // Here 24 floats are more than the 3 needed; the size itself is unusable, as one entry per axis
  // leaves no cell to interpolate in.
  cl.size = 1;
  apply_adjustment(cl, buf, false, 2.2f, false, 0);
  EXPECT_EQ(buf.px(0)[2], 0.6f);
  cl.size = 2;
  cl.lut = nullptr;
  apply_adjustment(cl, buf, false, 2.2f, false, 0);
  EXPECT_EQ(buf.px(0)[0], 0.2f);
}

TEST(ColorLookup, OrderedDitherFollowsDocumentPositions) {
  doc::ColorLookup cl;
  cl.size = 2;
  cl.lut = std::make_shared<const std::vector<float>>(24, 0.0f);  // everything maps to black
  cl.dither = true;
  // The rows and some columns are negative, so the matrix index needs a floored modulo: -5 mod 4
  // is 3, where the % operator gives -1.
  RgbaBuffer buf = filled({-4, -8, 4, 0}, {0.5f, 0.5f, 0.5f});
  apply_adjustment(cl, buf, false, 2.2f, false, 0);
  // Entry (x mod 4, y mod 4): entries below 7.5 clamp to 0; entry 15 at (0, 3) gives 0.46875/255.
  auto at = [&](int x, int y) { return buf.px(static_cast<size_t>((y + 8) * 8 + (x + 4)))[0]; };
  EXPECT_EQ(at(0, -8), 0.0f);                          // entry 0
  EXPECT_FLOAT_EQ(at(0, -5), 0.46875f / 255.0f);       // y mod 4 = 3, x mod 4 = 0: entry 15
  EXPECT_FLOAT_EQ(at(-4, -1), 0.46875f / 255.0f);      // the same entry four pixels away
  EXPECT_FLOAT_EQ(at(1, -4), (8.5f / 16 - 0.5f) / 255);  // entry 8
  // Two buffers of one document join seamlessly: a pixel dithers alike in both.
  RgbaBuffer other = filled({1, -6, 3, -4}, {0.5f, 0.5f, 0.5f});
  apply_adjustment(cl, other, false, 2.2f, false, 0);
  EXPECT_EQ(other.px(0)[0], at(1, -6));
  // Pixel 3 of the 2 x 2 buffer is (2, -5). Comparing its blue with a red value also shows that
  // the channels share one dither offset.
  EXPECT_EQ(other.px(3)[2], at(2, -5));
}

TEST(GradientMap, StopsAndLuma) {
  const float luma = 0.299f * 0.2f + 0.587f * 0.6f + 0.114f * 1.0f;
  doc::GradientMap gm;
  // Without stops the map acts as a black-to-white ramp, so the output is the luma itself, here
  // 0.526, and 0.474 when reversed.
  gm.stops.clear();
  RgbaBuffer buf = filled({0, 0, 1, 1}, {0.2f, 0.6f, 1.0f});
  apply_adjustment(gm, buf, false, 2.2f, false, 0);
  EXPECT_FLOAT_EQ(buf.pixels[0], luma);
  gm.reverse = true;
  buf = filled({0, 0, 1, 1}, {0.2f, 0.6f, 1.0f});
  apply_adjustment(gm, buf, false, 2.2f, false, 0);
  EXPECT_FLOAT_EQ(buf.pixels[1], 1.0f - luma);

  // Two stops at one location make a hard edge.
  const std::vector<doc::GradientMapStop> stops{{0, {0, 0, 0}}, {0.5f, {1, 0, 0}}, {0.5f, {0, 0, 1}}, {1, {1, 1, 1}}};
  // Exactly on the shared location the earlier stop wins; just past it the later one does.
  EXPECT_EQ(gradient_map_color(stops, 0.5f), (Rgb{1, 0, 0}));
  EXPECT_EQ(gradient_map_color(stops, 0.50001f)[2], 1.0f - (0.50001f - 0.5f) / 0.5f * 0);
  EXPECT_NEAR(gradient_map_color(stops, 0.25f)[0], 0.5f, 1e-6f);
  EXPECT_EQ(gradient_map_color(stops, 2.0f), (Rgb{1, 1, 1}));
  EXPECT_EQ(gradient_map_color(stops, -1.0f), (Rgb{0, 0, 0}));
  // A single stop colours every position, also those before its own location.
  EXPECT_EQ(gradient_map_color(std::vector<doc::GradientMapStop>{{0.7f, {0.1f, 0.2f, 0.3f}}}, 0.1f),
            (Rgb{0.1f, 0.2f, 0.3f}));
}

}  // namespace
}  // namespace qv::compose::lookup_test
