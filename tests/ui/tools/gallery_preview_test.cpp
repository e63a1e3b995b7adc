// The Filter Gallery's preview pipeline: the view over the preview area (scale, centre, region, step),
// the zoom steps and labels, the render key, sampling a region, when the preview is rendered again and
// when not, and the thumbnails made six per frame; the pane itself in a bare toolkit context.
#include "ui/tools/gallery_preview.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "commands/catalogue.hpp"
#include "ui/dialogs/filter_gallery/gallery_pane.hpp"
#include "ui/dialogs/filter_gallery/gallery_window.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/gallery.hpp"

namespace qv::ui::gallery_preview_test {
namespace {

using json = nlohmann::json;
using testing::BareFrames;

TEST(GalleryView, FitNeverEnlargesAndKeepsAMargin) {
  // A 4000 × 2000 document in a 1024 × 524 area: (1024 − 24) / 4000 = 0.25 wins.
  GalleryView v = gallery_view(0, {7, 7}, 1024, 524, 4000, 2000);
  // The height gives the same limit here, (524 − 24) / 2000 = 0.25, so the margin of 24 counts in
  // both directions.
  EXPECT_FLOAT_EQ(v.scale, 0.25f);
  // The stored centre (7, 7) is passed in to show that Fit disregards it.
  EXPECT_EQ(v.centre, (std::array<float, 2>{2000, 1000})) << "Fit centres the document";
  EXPECT_EQ(v.region, (geom::Rect{0, 0, 4000, 2000}));
  // The step is the number of document pixels to one on screen, 1 / 0.25 = 4, so no more is
  // sampled than can be seen.
  EXPECT_EQ(v.step, 4u);
  // A small document fits at 100 %, not larger.
  v = gallery_view(0, {}, 1000, 800, 300, 200);
  // The area would allow (1000 − 24) / 300 ≈ 3.25, which the limit brings down to 1.
  EXPECT_FLOAT_EQ(v.scale, 1);
  EXPECT_EQ(v.step, 1u);
  // Never below 0.5 %; a huge document still shows.
  EXPECT_FLOAT_EQ(gallery_view(0, {}, 100, 100, 1000000, 10).scale, 0.005f);
  // The floor decides the step as well: 76 / 1000000 is raised to 0.005, and 1 / 0.005 = 200.
  EXPECT_EQ(gallery_view(0, {}, 100, 100, 1000000, 10).step, 200u);
}

TEST(GalleryView, AFixedZoomUsesTheStoredCentreAndClipsTheRegion) {
  // At 200 % the 400 × 200 area shows 200 × 100 document pixels. Around (100, 50) that is x 0 to
  // 200 and y 0 to 100.
  GalleryView v = gallery_view(2, {100, 50}, 400, 200, 300, 300);
  EXPECT_EQ(v.centre, (std::array<float, 2>{100, 50}));
  EXPECT_EQ(v.region, (geom::Rect{0, 0, 200, 100}));
  EXPECT_EQ(v.step, 1u) << "enlarged: every pixel";
  EXPECT_EQ(gallery_view(0.125f, {150, 150}, 400, 200, 300, 300).step, 8u);
  // Panned off the document: nothing to show.
  EXPECT_EQ(gallery_view(1, {5000, 5000}, 400, 200, 300, 300).region, geom::Rect{});
  // Converting NaN to an integer is undefined in C++, so the corners have to be settled before the
  // region is built.
  EXPECT_EQ(gallery_view(1, {NAN, NAN}, 400, 200, 300, 300).region, geom::Rect{}) << "NaN corners read as 0";
  EXPECT_EQ(gallery_view(1, {0, 0}, -5, NAN, 300, 300).region, geom::Rect{});
}

// Zoom 0 stands for Fit and sits below the smallest step. A value between two steps goes to the
// nearest one in the direction asked, 0.3 up to 0.5 and 3 down to 2, and 4 is the upper end.
TEST(GalleryZoom, StepsLabelsAndTheChoosersTable) {
  EXPECT_FLOAT_EQ(gallery_zoom_in(0), 0.125f) << "from Fit, whatever the fit scale";
  EXPECT_FLOAT_EQ(gallery_zoom_in(1), 2);
  EXPECT_FLOAT_EQ(gallery_zoom_in(4), 4);
  EXPECT_FLOAT_EQ(gallery_zoom_in(0.3f), 0.5f);
  EXPECT_FLOAT_EQ(gallery_zoom_out(0.125f), 0) << "below 12.5 %: Fit";
  EXPECT_FLOAT_EQ(gallery_zoom_out(4), 2);
  EXPECT_FLOAT_EQ(gallery_zoom_out(0), 0);
  EXPECT_FLOAT_EQ(gallery_zoom_out(3), 2);
  EXPECT_EQ(gallery_zoom_label(0), "Fit");
  // 12.5 is rounded to a whole percentage, so the label reads slightly higher than the zoom
  // itself.
  EXPECT_EQ(gallery_zoom_label(0.125f), "13%");
  EXPECT_EQ(gallery_zoom_label(2), "200%");
}

// The preview is rendered again when this key changes, so a setting missing from it would leave an
// outdated picture on screen.
TEST(GalleryRenderKey, FollowsTheSettingsTextTheRegionAndTheStep) {
  const json a = {{"effects", json::array()}}, b = {{"effects", json::array({1})}};
  const geom::Rect r{0, 0, 10, 10};
  EXPECT_EQ(gallery_render_key(a, r, 1), gallery_render_key(a, r, 1));
  EXPECT_NE(gallery_render_key(a, r, 1), gallery_render_key(b, r, 1));
  EXPECT_NE(gallery_render_key(a, r, 1), gallery_render_key(a, {0, 0, 10, 11}, 1));
  EXPECT_NE(gallery_render_key(a, r, 1), gallery_render_key(a, r, 2));
}

// Writes a pixel's own position into its colour, red for x and green for y, so a sampled pixel
// tells where it came from. Eight bits hold this up to 255, beyond which positions could no longer
// be told apart.
raster::Surface numbered_surface(int32_t w, int32_t h) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const std::array<float, 4> px{x / 255.0f, y / 255.0f, 0, 1};
      raster::write_pixel(s, x, y, px);
    }
  return s;
}

TEST(SampleSurfaceRegion, EveryStepthPixelFromTheCorner) {
  const raster::Surface s = numbered_surface(40, 30);
  // A size that does not divide evenly is rounded up: 10 / 3 gives 4 columns and 7 / 3 gives 3
  // rows. The last column reads x = 12, still inside the region's end at 13.
  const raster::Surface out = sample_surface_region(s, {3, 5, 13, 12}, 3);  // 10 × 7 → 4 × 3
  std::array<float, 4> px{};
  raster::sample_pixel(out, 3, 2, px);
  EXPECT_NEAR(px[0] * 255, 12, 0.01);  // 3 + 3 × 3
  EXPECT_NEAR(px[1] * 255, 11, 0.01);  // 5 + 2 × 3
  EXPECT_EQ(raster::surface_content_bounds(out), (geom::Rect{0, 0, 4, 3}));
  EXPECT_EQ(out.format, s.format);
  // An empty region with a step of 0 must give an empty surface, without dividing by the step or
  // looping on it.
  EXPECT_TRUE(sample_surface_region(s, {}, 0).tiles.empty());
  const GalleryImage img = surface_to_color_image(out, 4, 3);
  ASSERT_EQ(img.rgba.size(), 48u);
  // Four bytes a pixel in rows of 4: row 2, column 3 is pixel 11, whose red byte is the x it was
  // sampled from.
  EXPECT_EQ(img.rgba[(2 * 4 + 3) * 4], 12);
  EXPECT_EQ(img.rgba[(2 * 4 + 3) * 4 + 3], 255);
}

// A session filled in by hand with one effect on its stack. Zoom and centre keep their defaults,
// so the preview starts at Fit.
FilterGallerySession open_session(uint32_t w, uint32_t h) {
  FilterGallerySession s;
  // The source is held to the 255 positions its colours can number, while width and height below
  // keep the size asked for. Sessions larger than that have a source smaller than their stated
  // size.
  s.source = numbered_surface(static_cast<int32_t>(std::min(w, 255u)), static_cast<int32_t>(std::min(h, 255u)));
  s.thumbnail_source = numbered_surface(80, 56);
  s.width = w;
  s.height = h;
  s.effects = {new_gallery_layer(3)};
  s.layer_name = "Layer 1";
  return s;
}

// The result says whether this call rendered, and preview_renders counts the renders. Three calls
// change something and two do not, which gives the 3 at the end.
TEST(RefreshGalleryPreview, AnUnchangedKeyRendersNothing) {
  const auto catalogue = commands::full_catalogue();
  FilterGallerySession s = open_session(200, 100);
  GalleryView v = gallery_view(s.zoom, s.preview_center, 600, 400, s.width, s.height);
  EXPECT_TRUE(refresh_gallery_preview(s, v, {10, 20}, {600, 400}, catalogue));
  EXPECT_FALSE(refresh_gallery_preview(s, v, {10, 20}, {600, 400}, catalogue));
  EXPECT_EQ(s.preview_renders, 1u);
  // Centred: (10 + 300 − 100, 20 + 200 − 50).
  EXPECT_EQ(s.image_rect, (std::array<float, 4>{210, 170, 410, 270}));
  // A parameter of the stack changes the settings' text: rendered again.
  s.effects[0].params["grain"] = 7;
  EXPECT_TRUE(refresh_gallery_preview(s, v, {10, 20}, {600, 400}, catalogue));
  // A pane of another size changes the region.
  v = gallery_view(1, {100, 50}, 100, 100, s.width, s.height);
  // At 100 % the smaller pane shows x 50 to 150 of the document in place of its full width, so the
  // key changes although the effects do not.
  EXPECT_TRUE(refresh_gallery_preview(s, v, {10, 20}, {100, 100}, catalogue));
  // Panned off the document: nothing rendered, the last picture's key and place stay.
  const auto key = s.render_key;
  const auto rect = s.image_rect;
  v = gallery_view(1, {5000, 50}, 100, 100, s.width, s.height);
  // An empty region is turned away before the key and place are stored, so the last picture is
  // still valid when the person pans back.
  EXPECT_FALSE(refresh_gallery_preview(s, v, {10, 20}, {100, 100}, catalogue));
  EXPECT_EQ(s.render_key, key);
  EXPECT_EQ(s.image_rect, rect);
  EXPECT_EQ(s.preview_renders, 3u);
  // The effect commands run: the preview renders with no error to show.
  EXPECT_TRUE(s.missing_effects.empty());
  EXPECT_FALSE(s.effect_error) << *s.effect_error;
}

// The result tells the caller whether more remain for a later frame. Fifteen effects take three
// calls, 6 + 6 + 3, and the third returns false because it finishes the list.
TEST(BuildGalleryThumbnails, SixPerFrameOnlyForOpenCategoriesAndNeverAgain) {
  const auto catalogue = commands::full_catalogue();
  FilterGallerySession s = open_session(100, 100);
  EXPECT_FALSE(build_gallery_thumbnails(s, catalogue)) << "every category closed: nothing to make";
  EXPECT_EQ(std::count(s.thumbnail_built.begin(), s.thumbnail_built.end(), true), 0);
  s.category_open[0] = true;  // Artistic: 15 effects
  EXPECT_TRUE(build_gallery_thumbnails(s, catalogue));
  EXPECT_EQ(std::count(s.thumbnail_built.begin(), s.thumbnail_built.end(), true), 6);
  EXPECT_TRUE(build_gallery_thumbnails(s, catalogue));
  EXPECT_FALSE(build_gallery_thumbnails(s, catalogue));
  EXPECT_EQ(std::count(s.thumbnail_built.begin(), s.thumbnail_built.end(), true), 15);
  // Index 15 is the first effect after the open category's 0 to 14, and its own category is still
  // closed.
  EXPECT_FALSE(s.thumbnail_built[15]);
}

TEST(FilterGalleryPane, TheButtonsAndTheLayerListActOnTheSession) {
  const auto catalogue = commands::full_catalogue();
  FilterGallerySession s = open_session(200, 100);
  s.effects.push_back(new_gallery_layer(20));
  BareFrames h(ImVec2(800, 580));  // the whole bare screen
  std::optional<std::string> result;
  bool repaint = false;
  const auto draw = [&] {
    filter_gallery_pane(&s, {0, 0, 800, 580}, gallery_pane_colours(theme_palette()), result, catalogue, repaint);
  };
  h.frame(-50, -50, false, draw);
  EXPECT_EQ(s.preview_renders, 1u);
  h.frame(-50, -50, false, draw);
  EXPECT_EQ(s.preview_renders, 1u) << "a steady frame renders nothing";
  h.click(BareFrames::middle(BareFrames::rect("qv-gallery-zoom-in")), draw);
  // The session began at Fit, so the first zoom in goes to the lowest fixed step, as the zoom test
  // above expects of 0.
  EXPECT_FLOAT_EQ(s.zoom, 0.125f);
  h.click(BareFrames::middle(BareFrames::rect("qv-gallery-eye.0")), draw);
  EXPECT_FALSE(s.effects[0].visible);
  h.click(BareFrames::middle(BareFrames::rect("qv-gallery-layer.0")), draw);
  EXPECT_EQ(s.selected, 0u);
  h.click(BareFrames::middle(BareFrames::rect("qv-gallery-cancel")), draw);
  // The pane reports the button through result and leaves the session in place, so the same
  // session can go on to the OK check.
  EXPECT_EQ(result, "cancel");
  // The gallery's command is in the catalogue: OK hands the stack to it.
  result.reset();
  // Unlike the window test below, this one passes the full catalogue, in which OK finds its
  // command and is available.
  h.click(BareFrames::middle(BareFrames::rect("qv-gallery-ok")), draw);
  EXPECT_EQ(result, "ok");
}

TEST(FilterGalleryWindow, CoversTheWindowWhileOpenAndCancelClosesIt) {
  auto state = new_app_state(commands::new_full_engine(), PlatformServices{});
  BareFrames h(ImVec2(10, 10), ImVec2(900, 620));
  const auto draw = [&] { filter_gallery_window(*state); };
  h.frame(-50, -50, false, draw);
  // An item that was not drawn has a rect of zeros, so a right edge of 0 means the window is
  // absent.
  EXPECT_EQ(BareFrames::rect("qv-window.filterGallery").x1, 0) << "no session, no window";
  state->modal_sessions.gallery = open_session(200, 100);
  h.frame(-50, -50, false, draw);
  EXPECT_FLOAT_EQ(BareFrames::rect("qv-window.filterGallery").x1, 900);
  // OK is unavailable without the gallery's command: the session stays.
  h.click(BareFrames::middle(BareFrames::rect("qv-gallery-ok")), draw);
  // The click on OK had no effect. Had it been accepted, the window would have closed the session,
  // as Cancel does next.
  EXPECT_TRUE(state->modal_sessions.gallery);
  h.click(BareFrames::middle(BareFrames::rect("qv-gallery-cancel")), draw);
  EXPECT_FALSE(state->modal_sessions.gallery);
}

}  // namespace
}  // namespace qv::ui::gallery_preview_test
