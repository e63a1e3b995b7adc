// The View menu's canvas display modes without a display: the pixel aspect in the one screen-document
// mapping (round trips over ratios, flips and zooms, the wheel and the fit), the current choice's
// ratio, the pattern preview's copies around the document and the pixel art preview's sampling.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::canvas_display_modes_test {
namespace {

CanvasView seen(uint32_t w, uint32_t h, float zoom, std::pair<float, float> center) {
  CanvasView v;
  v.doc_size = {w, h};
  v.zoom = zoom;
  v.center = center;
  v.fit_pending = false;
  return v;
}

std::unique_ptr<AppState> editor_with(uint32_t w, uint32_t h) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  doc::Document d = doc::new_document("t", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(surface, {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, std::vector<float>{0, 0, 1, 1});
  d.layers.push_back(doc::new_layer("pixels", std::move(surface)));
  engine::add_document(s->engine, std::move(d));
  sync_document_views(*s);
  return s;
}

TEST(CanvasPixelAspect, DocumentPointsMapToTheScreenAndBackAtEveryRatioFlipAndZoom) {
  const CanvasRect rect{10, 20, 810, 620};
  for (const float ratio : {1.0f, 0.91f, 1.33f, 2.0f, 0.1f, 10.0f})
    for (const bool flip : {false, true})
      for (const float zoom : {0.05f, 1.0f, 3.5f, 64.0f}) {
        const CanvasMapping m = CanvasMapping::of(rect, seen(300, 200, zoom, {120, 80}), flip, ratio);
        for (const std::array<double, 2> p : {std::array<double, 2>{0, 0}, {120, 80}, {299.5, 13.25}, {-40, 250}}) {
          const auto s = m.doc_to_screen(p[0], p[1]);
          const auto back = m.screen_to_doc(s[0], s[1]);
          EXPECT_NEAR(back[0], p[0], 1e-6) << ratio << " " << flip << " " << zoom;
          EXPECT_NEAR(back[1], p[1], 1e-6) << ratio << " " << flip << " " << zoom;
        }
        // One document pixel is zoom × ratio points wide and zoom points tall, mirrored or not.
        const auto a = m.doc_to_screen(5, 5), b = m.doc_to_screen(6, 6);
        EXPECT_NEAR(std::abs(b[0] - a[0]), static_cast<double>(zoom) * ratio, 1e-4);
        EXPECT_NEAR(b[1] - a[1], zoom, 1e-6);
        const CanvasRect im = m.image_rect(300, 200);
        EXPECT_NEAR(im.width(), 300.0 * zoom * ratio, 1e-2 * std::max(1.0, 300.0 * zoom * ratio / 1000));
        EXPECT_NEAR(im.height(), 200.0 * zoom, 1e-2);
        // The view centre stays under the canvas centre whatever the ratio.
        const auto c = m.screen_to_doc(rect.center()[0], rect.center()[1]);
        EXPECT_NEAR(c[0], 120, 1e-6);
      }
  // A ratio that is no usable number draws square pixels instead of dividing by it.
  for (const float broken : {0.0f, -2.0f, NAN, INFINITY}) {
    const CanvasMapping m = CanvasMapping::of(rect, seen(300, 200, 2, {120, 80}), false, broken);
    EXPECT_DOUBLE_EQ(m.zoom_x(), 2.0) << broken;
    EXPECT_TRUE(std::isfinite(m.screen_to_doc(0, 0)[0])) << broken;
  }
}

TEST(CanvasPixelAspect, TheCurrentChoiceGivesItsRatioOnlyWhileTheCorrectionIsOn) {
  struct Case {
    const char* choice;
    float ratio;
  };
  for (const Case& c : {Case{"square", 1}, Case{"anamorphic2To1", 2}, Case{"d1DvNtsc", 0.91f}, Case{"hdv1080", 1.33f},
                       Case{"custom:1.5:Wide", 1.5f}, Case{"custom:0.25:a:b", 0.25f}, Case{"custom:10:Max", 10},
                       Case{"custom:50:Far", 1}, Case{"custom:0.05:Thin", 1}, Case{"custom:nan:N", 1},
                       Case{"custom:abc:x", 1}, Case{"custom:1.5", 1}, Case{"custom:", 1}, Case{"noSuchPreset", 1}}) {
    MenuChoiceState v;
    v.pixel_aspect_ratio = c.choice;
    EXPECT_FLOAT_EQ(canvas_pixel_aspect(v), 1.0f) << c.choice << " without the correction";
    v.pixel_aspect_ratio_correction = true;
    EXPECT_FLOAT_EQ(canvas_pixel_aspect(v), c.ratio) << c.choice;
  }
  EXPECT_FALSE(pixel_aspect_preset("custom"));
  EXPECT_FLOAT_EQ(pixel_aspect_ratio_value("dvcproHd1080"), 1.5f);
}

TEST(CanvasPixelAspect, WheelZoomPanAndFitFollowTheStretchedPixels) {
  const CanvasRect rect{0, 0, 800, 600};
  for (const float ratio : {0.5f, 2.0f})
    for (const bool flip : {false, true}) {
      CanvasView v = seen(1000, 1000, 1.0f, {500, 500});
      const std::array<float, 2> pointer{700, 100};
      const auto before = CanvasMapping::of(rect, v, flip, ratio).screen_to_doc(pointer[0], pointer[1]);
      apply_wheel_action(v, rect, flip, {WheelAction::Kind::Zoom, 3.0, 0, 0}, pointer, ratio);
      const auto after = CanvasMapping::of(rect, v, flip, ratio).screen_to_doc(pointer[0], pointer[1]);
      EXPECT_NEAR(after[0], before[0], 1e-3) << ratio << " " << flip;
      EXPECT_NEAR(after[1], before[1], 1e-3) << ratio << " " << flip;
      // A pan moves the picture with the pointer: the point under (400, 300) ends under (420, 310).
      const auto held = CanvasMapping::of(rect, v, flip, ratio).screen_to_doc(400, 300);
      apply_wheel_action(v, rect, flip, {WheelAction::Kind::Pan, 1, 20, 10}, std::nullopt, ratio);
      const auto moved = CanvasMapping::of(rect, v, flip, ratio).doc_to_screen(held[0], held[1]);
      EXPECT_NEAR(moved[0], 420, 1e-3) << ratio << " " << flip;
      EXPECT_NEAR(moved[1], 310, 1e-3) << ratio << " " << flip;
    }
  // The fit sees an 800 × 100 document twice as wide: 960 points for 1600 (square, it fits at 100 %).
  CanvasView fit;
  fit.fit_pending = true;
  (void)update_view(fit, 800, 100, 1000, 1000, true, 2.0f);
  EXPECT_FLOAT_EQ(fit.zoom, 960.0f / 1600.0f);
  // Without overscroll a stretched document larger than the canvas stops at its edge.
  CanvasView far = seen(400, 100, 1.0f, {0, 50});
  (void)clamp_view_center(far, 400, 300, 2.0f);
  EXPECT_FLOAT_EQ(far.center.first, 100.0f);  // half of 400 points is 100 stretched pixels
}

TEST(CanvasPixelAspect, TheFramePlanAndTheDocumentPointUnderAWindowPointAgree) {
  auto s = editor_with(200, 100);
  s->views[0] = seen(200, 100, 1.0f, {100, 50});
  s->ui.menu_choice.pixel_aspect_ratio = "anamorphic2To1";
  MemoryTextureStore store;
  const CanvasRect host{0, 0, 1000, 600};
  s->canvas_area = host;
  const CanvasFramePlan square = plan_canvas_frame(*s, store, 0, host, s->views[0], true, {});
  EXPECT_FLOAT_EQ(square.image.width(), 200);
  s->ui.menu_choice.pixel_aspect_ratio_correction = true;
  const CanvasFramePlan wide = plan_canvas_frame(*s, store, 0, host, s->views[0], true, {});
  EXPECT_FLOAT_EQ(wide.pixel_aspect, 2);
  EXPECT_EQ(wide.image, (CanvasRect{300, 250, 700, 350}));
  // A point 3 points right of the page's left edge is in document column 1, as the canvas draws it.
  const auto p = canvas_document_point(*s, 303, 260);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ((*p)[0], 1.5);
  EXPECT_DOUBLE_EQ((*p)[1], 10);
  s->ui.menu_choice.flip_horizontal = true;
  const auto q = canvas_document_point(*s, 303, 260);
  ASSERT_TRUE(q);
  EXPECT_DOUBLE_EQ((*q)[0], 198.5);  // mirrored: the left edge shows the last column
}

TEST(CanvasPatternPreview, TheCopiesAroundTheDocumentReachAsFarAsTheCanvasShows) {
  const CanvasRect rect{0, 0, 1000, 600};
  struct Case {
    float zoom, ratio;
    std::pair<float, float> center;
    bool flip;
    size_t copies;
  };
  // Zoomed out every neighbour shows; with the document's left edge on the canvas's left edge the left
  // column is off the canvas; zoomed in on the middle none is.
  for (const Case& c : {Case{0.5f, 1, {100, 50}, false, 8}, Case{0.5f, 2, {100, 50}, true, 8},
                       Case{1, 1, {500, 50}, false, 5}, Case{1, 1, {500, 50}, true, 5}, Case{8, 1, {100, 50}, false, 0},
                       Case{1, 2, {250, 50}, false, 5}}) {
    const CanvasMapping m = CanvasMapping::of(rect, seen(200, 100, c.zoom, c.center), c.flip, c.ratio);
    const std::vector<CanvasRect> copies = pattern_copy_rects(m, 200, 100);
    ASSERT_EQ(copies.size(), c.copies) << c.zoom << " " << c.center.first << " " << c.flip;
    const CanvasRect im = m.image_rect(200, 100);
    for (const CanvasRect& r : copies) {
      // Each copy is the page's size and touches the page or a copy beside it, on the document's grid.
      EXPECT_NEAR(r.width(), im.width(), 1e-3);
      EXPECT_NEAR(r.height(), im.height(), 1e-3);
      const double cols = (r.left - im.left) / im.width(), rows = (r.top - im.top) / im.height();
      EXPECT_NEAR(cols, std::round(cols), 1e-4);
      EXPECT_NEAR(rows, std::round(rows), 1e-4);
      EXPECT_LE(std::abs(std::round(cols)) + std::abs(std::round(rows)), 2);
      EXPECT_TRUE(r.right > rect.left && r.left < rect.right && r.bottom > rect.top && r.top < rect.bottom);
    }
  }
  // The frame plans copies only while the preview is on.
  auto s = editor_with(200, 100);
  s->views[0] = seen(200, 100, 0.5f, {100, 50});
  MemoryTextureStore store;
  EXPECT_TRUE(plan_canvas_frame(*s, store, 0, rect, s->views[0], true, {}).pattern_copies.empty());
  s->ui.menu_choice.pattern_preview = true;
  EXPECT_EQ(plan_canvas_frame(*s, store, 0, rect, s->views[0], true, {}).pattern_copies.size(), 8u);
}

TEST(CanvasPixelArtPreview, TheCpuTextureIsSampledNearestWhileThePreviewIsOn) {
  auto s = editor_with(64, 32);
  MemoryTextureStore store;
  const CanvasRect host{0, 0, 400, 300};
  const auto sampling = [&] {
    const CanvasFramePlan plan = plan_canvas_frame(*s, store, 0, host, s->views[0], true, {});
    EXPECT_EQ(plan.nearest, s->ui.menu_choice.pixel_art_preview);
    return plan.texture && plan.texture->texture ? std::optional(plan.texture->texture->sampling.nearest) : std::nullopt;
  };
  EXPECT_EQ(sampling(), false);
  s->ui.menu_choice.pixel_art_preview = true;
  EXPECT_EQ(sampling(), true);
  const uint64_t creates = store.creates;
  EXPECT_EQ(sampling(), true);
  EXPECT_EQ(store.creates, creates) << "a still document keeps its nearest texture";
  s->ui.menu_choice.pixel_art_preview = false;
  EXPECT_EQ(sampling(), false);
}

}  // namespace
}  // namespace qv::ui::canvas_display_modes_test
