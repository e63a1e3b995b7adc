// Selection outlines as segments: whole edges merge into one segment, coarse cells sample their
// middle, a selection cut by the rectangle is outlined along the cut, and 0.5 is not selected.
#include <gtest/gtest.h>

#include "ui/canvas/overlays/outline.hpp"

namespace qv::ui::outline_test {
namespace {

raster::Surface selection(const geom::Rect& r, float value = 1.0f, raster::SampleType type = raster::SampleType::U8) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, type, false});
  const std::array<float, 1> v{value};
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) raster::write_pixel(s, x, y, v);
  return s;
}

using Segs = std::vector<OutlineSegment>;

TEST(MaskOutline, Segments) {
  const raster::Surface full = selection({0, 0, 100, 100});
  const Segs square{{0, 0, 100, 0}, {0, 100, 100, 100}, {0, 0, 0, 100}, {100, 0, 100, 100}};
  EXPECT_EQ(mask_outline_segments(full, {0, 0, 100, 100}, 1), square);
  EXPECT_EQ(mask_outline_segments(full, {0, 0, 100, 100}, 0), square);
  EXPECT_EQ(mask_outline_segments(full, {0, 0, 100, 100}, 8),
            (Segs{{0, 0, 96, 0}, {0, 96, 96, 96}, {0, 0, 0, 96}, {96, 0, 96, 96}}));
  // Cut by the rectangle: the outline runs along the cut edges only where the selection is cut.
  EXPECT_EQ(mask_outline_segments(full, {50, 50, 150, 150}, 1),
            (Segs{{50, 50, 100, 50}, {50, 100, 100, 100}, {50, 50, 50, 100}, {100, 50, 100, 100}}));
  const raster::Surface dot = selection({5, 7, 6, 8});
  EXPECT_EQ(mask_outline_segments(dot, {0, 0, 20, 20}, 1), (Segs{{5, 7, 6, 7}, {5, 8, 6, 8}, {5, 7, 5, 8}, {6, 7, 6, 8}}));
  EXPECT_TRUE(mask_outline_segments(selection({0, 0, 10, 10}, 0.5f, raster::SampleType::F32), {0, 0, 20, 20}, 1).empty());
  EXPECT_TRUE(mask_outline_segments(full, {10, 10, 10, 20}, 1).empty());
  // Negative coordinates floor the right way.
  const raster::Surface left = selection({-20, -20, -10, -10});
  EXPECT_EQ(mask_outline_segments(left, {-40, -40, 0, 0}, 1).size(), 4u);
}

}  // namespace
}  // namespace qv::ui::outline_test
