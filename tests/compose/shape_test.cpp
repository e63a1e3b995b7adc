// Fill and stroke surfaces of stroked shapes and their cache.
#include "compose/shape.hpp"

#include <gtest/gtest.h>

#include "color/display_convert.hpp"
#include "fixture.hpp"

namespace qv::compose::shape_test {
namespace {

// Builds the shape the tests below vary: a closed square from (10, 10) to (50, 50) with a solid
// blue fill at `fill_alpha` and, only when `stroke_width` holds a value, an opaque red stroke.
// Blue and red share no channel, so one channel of a pixel tells which paint it came from.
vector::ShapeContent square(std::optional<float> stroke_width, float fill_alpha = 1.0f) {
  vector::ShapeContent s;
  vector::Subpath sp;
  sp.closed = true;
  // The three points of a knot coincide, so the sides are straight.
  for (auto [x, y] : {std::pair{10.0, 10.0}, {50.0, 10.0}, {50.0, 50.0}, {10.0, 50.0}})
    sp.knots.push_back({{x, y}, {x, y}, {x, y}, false});
  s.path.subpaths.push_back(sp);
  s.fill.emplace(vector::Fill::Solid{{raster::ColorMode::Rgb, {0, 0, 1, 0}, fill_alpha}});
  if (stroke_width) {
    vector::ShapeStroke st;
    st.width = *stroke_width;
    st.paint = vector::Fill{vector::Fill::Solid{{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}}};
    s.stroke = st;
  }
  return s;
}

TEST(RenderShapeSurfaces, SplitsFillAndStroke) {
  // Without a stroke there is nothing to split, and the result is nullopt rather than a pair with
  // an empty stroke surface.
  EXPECT_EQ(render_shape_surfaces(square(std::nullopt), {0, 0, 64, 64}), std::nullopt);
  auto parts = render_shape_surfaces(square(4.0f), {0, 0, 64, 64});
  ASSERT_TRUE(parts);
  // (30, 30) is at least 19 pixels from each side, far beyond a stroke of width 4, while column 10
  // is the first one inside the left side.
  EXPECT_FLOAT_EQ(color::pixel_rgba_at(parts->first, 30, 30)[2], 1.0f);   // fill inside
  EXPECT_FLOAT_EQ(color::pixel_rgba_at(parts->second, 30, 30)[3], 0.0f);  // no stroke inside
  EXPECT_FLOAT_EQ(color::pixel_rgba_at(parts->second, 10, 30)[0], 1.0f);  // stroke on the edge
  vector::ShapeContent no_fill = square(4.0f);
  no_fill.fill.reset();
  auto only_stroke = render_shape_surfaces(no_fill, {0, 0, 64, 64});
  ASSERT_TRUE(only_stroke);
  // A missing fill may come back as a surface without tiles or as transparent pixels; both count
  // as nothing painted.
  EXPECT_TRUE(only_stroke->first.tiles.empty() || color::pixel_rgba_at(only_stroke->first, 30, 30)[3] == 0.0f);
}

TEST(RenderShapeSurfaces, StoredRenderingRebuildsStrokeAlpha) {
  vector::ShapeContent s = square(2.0f, 0.5f);
  raster::Surface stored = raster::new_surface(test::rgba());
  // Green occurs in neither paint, so green in the result can only come from the stored rendering.
  // Both patches lie clear of the 2-pixel stroke, one above the fill's alpha of 0.5 and one below
  // it.
  ASSERT_TRUE(raster::fill_region(stored, {20, 20, 30, 30}, std::vector<float>{0, 1, 0, 0.75f}));
  ASSERT_TRUE(raster::fill_region(stored, {32, 32, 34, 34}, std::vector<float>{0, 1, 0, 0.25f}));
  s.cache = stored;
  auto parts = render_shape_surfaces(s, {0, 0, 64, 64});
  ASSERT_TRUE(parts);
  const color::Rgba mid = color::pixel_rgba_at(parts->second, 25, 25);
  EXPECT_NEAR(mid[3], 0.5f, 0.01f);  // (0.75 - 0.5) / (1 - 0.5)
  EXPECT_FLOAT_EQ(mid[1], 1.0f);     // colour from the stored pixels where no stroke was drawn
  // The same formula gives (0.25 - 0.5) / (1 - 0.5) = -0.5 here, which has to end as 0.
  EXPECT_EQ(color::pixel_rgba_at(parts->second, 33, 33)[3], 0.0f);  // stored alpha below the fill's
}

TEST(RenderShapeSurfaces, CacheHitsForEqualContentAndMissesOnEdits) {
  vector::ShapeContent s = square(3.0f);
  // The counter also holds misses of earlier calls, so only differences from this starting value
  // are compared.
  const uint64_t misses = shape_cache_misses();
  (void)render_shape_surfaces(s, {0, 0, 64, 64});
  const vector::ShapeContent twin = s;  // another layer with equal content
  (void)render_shape_surfaces(twin, {0, 0, 64, 64});
  EXPECT_EQ(shape_cache_misses(), misses + 1);
  s.stroke->dash_offset = 0.5f;
  (void)render_shape_surfaces(s, {0, 0, 64, 64});
  EXPECT_EQ(shape_cache_misses(), misses + 2);
  // Each pass asks for another rectangle width, so two more distinct renderings are requested than
  // the cache may hold, and its size must stop at the limit.
  for (int i = 0; i < int(kShapeCacheEntries) + 2; ++i) (void)render_shape_surfaces(s, {0, 0, 10 + i, 10});
  EXPECT_EQ(shape_cache_size(), kShapeCacheEntries);
}

// A 2 × 1 pattern: `left` then `right`, opaque.
doc::Pattern two_texel_pattern(std::array<float, 3> left, std::array<float, 3> right) {
  doc::Pattern p;
  // The id is the same whatever the colours, which lets the last test swap the pixels behind an
  // unchanged id.
  p.id = "two-texels";
  p.name = "Two";
  p.width = 2;
  p.height = 1;
  p.surface = raster::new_surface(test::rgba());
  const float a[4] = {left[0], left[1], left[2], 1}, b[4] = {right[0], right[1], right[2], 1};
  raster::write_pixel(p.surface, 0, 0, a);
  raster::write_pixel(p.surface, 1, 0, b);
  return p;
}

// A stroked shape painted with a pattern: both surfaces show the pattern tiled from the shape's corner;
// the kept rendering is never reused without the patterns or for other pixels under the same id.
TEST(RenderShapeSurfaces, PatternPaintsAndTheirCacheKey) {
  vector::ShapeContent s = square(4.0f);
  const vector::Fill pattern{vector::Fill::Pattern{.name = "Two", .scale = 1, .id = "two-texels"}};
  s.fill = pattern;
  s.stroke->paint = pattern;
  // Outside alignment puts the left band of the stroke on columns 6 to 9, so columns 7 and 8 show
  // stroke with no fill beneath.
  s.stroke->align = vector::StrokeAlign::Outside;
  std::vector<doc::Pattern> patterns{two_texel_pattern({1, 0, 0}, {0, 1, 0})};
  const auto first = [&](const PatternCache* cache) {
    auto parts = render_shape_surfaces(s, {0, 0, 64, 64}, cache);
    EXPECT_TRUE(parts);
    // A failed render yields empty surfaces, so the test records the failure without dereferencing
    // an empty optional.
    return parts ? *parts : std::pair<raster::Surface, raster::Surface>{};
  };
  {
    const PatternCache cache = new_pattern_cache(patterns);
    const auto parts = first(&cache);
    for (const int32_t x : {20, 21}) {
      const color::Rgba fill = color::pixel_rgba_at(parts.first, x, 30);
      EXPECT_FLOAT_EQ(fill[x % 2 ? 1 : 0], 1.0f) << x;  // the square starts at 10: even columns red
      EXPECT_FLOAT_EQ(fill[3], 1.0f);
    }
    for (const int32_t x : {7, 8}) {
      const color::Rgba stroke = color::pixel_rgba_at(parts.second, x, 30);
      // Column 8 is red and column 7 green, the same phase as in the fill: the tiling carries on
      // to the left of the corner at 10.
      EXPECT_FLOAT_EQ(stroke[x % 2 ? 1 : 0], 1.0f) << x;
      EXPECT_FLOAT_EQ(stroke[3], 1.0f);
    }
  }
  // The shape and rectangle equal those just rendered with patterns, so reusing that rendering
  // would show an opaque pixel here.
  EXPECT_EQ(color::pixel_rgba_at(first(nullptr).first, 20, 30)[3], 0.0f) << "no patterns: nothing painted";
  patterns[0] = two_texel_pattern({0, 0, 1}, {0, 0, 1});
  const PatternCache repainted = new_pattern_cache(patterns);
  // The old pattern has red at column 20, so a stale rendering would give 0 in the blue channel.
  EXPECT_FLOAT_EQ(color::pixel_rgba_at(first(&repainted).first, 20, 30)[2], 1.0f) << "new pixels, same id";
}

}  // namespace
}  // namespace qv::compose::shape_test
