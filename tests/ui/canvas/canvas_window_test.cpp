// A document too large to hold whole, drawn through the window both canvases share: layer effects and
// vector geometry at a reduced level are drawn at that level's scale (as the document of that size
// would be), never from a full-resolution composite, within bounded memory; and the CPU canvas keeps
// such a document as a window too, composited only where the view is.
#include "ui/canvas/view/canvas_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "compose/shape.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/peak_resident.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/panels/navigator/navigator.hpp"
#include "ui/state/app_state.hpp"
#include "vector/live_shape.hpp"

namespace qv::ui::canvas_window_test {

// The sanitizer's shadow memory and quarantine add to what the process holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kPeakBound = uint64_t{3} << 30;
#else
constexpr uint64_t kPeakBound = uint64_t{1} << 30;
#endif

color::Color window_rgb(float r, float g, float b) {
  return {raster::ColorMode::Rgb, {r, g, b, 0}, 1.0f};
}

// A square shape layer with its stored rendering and a drop shadow in a side × side document; every
// length is a share of the side (the square's edges on multiples of side / 1600), so a document 1/f
// the size holds the same picture.
doc::Document shadowed_square(uint32_t side) {
  const double u = side / 1600.0;
  doc::Document d = doc::new_document("shape", side, side, raster::ColorMode::Rgb, raster::SampleType::U8);
  vector::ShapeContent shape;
  shape.path = vector::rect_path(800 * u, 800 * u, 64 * u, 64 * u);
  shape.fill = vector::Fill{vector::Fill::Solid{window_rgb(0.9f, 0.2f, 0.1f)}};
  const geom::Rect bounds{int32_t(800 * u), int32_t(800 * u), int32_t(864 * u), int32_t(864 * u)};
  shape.cache =
      compose::rasterize_shape(shape, {raster::ColorMode::Rgb, raster::SampleType::U8, true}, bounds, {});
  doc::Layer l = doc::new_layer("Square", shape);
  doc::DropShadow shadow;
  shadow.color = window_rgb(0, 0, 0);
  shadow.common.opacity = 0.75f;
  shadow.angle = 120.0f;
  shadow.distance = static_cast<float>(16 * u);
  shadow.size = static_cast<float>(8 * u);
  l.effects.items = {shadow};
  d.layers.push_back(std::move(l));
  return d;
}

struct Difference {
  double mean = 0;  // over every sample, in 8-bit levels
  double max = 0;
};
Difference difference(const compose::RgbaBuffer& a, const compose::RgbaBuffer& b) {
  Difference out;
  const size_t n = std::min(a.pixels.size(), b.pixels.size());
  for (size_t i = 0; i < n; ++i) {
    const double d = std::fabs(double(a.pixels[i]) - double(b.pixels[i])) * 255.0;
    out.mean += d;
    out.max = std::max(out.max, d);
  }
  out.mean /= static_cast<double>(std::max<size_t>(n, 1));
  return out;
}

TEST(CanvasWindowEffects, AHugeShapeWithADropShadowIsDrawnAtTheFitLevelLikeItsReducedDocument) {
  constexpr uint32_t kSide = 102400, kFit = 1600;  // a fit at 1/64
  const doc::Document huge = shadowed_square(kSide);
  const CanvasWindow fit =
      canvas_view_window(kSide, kSide, CanvasViewRequest{doc::canvas_rect(huge), float(kFit) / float(kSide)});
  ASSERT_EQ(fit.level, 6u);
  ASSERT_EQ(fit.width, kFit);
  ASSERT_EQ(fit.height, kFit);
  test::reset_peak_resident();
  const geom::Rect all{0, 0, int32_t(kFit), int32_t(kFit)};
  const CanvasWindowComposite composite(huge, fit, all);
  EXPECT_FALSE(composite.box_filtered());
  const compose::RgbaBuffer drawn = composite.band(all);
  // The full-resolution composite alone would be 160 GB of floats.
  EXPECT_LT(test::peak_resident_bytes(), kPeakBound);
  ASSERT_EQ(drawn.pixels.size(), size_t{kFit} * kFit * 4);

  // The document of the fit's own size, composited as any small document is. The reduced copy is that
  // document but for the rounding of its scaled lengths, so they agree to within a level.
  const compose::RgbaBuffer small = compose::composite_document(shadowed_square(kFit));
  const Difference d = difference(drawn, small);
  EXPECT_LT(d.mean, 0.05) << d.max;
  EXPECT_LE(d.max, 1.0);
  // The shape, its shadow below and to the right, and the empty page beyond both.
  const auto alpha = [&](int32_t x, int32_t y) { return drawn.px(size_t(y) * kFit + size_t(x))[3]; };
  const float* inside = drawn.px(size_t(832) * kFit + 832);
  EXPECT_NEAR(inside[0], 0.9f, 0.01f);
  EXPECT_EQ(inside[3], 1.0f);
  // Light from 120°: the shadow falls 8 texels right and 14 down, so it shows below the square.
  EXPECT_GT(alpha(840, 870), 0.5f);
  EXPECT_LT(alpha(840, 790), 0.01f);  // above the square: no shadow
  EXPECT_EQ(alpha(50, 50), 0.0f);
}

TEST(CanvasWindowEffects, APartAtAReducedLevelIsNearTheBoxFilteredFullResolutionRender) {
  // A corner of the shape and its shadow, at 1/8: the reduced copy against the box filter of the
  // full-resolution composite over the same part. The reduced copy rasterises the outline and blurs
  // the shadow at its own scale, so edges and the blur's steps differ a little from the mean of 8 × 8
  // full-resolution pixels: up to about 7 levels at the shadow's edge texels, a fifth of a level
  // on average.
  constexpr uint32_t kSide = 16000;
  const doc::Document d = shadowed_square(kSide);
  const CanvasViewRequest view{{8128, 8128, 9152, 9152}, 0.125f};
  const CanvasWindow w = canvas_view_window(kSide, kSide, view);
  ASSERT_EQ(w.level, 3u);
  const geom::Rect part{8384, 8384, 8896, 8896};  // 512 document pixels a side around the corner at 8640
  const geom::Rect texels = canvas_window_texels(w, part);
  ASSERT_EQ(texels.width(), 64);
  const compose::RgbaBuffer drawn = CanvasWindowComposite(d, w, texels).band(texels);
  const compose::RgbaBuffer boxed = compose::composite_downscaled(d, kSide / 8, kSide / 8, part);
  ASSERT_EQ(boxed.rect.width(), 64);
  ASSERT_EQ(boxed.rect.height(), 64);
  const Difference diff = difference(drawn, boxed);
  EXPECT_LT(diff.mean, 0.5) << diff.max;  // measured 0.19
  EXPECT_LT(diff.max, 12.0);              // measured 6.9
}

TEST(CanvasWindowEffects, ASmartObjectDrawnFromItsSourceIsBoxFiltered) {
  doc::Document d = doc::new_document("smart", 12000, 6000, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Smart", doc::SmartObject{}));
  EXPECT_FALSE(canvas_window_document(d, 4, doc::canvas_rect(d)));
  EXPECT_TRUE(canvas_window_document(shadowed_square(12000), 4, geom::Rect{0, 0, 100, 100}));
}

// ---------------------------------------------------------------- the CPU canvas

std::unique_ptr<AppState> huge_editor(uint32_t side) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  doc::Document d = doc::new_document("huge", side, side, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const std::array<float, 4> blue{0, 0, 1, 1};
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) raster::write_pixel(surface, x, y, blue);
  d.layers.push_back(doc::new_layer("pixels", std::move(surface)));
  engine::add_document(s->engine, std::move(d));
  return s;
}

std::array<uint8_t, 4> texel_of(const CanvasTexture& t, uint32_t x, uint32_t y) {
  const size_t at = (size_t{y} * t.width + x) * 4;
  return {t.pixels[at], t.pixels[at + 1], t.pixels[at + 2], t.pixels[at + 3]};
}

TEST(CpuCanvasWindow, AHugeDocumentIsCompositedOnlyWhereTheViewIsAtItsScale) {
  constexpr uint32_t kSide = 300000;
  test::reset_peak_resident();
  auto s = huge_editor(kSide);
  MemoryTextureStore store;
  const geom::Rect whole{0, 0, int32_t(kSide), int32_t(kSide)};
  const PerfTiming& perf = s->canvas.perf;

  // Fitted: the whole page at the level of the view's scale.
  const CanvasViewRequest fit{whole, 1000.0f / kSide};
  auto t = cpu_canvas_texture(*s, store, 0, fit);
  ASSERT_TRUE(t && t->texture && t->cover);
  const CanvasWindow wf = canvas_view_window(kSide, kSide, fit);
  EXPECT_EQ(perf.last_refresh, "window");
  EXPECT_EQ(perf.last_refresh_px, uint64_t{wf.width} * wf.height);
  EXPECT_EQ(t->texture->width, wf.width);
  EXPECT_EQ(*t->cover, whole);
  EXPECT_FLOAT_EQ(t->scale, 1.0f / float(wf.factor()));
  EXPECT_NEAR(t->u1 * float(wf.width * wf.factor()), float(kSide), 1.0f);
  EXPECT_EQ(texel_of(*t->texture, 0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(texel_of(*t->texture, 1, 1)[3], 0);

  // 100 % at the top-left corner: the shown part and its margin, at full resolution.
  const CanvasViewRequest corner{{0, 0, 1280, 800}, 1.0f};
  t = cpu_canvas_texture(*s, store, 0, corner);
  ASSERT_TRUE(t && t->texture && t->cover);
  EXPECT_EQ(perf.last_refresh, "window");
  EXPECT_EQ(perf.last_refresh_px, 1920u * 1200u);
  EXPECT_EQ(*t->cover, (geom::Rect{0, 0, 1920, 1200}));
  EXPECT_EQ(texel_of(*t->texture, 63, 63), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(texel_of(*t->texture, 64, 63)[3], 0);

  // A scroll within the margin composites nothing; an edit there only its own part.
  const size_t creates = store.creates, updates = store.updates;
  (void)cpu_canvas_texture(*s, store, 0, CanvasViewRequest{{300, 200, 1580, 1000}, 1.0f});
  EXPECT_EQ(store.creates, creates);
  EXPECT_EQ(store.updates, updates);
  {
    engine::DocumentSlot& slot = s->engine.slots[0];
    doc::Document d = *slot.document;
    auto& surface = std::get<raster::Surface>(d.layers[0].content);
    const std::array<float, 4> red{1, 0, 0, 1};
    for (int32_t y = 500; y < 510; ++y)
      for (int32_t x = 700; x < 720; ++x) raster::write_pixel(surface, x, y, red);
    slot.document = std::make_shared<const doc::Document>(std::move(d));
    ++slot.revision;
    slot.dirty_region = geom::Rect{700, 500, 720, 510};
  }
  t = cpu_canvas_texture(*s, store, 0, CanvasViewRequest{{300, 200, 1580, 1000}, 1.0f});
  EXPECT_EQ(perf.last_refresh, "window-rect");
  EXPECT_EQ(perf.last_refresh_px, 200u);
  EXPECT_EQ(texel_of(*t->texture, 705, 505), (std::array<uint8_t, 4>{255, 0, 0, 255}));

  // The far corner: a new window there, the page's edge bounding what its last texels show.
  const CanvasViewRequest far{{299000, 299500, 300280, 300300}, 1.0f};
  t = cpu_canvas_texture(*s, store, 0, far);
  ASSERT_TRUE(t && t->cover);
  EXPECT_EQ(perf.last_refresh, "window");
  EXPECT_EQ(t->cover->x1, int32_t(kSide));
  EXPECT_EQ(t->cover->y1, int32_t(kSide));
  EXPECT_LE(t->u1, 1.0f);
  EXPECT_LE(t->texture->width, kCanvasWindowEdge);
  EXPECT_LT(test::peak_resident_bytes(), kPeakBound);
}

TEST(CpuCanvasWindow, TheNavigatorDrawsAHugeDocumentWithEffectsAtItsOwnScale) {
  test::reset_peak_resident();
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  s->background_jobs = false;  // the picture made in the call, so the call answers it
  engine::add_document(s->engine, shadowed_square(102400));
  MemoryTextureStore store;
  const auto thumb = navigator_thumbnail(*s, store, 0);
  ASSERT_TRUE(thumb && thumb->texture);
  EXPECT_EQ(thumb->texture->width, 400u);  // 1/256, the finest level within the navigator's edge
  EXPECT_EQ(thumb->texture->height, 400u);
  const auto square = texel_of(*thumb->texture, 208, 208);
  EXPECT_EQ(square[3], 255);
  EXPECT_GT(square[0], 200);
  EXPECT_GT(texel_of(*thumb->texture, 210, 217)[3], 64);  // the shadow below it
  EXPECT_EQ(texel_of(*thumb->texture, 10, 10)[3], 0);
  EXPECT_LT(test::peak_resident_bytes(), kPeakBound);
}

}  // namespace qv::ui::canvas_window_test
