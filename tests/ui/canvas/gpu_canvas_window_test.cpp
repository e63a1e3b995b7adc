// A document too large to hold whole is shown through a window: the part the view shows, at the view's
// scale, in a texture bounded by the window's edge. The rules pick the level and the region; on a
// headless context the texels must hold the document's pixels at the right places, a scroll within
// the margin must recomposite nothing and an edit only its own part. The GL case fails, never skips,
// without a context.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "doc/document.hpp"
#include "gpu/gl/gl_context.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"

namespace qv::ui::gpu_canvas_window_test {
namespace {

TEST(CanvasWindowRules, LevelAndRegionFollowTheViewWithinTheEdge) {
  struct Case {
    uint32_t w, h;
    std::optional<CanvasViewRequest> view;
    CanvasWindow want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      // Fitted: each texel covers 128 document pixels, no more than one device pixel.
      {300000,
       300000,
       CanvasViewRequest{{0, 0, 300000, 300000}, 0.004f},
       {{0, 0, 300000, 300000}, 7, 2344, 2344}},
      // 100 % at the top-left corner: the visible part grown by half its size, inside the page.
      {300000, 300000, CanvasViewRequest{{0, 0, 1280, 800}, 1.0f}, {{0, 0, 1920, 1200}, 0, 1920, 1200}},
      {300000,
       300000,
       CanvasViewRequest{{100000, 100000, 101280, 100800}, 1.0f},
       {{99360, 99600, 101920, 101200}, 0, 2560, 1600}},
      // Past the page on the right and below: clamped to it.
      {300000,
       300000,
       CanvasViewRequest{{299000, 299500, 301000, 300500}, 1.0f},
       {{298500, 299250, 300000, 300000}, 0, 1500, 750}},
      // A scale of 0.3: texels of two pixels, the corner on the even grid.
      {300000, 300000, CanvasViewRequest{{1001, 0, 5001, 3000}, 0.3f}, {{0, 0, 7001, 4500}, 1, 3501, 2250}},
      {300000,
       300000,
       CanvasViewRequest{{2001, 3001, 4001, 4001}, 0.3f},
       {{1000, 2500, 5001, 4501}, 1, 2001, 1001}},
      // Magnified: the document's own pixels.
      {300000, 300000, CanvasViewRequest{{10, 10, 110, 60}, 8.0f}, {{0, 0, 160, 85}, 0, 160, 85}},
      // No view, a view off the page, a scale of nothing: the whole page at the first level that fits.
      {300000, 300000, std::nullopt, {{0, 0, 300000, 300000}, 7, 2344, 2344}},
      {300000,
       300000,
       CanvasViewRequest{{-5000, -5000, -10, -10}, 1.0f},
       {{0, 0, 300000, 300000}, 7, 2344, 2344}},
      {300000, 300000, CanvasViewRequest{{0, 0, 1280, 800}, nan}, {{0, 0, 1920, 1200}, 0, 1920, 1200}},
      // Too wide a view at 100 % for the edge: coarser until it fits.
      {300000, 300000, CanvasViewRequest{{0, 0, 6000, 100}, 1.0f}, {{0, 0, 9000, 150}, 2, 2250, 38}},
      {0, 300000, CanvasViewRequest{{0, 0, 10, 10}, 1.0f}, {{}, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const CanvasWindow got = canvas_view_window(c.w, c.h, c.view);
    const std::string what = c.view ? std::to_string(c.view->visible.x0) + "," +
                                          std::to_string(c.view->visible.y0) + " scale " +
                                          std::to_string(c.view->scale)
                                    : std::string("no view");
    EXPECT_EQ(got, c.want) << what << ": got " << got.region.x0 << "," << got.region.y0 << "-"
                           << got.region.x1 << "," << got.region.y1 << " level " << got.level << " "
                           << got.width << "x" << got.height;
    EXPECT_LE(got.width, kCanvasWindowEdge) << what;
    EXPECT_LE(got.height, kCanvasWindowEdge) << what;
    if (got.width > 0) {
      EXPECT_EQ(got.region.x0 % static_cast<int32_t>(got.factor()), 0) << what;
    }
  }
  EXPECT_FALSE(canvas_uses_window(8192, 8192));
  EXPECT_TRUE(canvas_uses_window(8193, 8192));
  EXPECT_TRUE(canvas_uses_window(300000, 300000));
}

TEST(CanvasWindowRules, AHeldWindowServesScrollsWithinItsMarginAtTheSameLevel) {
  const CanvasViewRequest at{{100000, 100000, 101280, 100800}, 1.0f};
  const CanvasWindow held = canvas_view_window(300000, 300000, at);
  EXPECT_TRUE(canvas_window_serves(held, 300000, 300000, at));
  struct Case {
    geom::Rect visible;
    float scale;
    bool serves;
  };
  for (const Case& c : {Case{{100500, 100300, 101780, 101100}, 1.0f, true},    // a short scroll
                        Case{{99360, 99600, 100640, 100400}, 1.0f, true},      // to the margin's corner
                        Case{{99359, 99600, 100639, 100400}, 1.0f, false},     // one pixel past it
                        Case{{110000, 100000, 111280, 100800}, 1.0f, false},   // far away
                        Case{{100000, 100000, 100640, 100400}, 2.0f, true},    // zoomed in, still level 0
                        Case{{100000, 100000, 101280, 100800}, 0.5f, false}})  // another level
    EXPECT_EQ(canvas_window_serves(held, 300000, 300000, CanvasViewRequest{c.visible, c.scale}), c.serves)
        << c.visible.x0 << "," << c.visible.y0 << " scale " << c.scale;
}

// An 8-bit document past the window's bound with one small opaque square; the rest transparent.
doc::Document squared_document(std::array<float, 4> colour) {
  doc::Document d = doc::new_document("big", 12000, 6000, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 3000; y < 3016; ++y)
    for (int32_t x = 5000; x < 5016; ++x) raster::write_pixel(px, x, y, colour);
  d.layers.push_back(doc::new_layer("Square", std::move(px)));
  return d;
}

std::array<uint8_t, 4> texel(const std::vector<uint8_t>& level, uint32_t width, int64_t x, int64_t y) {
  const size_t at = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4;
  return {level[at], level[at + 1], level[at + 2], level[at + 3]};
}

TEST(CanvasWindowScreen, TheWindowHoldsTheShownPartAndAnEditRefreshesOnlyItsPart) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  ASSERT_TRUE(ctx) << ctx.error();
  auto g = GpuCanvas::create(gpu::GpuHealth{}, {});
  ASSERT_TRUE(g);
  const std::array<uint8_t, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
  doc::Document d = squared_document({1, 0, 0, 1});
  // The texture's key stays while the document changes, as a slot's does.
  const uint64_t key = d.id;
  const CanvasViewRequest near{{4800, 2900, 5300, 3200}, 1.0f};
  RefreshReport r = g->refresh_document_texture(key, d, std::nullopt, false, near);
  EXPECT_EQ(r.mode, "window");
  ASSERT_TRUE(g->document_window(key));
  const CanvasWindow w = *g->document_window(key);
  EXPECT_EQ(w, canvas_view_window(d.width, d.height, near));
  EXPECT_TRUE(g->has_document_texture(key, d.width, d.height));
  EXPECT_EQ(r.pixels, uint64_t{w.width} * w.height);
  std::vector<uint8_t> l0 = g->read_tile_level(key, 0, 0);
  ASSERT_EQ(l0.size(), size_t{w.width} * w.height * 4)
      << "one tile of the window's size, never the document's";
  const int64_t sx = 5000 - w.region.x0, sy = 3000 - w.region.y0;
  EXPECT_EQ(texel(l0, w.width, sx, sy), red);
  EXPECT_EQ(texel(l0, w.width, sx + 15, sy + 15), red);
  EXPECT_EQ(texel(l0, w.width, sx + 16, sy), clear);
  EXPECT_EQ(texel(l0, w.width, sx - 1, sy - 1), clear);

  // A scroll inside the margin keeps the window; one past it does not.
  EXPECT_FALSE(g->window_stale(key, CanvasViewRequest{{4900, 2950, 5400, 3250}, 1.0f}));
  EXPECT_TRUE(g->window_stale(key, CanvasViewRequest{{9000, 100, 9500, 400}, 1.0f}));

  // The square turns blue: only its rectangle is recomposited.
  d = squared_document({0, 0, 1, 1});
  r = g->refresh_document_texture(key, d, geom::Rect{5000, 3000, 5016, 3016}, false, near);
  EXPECT_EQ(r.mode, "window-rect");
  EXPECT_EQ(r.pixels, 256u);
  l0 = g->read_tile_level(key, 0, 0);
  EXPECT_EQ(texel(l0, w.width, sx, sy), blue);
  // An edit outside the window has nothing to show now.
  r = g->refresh_document_texture(key, d, geom::Rect{100, 100, 200, 200}, false, near);
  EXPECT_EQ(r.mode, "window-rect");
  EXPECT_EQ(r.pixels, 0u);

  // Zoomed out to an eighth: texels of 8 × 8 pixels sampled at their corners, the page whole.
  const CanvasViewRequest out{{0, 0, 12000, 6000}, 0.125f};
  r = g->refresh_document_texture(key, d, std::nullopt, false, out);
  EXPECT_EQ(r.mode, "window");
  const CanvasWindow wo = *g->document_window(key);
  EXPECT_EQ(wo.level, 3u);
  EXPECT_EQ(wo.width, 1500u);
  EXPECT_EQ(wo.height, 750u);
  l0 = g->read_tile_level(key, 0, 0);
  ASSERT_EQ(l0.size(), size_t{1500} * 750 * 4);
  EXPECT_EQ(texel(l0, 1500, 625, 375), blue);
  EXPECT_EQ(texel(l0, 1500, 626, 376), blue);
  EXPECT_EQ(texel(l0, 1500, 627, 375), clear);
  EXPECT_EQ(texel(l0, 1500, 624, 375), clear);
}

// A page of 12000 × 6000 with a patterned part over many tiles and a layer of squares above it.
doc::Document patterned_document(uint32_t seed) {
  doc::Document d = doc::new_document("big", 12000, 6000, raster::ColorMode::Rgb, raster::SampleType::U8);
  const raster::PixelFormat rgba{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  raster::Surface page = raster::new_surface(rgba);
  const geom::Rect part{3000, 1000, 5400, 3300};
  std::vector<uint8_t> px(static_cast<size_t>(part.area()) * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 7);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  EXPECT_TRUE(raster::write_region_raw(page, part, px));
  d.layers.push_back(doc::new_layer("Page", std::move(page)));
  raster::Surface squares = raster::new_surface(rgba);
  for (int32_t y = 2000; y < 2040; ++y)
    for (int32_t x = 4000; x < 4040; ++x) raster::write_pixel(squares, x, y, std::array<float, 4>{0, 1, 0, 1});
  d.layers.push_back(doc::new_layer("Squares", std::move(squares)));
  return d;
}

TEST(CanvasWindowScreen, AReducedWindowRefreshedAfterEditsShowsEachDocumentsOwnPixels) {
  // The window keeps the reduced copies of the page from one composite to the next: after an edit, an
  // undo, another document under the same key and another level, every texel is what a canvas that
  // composites the document afresh holds.
  auto ctx = gpu::gl::HeadlessGlContext::create();
  ASSERT_TRUE(ctx) << ctx.error();
  auto g = GpuCanvas::create(gpu::GpuHealth{}, {});
  ASSERT_TRUE(g);
  const doc::Document before = patterned_document(1);
  const uint64_t key = before.id;
  doc::Document edited = before;  // shares the page's tiles
  for (int32_t y = 2000; y < 2040; ++y)
    for (int32_t x = 4000; x < 4040; ++x)
      raster::write_pixel(std::get<raster::Surface>(edited.layers[1].content), x, y, std::array<float, 4>{1, 0, 1, 1});
  doc::Document other = patterned_document(2);
  const geom::Rect square{4000, 2000, 4040, 2040}, whole{0, 0, 12000, 6000};
  const CanvasViewRequest eighth{{0, 0, 12000, 6000}, 0.125f}, quarter{{0, 0, 12000, 6000}, 0.25f};
  struct Step {
    const char* what;
    const doc::Document* d;
    std::optional<geom::Rect> dirty;
    CanvasViewRequest view;
    const char* mode;
  };
  const Step steps[] = {
      {"first", &before, std::nullopt, eighth, "window"},
      {"another level", &before, std::nullopt, quarter, "window"},
      {"edited at that level", &edited, square, quarter, "window-rect"},
      {"back at the first level", &edited, std::nullopt, eighth, "window"},
      {"undone", &before, square, eighth, "window-rect"},
      {"redone", &edited, square, eighth, "window-rect"},
      {"another document", &other, whole, eighth, "window-rect"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(g->refresh_document_texture(key, *s.d, s.dirty, false, s.view).mode, s.mode);
    // The whole window composited from a reduced copy made afresh.
    const CanvasWindow w = canvas_view_window(s.d->width, s.d->height, s.view);
    ASSERT_EQ(g->document_window(key), w);
    const geom::Rect texels{0, 0, static_cast<int32_t>(w.width), static_cast<int32_t>(w.height)};
    const compose::RgbaBuffer want = CanvasWindowComposite(*s.d, w, texels).band(texels);
    std::vector<uint8_t> packed;
    pack_canvas_pixels(*g->document_texture_format(key), want.pixels, packed);
    EXPECT_TRUE(g->read_tile_level(key, 0, 0) == packed);
  }
}

}  // namespace
}  // namespace qv::ui::gpu_canvas_window_test
