// Auto-Align and panorama warping walks.
#include "edit/layers/align_warp.hpp"

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace qv::edit::align_warp_test {
namespace {

using namespace engine;

// A stand-in warp that moves content by the homography's translation and records its calls.
struct RecordingWarp {
  std::vector<WarpInterpolation> calls;
  // The returned function captures this, so the RecordingWarp must outlive every use of it.
  HomographyWarp fn() {
    return [this](const raster::Surface& s, const geom::Rect&, const AlignmentPlacement& p, double ox,
                  double oy, WarpInterpolation interp) -> std::optional<raster::Surface> {
      calls.push_back(interp);
      // A negative x translation is the tests' signal for a warp that yields nothing. The call is
      // recorded first, so failed warps still count.
      if (p.homography[2] < 0) return std::nullopt;
      raster::Surface out = s;  // same format and default pixel
      out.tiles.clear();
      // Only pixels that differ from the default lie in these bounds, so a white mask with one
      // black pixel has just that pixel moved.
      const geom::Rect cb = raster::surface_content_bounds(s);
      std::vector<float> px(raster::samples_per_pixel(s.format));
      for (int32_t y = cb.y0; y < cb.y1; ++y)
        for (int32_t x = cb.x0; x < cb.x1; ++x) {
          raster::sample_pixel(s, x, y, px);
          raster::write_pixel(out, x + static_cast<int32_t>(p.homography[2] + ox),
                              y + static_cast<int32_t>(p.homography[5] + oy), px);
        }
      return out;
    };
  }
};

// Runs three layers through the warp: one with pixels and a mask, one with no pixels, and a group,
// which has no pixels of its own to align.
TEST(AlignWarp, AlignLayerPixelsWarpsPixelsAndMasks) {
  doc::Document d = doc::testing::document_with({"a", "empty"});
  doc::find_layer(d, doc::testing::layer_id(d, "a"))->mask = doc::new_white_mask();
  // The black pixel gives the white mask some content; without it the mask would have no bounds to
  // follow.
  raster::write_pixel(doc::find_layer(d, doc::testing::layer_id(d, "a"))->mask->surface, 3, 3,
                      std::vector<float>{0});
  auto& empty = std::get<raster::Surface>(doc::find_layer(d, doc::testing::layer_id(d, "empty"))->content);
  empty = raster::new_surface(doc::testing::rgba8());
  d.layers.push_back(doc::new_layer("g", doc::GroupContent{}));

  std::vector<AlignmentPlacement> p(3);
  for (auto& e : p) e.projection = 0, e.homography[2] = 10;
  const std::vector<doc::LayerId> ids{doc::testing::layer_id(d, "a"), doc::testing::layer_id(d, "empty"),
                                      doc::testing::layer_id(d, "g")};
  RecordingWarp w;
  const std::vector<size_t> two{0, 1};
  auto r = align_layer_pixels(d, two, ids, p, WarpInterpolation::Nearest, w.fn());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  // The two calls are a's pixels with the requested Nearest, then its mask with Bilinear whatever
  // was asked for. The empty layer adds no call.
  EXPECT_EQ(w.calls,
            (std::vector<WarpInterpolation>{WarpInterpolation::Nearest, WarpInterpolation::Bilinear}));
  EXPECT_EQ(raster::surface_content_bounds((*r)[0].pixels).x0, 10);
  ASSERT_TRUE((*r)[0].mask);
  // The mask pixel at (3, 3) moves by the same 10 as the layer's pixels, to x = 13.
  EXPECT_EQ(raster::surface_content_bounds(*(*r)[0].mask), (geom::Rect{13, 3, 14, 4}));
  EXPECT_TRUE((*r)[1].pixels.tiles.empty());  // nothing to warp: an unchanged copy
  EXPECT_FALSE((*r)[1].mask);

  const std::vector<size_t> with_group{0, 2};
  auto g = align_layer_pixels(d, with_group, ids, p, WarpInterpolation::Bicubic, w.fn());
  ASSERT_FALSE(g);
  // The index 2 in the order is resolved through the ids, so the error names the group's own id.
  // One bad layer fails the whole call, although layer a could be warped.
  EXPECT_EQ(g.error(), CommandError::no_such_layer(ids[2]));
  // Without a projection the layer counts as not placed, and the call fails instead of skipping it
  // as the entry list does.
  p[0].projection.reset();
  auto lost = align_layer_pixels(d, two, ids, p, WarpInterpolation::Bicubic, w.fn());
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), CommandError::failed("Auto-Align lost a layer's placement"));
}

TEST(AlignWarp, PanoramaWarpRaisesProgressAndStopsOnCancel) {
  const std::vector<raster::Surface> images(
      3, std::get<raster::Surface>(doc::testing::pixel_layer("x").content));
  // No projection is set here, and the warps still run: this walk does not need one, unlike
  // align_layer_pixels.
  std::vector<AlignmentPlacement> p(3);
  p[1].homography[2] = -1;  // this warp yields nothing
  const std::vector<size_t> order{0, 1, 2};
  RecordingWarp w;
  JobProgress job;
  report_job_progress(job, 0.5f, "");  // a later, smaller value never lowers it
  auto r = warp_rizovuzeda_images(job, order, images, p, 4, 2, w.fn());
  ASSERT_TRUE(r);
  // The image whose warp yields nothing is dropped, so results no longer line up with the order's
  // indices, though all three calls were made.
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ(w.calls, std::vector<WarpInterpolation>(3, WarpInterpolation::Bicubic));
  // This is the step for index 2 of 3, about 0.517. By the same formula indices 0 and 1 give 0.35
  // and 0.433, both under the 0.5 already reported.
  EXPECT_FLOAT_EQ(job.progress(), 0.35f + 0.25f * 2 / 3);
  // With no translation in the placement, the shift of 4 comes from the x offset argument alone.
  EXPECT_EQ(raster::surface_content_bounds((*r)[0]).x0, 4);

  JobProgress cancelled;
  // Cancelling before the call must give the cancelled error, not an empty list of images.
  cancelled.cancel();
  auto c = warp_rizovuzeda_images(cancelled, order, images, p, 0, 0, w.fn());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), CommandError::cancelled());
}

}  // namespace
}  // namespace qv::edit::align_warp_test
