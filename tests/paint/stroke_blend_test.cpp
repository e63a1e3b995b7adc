// Normal painting rows at every vector level against the scalar row, and the stroke composite that uses
// them against the blend written out pixel by pixel over region reads and writes.
#include "paint/stroke_blend.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "color/display_convert.hpp"
#include "paint/stroke_render.hpp"
#include "raster/surface.hpp"

namespace qv::paint::stroke_blend_test {
namespace {

using raster::VectorLevel;

// Values that take every branch: no alpha, NaN, tiny, above 1, negative.
constexpr float kEdges[] = {
    0.0f, -0.0f, 1.0f, 0.5f, 1e-30f, 2.0f, -0.25f, std::numeric_limits<float>::quiet_NaN(), 0.999f, 0.0039f};

// Steps a linear congruential generator held by the caller, so a fixed seed and call order repeat
// the same values. The top four bits pick the branch: 0 to 4, five draws in sixteen, return an
// entry of kEdges. Otherwise the top 24 bits, which a float holds exactly, are divided by 2^24; as
// those top bits are then at least 5, the result lies in [0.3125, 1).
float pick(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  if ((state >> 28) < 5) return kEdges[(state >> 8) % std::size(kEdges)];
  return static_cast<float>(state >> 8) / 16777216.0f;
}

TEST(StrokeBlend, VectorRowsMatchTheScalarRowBitForBit) {
  const std::vector<VectorLevel> levels = [] {
    std::vector<VectorLevel> l;
    for (VectorLevel v : {VectorLevel::Avx2, VectorLevel::Avx512})
      if (raster::best_vector_level() >= v) l.push_back(v);
    return l;
  }();
  // Without this the comparison loop would run over no levels and the test would pass having
  // checked nothing.
  if (levels.empty()) GTEST_SKIP() << "no vector unit";
  uint32_t state = 7;
  for (const bool lock : {false, true})
    for (const bool with_sel : {false, true})
      for (const float paint_alpha : {1.0f, 0.6f, 0.0f})
        for (const size_t count : {size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
          // The paint's alpha follows its three colour channels, and each pixel in px is laid out
          // the same way, hence count * 4.
          const float paint[4] = {0.8f, 0.1f, 0.2f, paint_alpha};
          const NormalPaint p{paint, 3, pick(state), lock};
          std::vector<float> alpha(count), sel(count), px(count * 4);
          for (float& v : alpha) v = pick(state);
          // Filled even when no selection is passed, so the number of draws depends on count
          // alone.
          for (float& v : sel) v = pick(state);
          for (float& v : px) v = pick(state);
          // Rows are painted in place, so the scalar row and each vector level start from their
          // own copy of px.
          std::vector<float> want = px;
          paint_normal_row_scalar(p, alpha.data(), with_sel ? sel.data() : nullptr, want.data(), count);
          for (VectorLevel level : levels) {
            std::vector<float> got = px;
            paint_normal_row(p, alpha.data(), with_sel ? sel.data() : nullptr, got.data(), count, level);
            // Comparing bytes rather than floats lets equal NaNs match and tells -0.0 from 0.0.
            ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
                << "level " << int(level) << " count " << count << " lock " << lock << " sel " << with_sel;
          }
        }
}

// The composite of a plain Normal stroke, pixel by pixel over decoded regions, as the blend defines it.
void reference_composite(const raster::Surface& source, raster::Surface& target, const StrokeTile& tile,
                         const geom::Rect& rect, const float* paint, size_t n, float opacity,
                         const raster::Surface* selection, bool lock) {
  std::vector<float> px = *raster::read_region(source, rect);
  std::vector<float> sel;
  if (selection) sel = *raster::read_region(*selection, rect);
  const size_t spp = n + 1;
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      // px is indexed from the rect's corner but the tile from its own, so rect must lie within
      // tile (0, 0). With rect {3, 0, 61, 57}, pixel (5, 2) is 2 * 58 + 2 = 118 here and 2 * 64 +
      // 5 = 133 in the tile.
      const size_t i = static_cast<size_t>((y - rect.y0) * rect.width() + (x - rect.x0));
      const float a = tile.alpha[static_cast<size_t>(y) * kStrokeTileSize + static_cast<size_t>(x)];
      // Written as a negated test so that NaN is skipped along with zero and negative alpha.
      if (!(a > 0)) continue;
      // Tile alpha may exceed 1: 2.0 at opacity 0.9 gives 1.8, capped to 1.
      const float e = std::min(1.0f, a * opacity * (selection ? sel[i] : 1.0f));
      if (!(e > 0)) continue;
      float* q = px.data() + i * spp;
      if (lock && !(q[n] > 0)) continue;
      // Source-over with unpremultiplied colour: k is the paint's share, j the old alpha, m the
      // new one. With e 0.5, paint alpha 0.8 and j 0.5, k is 0.4 and m is 0.5 * 0.6 + 0.4 = 0.7.
      const float k = e * paint[n], j = q[n], m = j * (1 - k) + k;
      // m is 0 when both the pixel and the paint are transparent; the colour then stays as it was
      // instead of being divided by zero.
      if (m > 0)
        for (size_t c = 0; c < n; ++c) q[c] = (q[c] * j * (1 - k) + paint[c] * k) / m;
      if (!lock) q[n] = m;
    }
  // A failed assertion here returns from this helper only; the calling test carries on.
  ASSERT_TRUE(raster::write_region(target, rect, px));
}

// Rows straight from stored tiles: 8- and 16-bit RGBA and grey with alpha, a source whose default pixel
// shows where it has no tile, a part of the stroke tile inside the stroke's bounds, a selection, a lock.
TEST(StrokeBlend, CompositeRowsMatchThePixelByPixelBlend) {
  uint32_t state = 11;
  for (const raster::PixelFormat format :
       {raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U16, true},
        raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true},
        raster::PixelFormat{raster::ColorMode::Grayscale, raster::SampleType::U16, true}})
    for (const bool with_sel : {false, true})
      for (const bool lock : {false, true}) {
        const size_t spp = raster::samples_per_pixel(format), n = spp - 1;
        const std::vector<float> def(spp, 0.25f);
        raster::Surface source = raster::new_surface_with_default(format, def);
        std::vector<float> values(size_t{64} * 40 * spp);
        // Nine shares no factor with 4 or 2 samples per pixel, so the forced zeros fall on alpha
        // as well as on colour.
        for (size_t i = 0; i < values.size(); ++i) values[i] = i % 9 == 0 ? 0.0f : pick(state);
        ASSERT_TRUE(raster::write_region(source, {0, 0, 64, 40}, values));  // rows 40.. read the default
        source.tiles.erase(raster::TileKey{1, 0});
        raster::Surface sel =
            raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
        std::vector<float> sv(size_t{64} * 64);
        for (float& v : sv) v = pick(state);
        ASSERT_TRUE(raster::write_region(sel, {0, 0, 64, 64}, sv));

        BrushSettings s;
        s.color = {0.3f, 0.7f, 0.9f, 0.8f};
        s.opacity = 0.9f;
        StrokeRenderer r = new_stroke_renderer(s, format, 1);
        StrokeTile& tile = r.main.tiles[{0, 0}];
        for (float& a : tile.alpha) a = pick(state);
        // Set by hand since no dab was accumulated. The tile has alpha outside these bounds too,
        // which must not be painted, and rows 40 to 56 inside them lie over default pixels.
        r.main.bounds = {3, 0, 61, 57};
        r.main.dirty.insert({0, 0});
        raster::Surface got = source, want = source;
        const geom::Rect painted = composite_stroke(r, source, got, with_sel ? &sel : nullptr, lock, false);
        EXPECT_EQ(painted, r.main.bounds);

        const color::PixelSamples paint = color::rgba_to_pixel(format, s.color);
        // Takes the colour in the format's own channels, one for grey and three for RGB, then sets
        // the last sample to the brush alpha.
        std::vector<float> p(paint.values.begin(), paint.values.begin() + spp);
        p[n] = s.color[3];
        reference_composite(source, want, tile, r.main.bounds, p.data(), n, s.opacity,
                            with_sel ? &sel : nullptr, lock);
        // Reads the whole 64 x 64 area, beyond the bounds, so a stray write outside them shows up
        // as well.
        EXPECT_EQ(*raster::read_region_raw(got, {0, 0, 64, 64}),
                  *raster::read_region_raw(want, {0, 0, 64, 64}))
            << raster::pixel_format_text(format) << " sel " << with_sel << " lock " << lock;
      }
}

}  // namespace
}  // namespace qv::paint::stroke_blend_test
