// The document canvas without a display: the view's geometry and upkeep, the zoom ladder and the wheel,
// the change rectangles, the CPU texture against a fresh composite, views following their documents,
// the View menu's zoom commands and the dialog queue.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <nlohmann/json.hpp>

#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/menu_items.hpp"
#include "ui/shell/router.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::canvas_test {
namespace {

CanvasView seen(uint32_t w, uint32_t h, float zoom, std::pair<float, float> center) {
  CanvasView v;
  v.doc_size = {w, h};
  v.zoom = zoom;
  v.center = center;
  v.fit_pending = false;
  return v;
}

TEST(CanvasView, FitNeverEnlargesAndWaitsForARealCanvas) {
  struct Case { float w, h; float zoom; bool pending; };
  for (const Case c : {Case{1040, 540, 1.0f, false}, Case{2000, 2000, 1.0f, false}, Case{540, 540, 0.5f, false},
                       Case{50, 540, 1.0f, true}}) {
    CanvasView v;
    update_view(v, 1000, 500, c.w, c.h, true);
    EXPECT_FLOAT_EQ(v.zoom, c.zoom) << c.w;
    EXPECT_EQ(v.fit_pending, c.pending) << c.w;
    if (!c.pending) {
      EXPECT_EQ(v.center, (std::pair<float, float>{500, 250}));
    }
  }
  // A document without pixels fits at 1 and the request ends.
  CanvasView empty;
  update_view(empty, 0, 0, 800, 600, true);
  EXPECT_FLOAT_EQ(empty.zoom, 1.0f);
  EXPECT_FALSE(empty.fit_pending);
}

TEST(CanvasView, SizeChangesRecentreButAViewThatNeverSawItsDocumentKeepsItsCentre) {
  CanvasView v = seen(1000, 500, 2.0f, {10, 10});
  update_view(v, 400, 300, 800, 600, true);
  EXPECT_EQ(v.center, (std::pair<float, float>{200, 150}));
  EXPECT_FLOAT_EQ(v.zoom, 2.0f);
  CanvasView restored = seen(0, 0, 3.0f, {7, 9});
  update_view(restored, 400, 300, 800, 600, true);
  EXPECT_EQ(restored.center, (std::pair<float, float>{7, 9}));
  EXPECT_EQ(restored.doc_size, (std::pair<uint32_t, uint32_t>{400, 300}));
}

TEST(CanvasView, WithoutOverscrollSmallDocumentsStayCentredAndLargeOnesStopAtTheirEdge) {
  CanvasView small = seen(100, 100, 1.0f, {500, -300});
  EXPECT_TRUE(update_view(small, 100, 100, 800, 600, false));
  EXPECT_EQ(small.center, (std::pair<float, float>{50, 50}));
  // 800 points at zoom 1 show 400 pixels each side of the centre.
  CanvasView large = seen(4000, 3000, 1.0f, {-50, 2990});
  EXPECT_TRUE(update_view(large, 4000, 3000, 800, 600, false));
  EXPECT_EQ(large.center, (std::pair<float, float>{400, 2700}));
  // A still view is not moved again, so it asks for no more frames.
  EXPECT_FALSE(update_view(large, 4000, 3000, 800, 600, false));
  // A centre that is not finite is brought back.
  CanvasView lost = seen(4000, 3000, 1.0f, {NAN, 100});
  EXPECT_TRUE(clamp_view_center(lost, 800, 600));
  EXPECT_EQ(lost.center.first, 2000.0f);
  // Zero or non-finite inputs leave the axis alone.
  CanvasView odd = seen(4000, 3000, 0.0f, {-50, -50});
  EXPECT_FALSE(clamp_view_center(odd, 800, 600));
}

TEST(CanvasView, ZoomLadder) {
  struct Case { float from; ZoomDirection dir; float to; };
  using enum ZoomDirection;
  for (const Case c : {Case{1, In, 2}, Case{0.99f, In, 1}, Case{0.9999f, In, 2}, Case{32, In, 32}, Case{16, In, 32},
                       Case{100, In, 32}, Case{0.6667f, Out, 0.5f}, Case{1, Out, 0.6667f}, Case{0.02f, Out, 0.01f},
                       Case{0.001f, Out, 0.01f}, Case{0.001f, In, 0.01f}})
    EXPECT_FLOAT_EQ(next_zoom_step(c.from, c.dir), c.to) << c.from << (c.dir == In ? " in" : " out");
}

TEST(CanvasView, ScreenAndDocumentMapBothWaysWithTheFlip) {
  const CanvasRect rect{0, 0, 800, 600};
  for (bool flip : {false, true}) {
    const CanvasMapping m{rect, 2.0f, {100, 50}, flip};
    const auto s = m.doc_to_screen(130, 70);
    const auto d = m.screen_to_doc(s[0], s[1]);
    EXPECT_NEAR(d[0], 130, 1e-9);
    EXPECT_NEAR(d[1], 70, 1e-9);
    const CanvasRect im = m.image_rect(200, 100);
    EXPECT_LT(im.left, im.right);
    EXPECT_FLOAT_EQ(im.right - im.left, 400);
  }
  // Flipped, the right side of the canvas shows the smaller document x.
  const CanvasMapping flipped{rect, 1.0f, {100, 50}, true};
  EXPECT_LT(flipped.screen_to_doc(790, 300)[0], flipped.screen_to_doc(10, 300)[0]);
  // A view gone wrong still gives a rectangle of integers, not an overflow.
  const CanvasMapping broken{rect, 0.0f, {NAN, 1e30f}, false};
  const geom::Rect r = broken.visible_doc_rect();
  EXPECT_GE(r.x0, -1'000'000'000);
  EXPECT_LE(r.y1, 1'000'000'000);
}

// At a zoom where a document pixel spans whole device pixels, the drawn view puts document pixel
// edges on device pixel edges (an odd-sized document centred in an even canvas lies half a pixel off
// otherwise), moves by less than a device pixel, and keeps each device pixel's centre in the document
// pixel it shows; at any other zoom the view is drawn as it is.
TEST(CanvasView, WholeDevicePixelZoomsDrawDocumentPixelsOnDevicePixels) {
  const CanvasRect rect{16.25f, 16, 816.25f, 617};
  struct Case {
    float zoom, ppp, aspect;
    bool flip, snaps;
  };
  const Case cases[] = {{1, 1, 1, false, true},     {1, 1, 1, true, true},      {1, 2, 1, false, true},
                        {1, 1.5f, 1, false, false}, {2, 1, 1, false, true},     {0.5f, 2, 1, false, true},
                        {0.5f, 1, 1, false, false}, {1.5f, 1, 1, false, false}, {1, 1, 2, false, true},
                        {1, 1, 0.9f, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << k.zoom << " ppp " << k.ppp << " aspect " << k.aspect
                                      << (k.flip ? " flipped" : ""));
    CanvasView v;
    v.zoom = k.zoom;
    v.center = {90.5f, 65.5f};  // a centred 181 x 131 document
    const CanvasView drawn = view_on_device_pixels(v, rect, k.flip, k.aspect, k.ppp);
    if (!k.snaps) {
      EXPECT_EQ(drawn.center, v.center);
      continue;
    }
    const CanvasMapping m = CanvasMapping::of(rect, drawn, k.flip, k.aspect);
    const auto o = m.doc_to_screen(0, 0);
    EXPECT_NEAR(o[0] * k.ppp, std::round(o[0] * k.ppp), 1e-3);
    EXPECT_NEAR(o[1] * k.ppp, std::round(o[1] * k.ppp), 1e-3);
    const auto before = CanvasMapping::of(rect, v, k.flip, k.aspect).doc_to_screen(0, 0);
    EXPECT_LE(std::fabs(o[0] - before[0]) * k.ppp, 0.5 + 1e-6);
    EXPECT_LE(std::fabs(o[1] - before[1]) * k.ppp, 0.5 + 1e-6);
    // Device pixel (400, 300)'s centre maps into the document pixel drawn over the device pixel.
    const auto d = m.screen_to_doc((400 + 0.5) / k.ppp, (300 + 0.5) / k.ppp);
    const auto cell = m.doc_to_screen(std::floor(d[0]), std::floor(d[1]));
    const auto next = m.doc_to_screen(std::floor(d[0]) + 1, std::floor(d[1]) + 1);
    EXPECT_LE(std::min(cell[0], next[0]) * k.ppp, 400 + 1e-3);
    EXPECT_GE(std::max(cell[0], next[0]) * k.ppp, 401 - 1e-3);
    EXPECT_LE(cell[1] * k.ppp, 300 + 1e-3);
    EXPECT_GE(next[1] * k.ppp, 301 - 1e-3);
    // Drawn again, the view does not move: the frames settle.
    const CanvasView again = view_on_device_pixels(drawn, rect, k.flip, k.aspect, k.ppp);
    EXPECT_NEAR(again.center.first, drawn.center.first, 1e-4);
    EXPECT_NEAR(again.center.second, drawn.center.second, 1e-4);
  }
}

TEST(CanvasView, WheelZoomKeepsThePointUnderThePointerAndStopsAtItsLimits) {
  const CanvasRect rect{0, 0, 800, 600};
  for (bool flip : {false, true}) {
    CanvasView v = seen(1000, 1000, 1.0f, {500, 500});
    const std::array<float, 2> pointer{700, 100};
    const auto before = CanvasMapping::of(rect, v, flip).screen_to_doc(pointer[0], pointer[1]);
    apply_wheel_action(v, rect, flip, {WheelAction::Kind::Zoom, 3.0, 0, 0}, pointer);
    const auto after = CanvasMapping::of(rect, v, flip).screen_to_doc(pointer[0], pointer[1]);
    EXPECT_NEAR(after[0], before[0], 1e-3);
    EXPECT_NEAR(after[1], before[1], 1e-3);
    apply_wheel_action(v, rect, flip, {WheelAction::Kind::Zoom, 1000.0, 0, 0}, pointer);
    EXPECT_FLOAT_EQ(v.zoom, 64.0f);
    apply_wheel_action(v, rect, flip, {WheelAction::Kind::Zoom, 1e-6, 0, 0}, pointer);
    EXPECT_FLOAT_EQ(v.zoom, 0.01f);
  }
  // Panning right moves the picture right: the centre goes left, the other way when flipped.
  CanvasView v = seen(1000, 1000, 2.0f, {500, 500});
  apply_wheel_action(v, rect, false, {WheelAction::Kind::Pan, 1, 20, 10}, std::nullopt);
  EXPECT_EQ(v.center, (std::pair<float, float>{490, 495}));
  apply_wheel_action(v, rect, true, {WheelAction::Kind::Pan, 1, 20, 0}, std::nullopt);
  EXPECT_EQ(v.center.first, 500.0f);
}

TEST(CanvasView, ReducedSizes) {
  struct Case { uint32_t w, h, proxy, factor, tw, th; };
  for (const Case c : {Case{4000, 3000, 3, 1, 4000, 3000}, Case{2236, 2236, 1, 1, 2236, 2236},
                       Case{4096, 100, 1, 1, 4096, 100}, Case{4097, 100, 1, 2, 2048, 50},
                       Case{10000, 6000, 5, 3, 3333, 2000}, Case{8193, 1, 1, 3, 2731, 1},
                       Case{UINT32_MAX, 1, 42, 1048576, 4095, 1}}) {
    EXPECT_EQ(proxy_factor(c.w, c.h), c.proxy) << c.w;
    EXPECT_EQ(canvas_texture_factor(c.w, c.h), c.factor) << c.w;
    EXPECT_EQ(canvas_texture_size(c.w, c.h), (std::pair<uint32_t, uint32_t>{c.tw, c.th})) << c.w;
  }
  EXPECT_EQ(proxy_factor(5'000'001, 1), 2u);
  // A one-pixel-wide document reduced by 2 keeps one column.
  EXPECT_EQ(canvas_texture_size(1, 8192), (std::pair<uint32_t, uint32_t>{1, 4096}));
}

// ---------------------------------------------------------------- change rectangles

TEST(CanvasChange, AnOrdinaryEditGivesItsRectangleAndAnythingElseIsUnknown) {
  const geom::Rect edit{4, 5, 6, 7};
  DisplayChange c{1, 0, 2, 0, 0, edit, 9, 0};
  EXPECT_EQ(display_change_rect(c, nullptr), edit);
  c.slot_edit_rect.reset();  // the edit did not say where: everything
  EXPECT_EQ(display_change_rect(c, nullptr), std::nullopt);
  c = {1, 0, 3, 0, 0, edit, 9, 0};  // two revisions at once
  EXPECT_EQ(display_change_rect(c, nullptr), std::nullopt);
  // Another display transform changes the combined key, so the edit alone does not describe it.
  c = {1, 0x55, 2, 0, 0x66, edit, 9, 0};
  EXPECT_EQ(display_change_rect(c, nullptr), std::nullopt);
  c.transform_identity = 0x55;
  EXPECT_EQ(display_change_rect(c, nullptr), edit);
}

TEST(CanvasChange, MoveDragPreviewsChangeTheOldAndNewPlaceOfTheMovedBounds) {
  MovePreviewCache cache;
  cache.layer_ids = {3};
  cache.offsets = {{5, 0}, {2, 2}};
  cache.document_key = 9;
  cache.revision = 4;
  cache.document_rect = {0, 0, 100, 100};
  cache.bounds = geom::Rect{10, 10, 20, 20};
  const uint64_t first = kMovePreviewKeyBase + 1, second = kMovePreviewKeyBase + 2;
  DisplayChange c{4, 0, 4, first, 0, std::nullopt, 9, 0};
  EXPECT_EQ(display_change_rect(c, &cache), (geom::Rect{9, 9, 26, 21}));
  c.effects_reach = 3;
  EXPECT_EQ(display_change_rect(c, &cache), (geom::Rect{6, 6, 29, 24}));
  c = {4, first, 4, second, 0, std::nullopt, 9, 0};
  EXPECT_EQ(display_change_rect(c, &cache), (geom::Rect{11, 9, 26, 23}));
  // At the right edge the grown rectangles stop at the document.
  cache.bounds = geom::Rect{90, 10, 100, 20};
  c = {4, 0, 4, first, 0, std::nullopt, 9, 0};
  EXPECT_EQ(display_change_rect(c, &cache), (geom::Rect{89, 9, 100, 21}));
  // Keys the cache does not hold, unknown bounds, another document or revision: no answer.
  c.new_key = kMovePreviewKeyBase + 3;
  EXPECT_EQ(display_change_rect(c, &cache), std::nullopt);
  c.new_key = first;
  c.document_key = 8;
  EXPECT_EQ(display_change_rect(c, &cache), std::nullopt);
  c.document_key = 9;
  cache.bounds.reset();
  EXPECT_EQ(display_change_rect(c, &cache), std::nullopt);
  // Nothing was moved: nothing changed.
  cache.bounds = geom::Rect{};
  EXPECT_EQ(display_change_rect(c, &cache), (geom::Rect{}));
}

// ---------------------------------------------------------------- the CPU texture

constexpr std::array<float, 4> kRed{1, 0, 0, 1};

std::unique_ptr<AppState> editor_with(uint32_t w, uint32_t h) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  doc::Document d = doc::new_document("t", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const std::array<float, 4> blue{0, 0, 1, 1};
  for (int32_t y = 0; y < static_cast<int32_t>(std::min(h, 40u)); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(std::min(w, 40u)); ++x) raster::write_pixel(surface, x, y, blue);
  d.layers.push_back(doc::new_layer("pixels", std::move(surface)));
  engine::add_document(s->engine, std::move(d));
  return s;
}

// Paints a rectangle of the slot's only layer red as a one-revision edit that knows its rectangle.
void paint(AppState& s, const geom::Rect& r, std::optional<geom::Rect> told) {
  engine::DocumentSlot& slot = s.engine.slots[0];
  doc::Document d = *slot.document;
  auto& surface = std::get<raster::Surface>(d.layers[0].content);
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) raster::write_pixel(surface, x, y, kRed);
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  ++slot.revision;
  slot.dirty_region = told;
}

TEST(CpuCanvas, AStillDocumentIsCompositedOnceAndAnEditOnlyInItsRectangle) {
  auto s = editor_with(600, 300);
  MemoryTextureStore store;
  const auto first = cpu_canvas_texture(*s, store, 0);
  ASSERT_TRUE(first && first->texture);
  EXPECT_EQ(first->texture->name, "canvas-" + std::to_string(s->engine.slots[0].document->id));
  EXPECT_EQ(s->canvas.perf.last_refresh, "full");
  EXPECT_EQ(s->canvas.perf.last_refresh_px, 600u * 300u);
  (void)cpu_canvas_texture(*s, store, 0);
  EXPECT_EQ(store.creates, 1u);
  EXPECT_EQ(store.updates, 0u);

  paint(*s, {300, 100, 310, 120}, geom::Rect{300, 100, 310, 120});
  const auto second = cpu_canvas_texture(*s, store, 0);
  EXPECT_EQ(second->texture, first->texture);
  EXPECT_EQ(s->canvas.perf.last_refresh, "rect");
  EXPECT_EQ(s->canvas.perf.last_refresh_px, 200u);
  EXPECT_EQ(store.updates, 1u);
  // The texture equals a fresh composite of the whole document: the part went where it belongs.
  EXPECT_EQ(second->texture->pixels, display_image(compose::composite_document(*s->engine.slots[0].document)).bytes);

  // An edit that cannot say where it changed composites everything again.
  paint(*s, {0, 290, 5, 300}, std::nullopt);
  (void)cpu_canvas_texture(*s, store, 0);
  EXPECT_EQ(s->canvas.perf.last_refresh, "full");
  EXPECT_EQ(store.creates, 1u);  // same size: the texture is rewritten, not made again
  EXPECT_EQ(second->texture->pixels, display_image(compose::composite_document(*s->engine.slots[0].document)).bytes);

  // An empty change leaves the pixels but takes the new revision.
  paint(*s, {0, 0, 0, 0}, geom::Rect{});
  const uint64_t updates = store.updates;
  (void)cpu_canvas_texture(*s, store, 0);
  EXPECT_EQ(store.updates, updates);
  EXPECT_EQ(s->canvas.cpu_textures.begin()->second.revision, s->engine.slots[0].revision);
}

TEST(CpuCanvas, LongDocumentsAreCompositedReducedAndPartsLandInTheReducedTexture) {
  auto s = editor_with(4097, 100);
  MemoryTextureStore store;
  const auto t = cpu_canvas_texture(*s, store, 0);
  ASSERT_TRUE(t && t->texture);
  EXPECT_EQ(t->texture->width, 2048u);
  EXPECT_EQ(t->texture->height, 50u);
  EXPECT_FLOAT_EQ(t->scale, 0.5f);
  paint(*s, {1000, 10, 1010, 20}, geom::Rect{1000, 10, 1010, 20});
  (void)cpu_canvas_texture(*s, store, 0);
  EXPECT_EQ(s->canvas.perf.last_refresh, "rect");
  EXPECT_EQ(s->canvas.perf.last_refresh_px, 100u);  // 5 × 5 texture pixels, each 2 × 2 document pixels
  EXPECT_EQ(t->texture->pixels,
            display_image(compose::composite_downscaled(*s->engine.slots[0].document, 2048, 50)).bytes);
  EXPECT_EQ(cpu_canvas_texture(*s, store, 5), std::nullopt);
}

TEST(CpuCanvas, RandomEditsRefreshedInTheirRectanglesMatchAFullRefresh) {
  // Layers in several modes and opacities, edited at random places and sizes (single pixels, tile
  // seams, the document's edges), each edit refreshed as its rectangle: the texture must hold what a
  // full refresh would, at full scale and at a reduction whose boxes are not all the same size.
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{700, 300}, {8195, 90}}) {
    auto s = new_app_state(engine::new_engine(), PlatformServices{});
    doc::Document d = doc::new_document("t", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
    const color::BlendMode modes[] = {color::BlendMode::Normal, color::BlendMode::Multiply,
                                      color::BlendMode::Screen, color::BlendMode::Overlay};
    for (int i = 0; i < 4; ++i) {
      raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
      const int32_t x0 = static_cast<int32_t>(w) * i / 5;
      const std::array<float, 4> c{0.2f * static_cast<float>(i), 0.9f, 0.4f, 0.8f};
      ASSERT_TRUE(raster::fill_region(surface, {x0, i * 10, x0 + static_cast<int32_t>(w) / 2, static_cast<int32_t>(h)}, c));
      doc::Layer layer = doc::new_layer("layer " + std::to_string(i), std::move(surface));
      layer.blend = modes[i];
      layer.opacity = i == 0 ? 1.0f : 0.6f;
      d.layers.push_back(std::move(layer));
    }
    engine::add_document(s->engine, std::move(d));
    MemoryTextureStore store;
    const auto t = cpu_canvas_texture(*s, store, 0);
    ASSERT_TRUE(t && t->texture);
    std::mt19937 random(17);
    const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    for (int edit = 0; edit < 24; ++edit) {
      engine::DocumentSlot& slot = s->engine.slots[0];
      doc::Document next = *slot.document;
      const int32_t x0 = pick(0, static_cast<int32_t>(w) - 1), y0 = pick(0, static_cast<int32_t>(h) - 1);
      const int32_t reach = edit % 3 == 0 ? 1 : 300;
      const geom::Rect r{x0, y0, std::min(x0 + pick(1, reach), static_cast<int32_t>(w)),
                         std::min(y0 + pick(1, reach), static_cast<int32_t>(h))};
      auto& surface = std::get<raster::Surface>(next.layers[static_cast<size_t>(pick(0, 3))].content);
      std::array<float, 4> c;
      for (float& v : c) v = static_cast<float>(pick(0, 255)) / 255.0f;
      ASSERT_TRUE(raster::fill_region(surface, r, c));
      slot.document = std::make_shared<const doc::Document>(std::move(next));
      ++slot.revision;
      slot.dirty_region = r;
      (void)cpu_canvas_texture(*s, store, 0);
      ASSERT_EQ(s->canvas.perf.last_refresh, "rect") << "edit " << edit;
      const auto [tw, th] = canvas_texture_size(w, h);
      ASSERT_EQ(t->texture->pixels, display_image(compose::composite_downscaled(*slot.document, tw, th)).bytes)
          << w << " x " << h << ", edit " << edit << " at " << r.x0 << ", " << r.y0 << " to " << r.x1 << ", " << r.y1;
    }
  }
}

TEST(CpuCanvas, ViewsFollowTheirDocumentsAndClosedDocumentsLoseTheirTextures) {
  auto s = editor_with(64, 64);
  engine::add_document(s->engine, doc::new_document("b", 32, 32, raster::ColorMode::Rgb, raster::SampleType::U8));
  sync_document_views(*s);
  ASSERT_EQ(s->views.size(), 2u);
  s->views[1].zoom = 7;
  MemoryTextureStore store;
  (void)cpu_canvas_texture(*s, store, 0);
  (void)cpu_canvas_texture(*s, store, 1);
  EXPECT_EQ(s->canvas.cpu_textures.size(), 2u);
  const uint64_t kept = s->engine.slots[1].document->id;
  (void)engine::close_document(s->engine, 0);
  sync_document_views(*s);
  ASSERT_EQ(s->views.size(), 1u);
  EXPECT_FLOAT_EQ(s->views[0].zoom, 7.0f);  // the view went with its document, not its old index
  ASSERT_EQ(s->canvas.cpu_textures.size(), 1u);
  EXPECT_TRUE(s->canvas.cpu_textures.contains(kept));
}

TEST(CpuCanvas, OnlyTheInteractiveCanvasWritesItsViewBack) {
  auto s = editor_with(1000, 500);
  sync_document_views(*s);
  MemoryTextureStore store;
  CanvasPointerInput input;
  input.over_canvas = true;
  input.pointer = std::array<float, 2>{400, 300};
  input.wheel.zoom_factor = 2.0f;
  const CanvasRect host{0, 0, 1056, 556};
  const CanvasFramePlan passive = plan_canvas_frame(*s, store, 0, host, s->views[0], false, input);
  EXPECT_TRUE(s->views[0].fit_pending);
  EXPECT_FLOAT_EQ(passive.view.zoom, 2.0f);  // fitted at 1, then the pinch
  EXPECT_FALSE(s->canvas.pointer_doc);
  s->ui.view_flags.rulers = true;
  input.wheel.zoom_factor = 1;
  const CanvasFramePlan shown = plan_canvas_frame(*s, store, 0, host, s->views[0], true, input);
  EXPECT_EQ(shown.rect, (CanvasRect{16, 16, 1056, 556}));  // the ruler bands
  EXPECT_FALSE(s->views[0].fit_pending);
  EXPECT_FLOAT_EQ(s->views[0].zoom, 1.0f);
  ASSERT_TRUE(s->canvas.pointer_doc);
  EXPECT_TRUE(shown.texture && shown.texture->texture);
  EXPECT_EQ(shown.image, (CanvasRect{36, 36, 1036, 536}));
}

// A texture store whose memory has run out: each picture it is asked for fails as the allocator does.
class ExhaustedStore final : public CanvasTextureStore {
 public:
  CanvasTextureRef create(std::string_view name, uint32_t width, uint32_t height, std::vector<uint8_t> rgba,
                          gpu::gl::Sampling sampling) override {
    ++asked;
    if (exhausted) throw std::bad_alloc();
    return memory.create(name, width, height, std::move(rgba), sampling);
  }
  bool update(CanvasTexture& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
              std::span<const uint8_t> rgba) override {
    ++asked;
    if (exhausted) throw std::bad_alloc();
    return memory.update(texture, x, y, width, height, rgba);
  }
  bool exhausted = true;
  uint64_t asked = 0;
  MemoryTextureStore memory;
};

// A picture of the document that runs out of memory ends the frame, never the window: the canvas goes
// without it and says why, the document is untouched, the frames after do not fail it again while
// nothing changed, a purge of the history tries again, and an edit once memory is back shows the picture
// whole.
TEST(CpuCanvas, APictureShortOfMemoryLeavesTheCanvasEmptyWithAMessageAndComesBackAfterAnEdit) {
  auto s = editor_with(600, 300);
  sync_document_views(*s);
  const auto before = s->engine.slots[0].document;
  const uint64_t revision = s->engine.slots[0].revision;
  s->engine.slots[0].history.undo.push_back({"Fill", before, {}});
  ExhaustedStore store;
  const CanvasRect host{0, 0, 800, 400};
  const CanvasFramePlan empty = plan_canvas_frame(*s, store, 0, host, s->views[0], true, {});
  EXPECT_FALSE(empty.texture);
  EXPECT_FALSE(empty.gpu);
  EXPECT_EQ(s->ui.status_message, "Not enough memory to show t on the canvas; the document is unchanged");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_EQ(s->engine.slots[0].document, before);
  EXPECT_EQ(s->engine.slots[0].revision, revision);
  EXPECT_FALSE(s->canvas.cpu_textures.contains(before->id));
  const uint64_t asked = store.asked;
  ASSERT_GT(asked, 0u);
  (void)plan_canvas_frame(*s, store, 0, host, s->views[0], true, {});
  EXPECT_EQ(store.asked, asked);
  // States dropped from the history (a purge) are room made: the canvas tries again.
  s->engine.slots[0].history.undo.clear();
  (void)plan_canvas_frame(*s, store, 0, host, s->views[0], true, {});
  EXPECT_GT(store.asked, asked);

  store.exhausted = false;
  paint(*s, {0, 0, 10, 10}, geom::Rect{0, 0, 10, 10});
  const CanvasFramePlan shown = plan_canvas_frame(*s, store, 0, host, s->views[0], true, {});
  ASSERT_TRUE(shown.texture && shown.texture->texture);
  EXPECT_EQ(shown.texture->texture->pixels,
            display_image(compose::composite_document(*s->engine.slots[0].document)).bytes);
  EXPECT_FALSE(s->canvas.memory_short);
}

TEST(CanvasFrame, TransparencyGridColours) {
  prefs::TransparencyAndGamut p;
  EXPECT_EQ(transparency_grid_colors(p), (std::pair<Rgb8, Rgb8>{{255, 255, 255}, {204, 204, 204}}));
  p.grid_colors = prefs::GridColors::Custom;
  p.custom_light = " #102030 ";
  p.custom_dark = "nonsense";
  EXPECT_EQ(transparency_grid_colors(p), (std::pair<Rgb8, Rgb8>{{16, 32, 48}, {204, 204, 204}}));
  EXPECT_EQ(transparency_grid_cell(prefs::GridSize::None), std::nullopt);
  EXPECT_EQ(transparency_grid_cell(prefs::GridSize::Large), 32.0f);
}

TEST(CanvasFrame, TheBackdropIsTheDotTileByDefaultElseTheChosenColour) {
  using C = prefs::CanvasColor;
  struct Case { C colour; const char* custom; std::optional<Rgb8> fill; };
  for (const Case& c : {Case{C::Default, "", std::nullopt}, Case{C::Black, "", Rgb8{0, 0, 0}},
                        Case{C::MediumGray, "", Rgb8{83, 83, 83}}, Case{C::Custom, "#1e90ff", Rgb8{30, 144, 255}},
                        Case{C::Custom, "blue", Rgb8{160, 160, 160}}}) {
    prefs::Interface p;
    p.canvas_color = c.colour;
    p.canvas_custom_color = c.custom;
    EXPECT_EQ(canvas_backdrop_fill(p), c.fill) << c.custom;
  }
  // The frame carries it, whatever the screen mode: full screen blackens the panel, not the canvas.
  auto s = editor_with(100, 100);
  sync_document_views(*s);
  s->ui.menu_choice.screen_mode = "fullScreen";
  s->engine.preferences.interface.canvas_color = C::LightGray;
  MemoryTextureStore store;
  const CanvasFramePlan plan = plan_canvas_frame(*s, store, 0, {0, 0, 400, 300}, s->views[0], true, {});
  EXPECT_EQ(plan.backdrop, (Rgb8{184, 184, 184}));
  s->engine.preferences.interface.canvas_color = C::Default;
  EXPECT_FALSE(plan_canvas_frame(*s, store, 0, {0, 0, 400, 300}, s->views[0], true, {}).backdrop);
}

// ---------------------------------------------------------------- commands and the session

TEST(CanvasCommands, ZoomCommandsStepTheActiveViewAndRefuseWithoutADocument) {
  auto empty = new_app_state(engine::new_engine(), PlatformServices{});
  EXPECT_FALSE(run_menu_command(*empty, "view.zoomIn", nlohmann::json::object()));
  auto s = editor_with(100, 100);
  s->views.clear();
  auto in = run_menu_command(*s, "view.zoomIn", nlohmann::json::object());
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(*in, 2.0);
  EXPECT_EQ(*run_menu_command(*s, "view.zoomOut", nlohmann::json::object()), 1.0);
  EXPECT_EQ(*run_menu_command(*s, "view.zoomOut", nlohmann::json::object()), 0.6667f);
  EXPECT_EQ(*run_menu_command(*s, "view.actualPixels", nlohmann::json::object()), 1.0);
  s->views[0].fit_pending = false;
  ASSERT_TRUE(run_menu_command(*s, "view.fitOnScreen", nlohmann::json::object()));
  EXPECT_TRUE(s->views[0].fit_pending);
  ASSERT_TRUE(run_menu_command(*s, "view.flipHorizontal", nlohmann::json::object()));
  EXPECT_TRUE(s->ui.menu_choice.flip_horizontal);
}

TEST(UiSession, DialogsAreNumberedInRequestOrderWithFreshDefaults) {
  EXPECT_EQ(default_ui_state().status_info, "dimensions");
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  nlohmann::json params = new_document_fields();
  EXPECT_EQ(push_dialog(*s, DialogKind::NewDocument, params), 1u);
  params["width"] = 5;
  EXPECT_EQ(push_dialog(*s, DialogKind::NewDocument, new_document_fields()), 2u);
  EXPECT_EQ(s->dialogs[1].fields["width"], 1920);
  // help.about goes on the same stack with the next id.
  auto about = run_menu_command(*s, "help.about", nlohmann::json::object());
  ASSERT_TRUE(about) << about.error();
  EXPECT_EQ((*about)["dialog"], 3);
  ASSERT_EQ(s->dialogs.size(), 3u);
  EXPECT_EQ(s->dialogs[2].kind, DialogKind::About);
}

}  // namespace
}  // namespace qv::ui::canvas_test

#include <imgui.h>

#include "ui/shell/canvas_imgui.hpp"
#include "ui/shell/imgui_ui.hpp"

namespace qv::ui::canvas_test {
namespace {

// A headless toolkit frame of the canvas over a document with a rectangular selection: the outline
// is traced once for the view and kept while nothing changes.
TEST(CanvasFrame, TheSelectionOutlineIsTracedOncePerViewAndDocumentState) {
  auto s = editor_with(200, 100);
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const std::array<float, 1> on{1};
  for (int32_t y = 10; y < 30; ++y)
    for (int32_t x = 20; x < 60; ++x) raster::write_pixel(sel, x, y, on);
  doc::Document d = *s->engine.slots[0].document;
  d.selection = std::move(sel);
  s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  sync_document_views(*s);
  ImGuiContext* ctx = create_headless_context(800, 600);
  MemoryTextureStore store;
  auto frame = [&] {
    ImGui::NewFrame();
    draw_document_canvas(*s, store, 0, CanvasRect{0, 0, 800, 600});
    ImGui::Render();
  };
  frame();
  ASSERT_TRUE(s->canvas.outline);
  EXPECT_EQ(s->canvas.outline->step, 1u);
  EXPECT_EQ(s->canvas.outline->segments->size(), 4u);
  const auto* traced = s->canvas.outline->segments->data();
  frame();
  EXPECT_EQ(s->canvas.outline->segments->data(), traced);  // kept, not traced again
  EXPECT_TRUE(s->canvas.perf.spans.contains("outline"));
  // An edit that leaves the selection's tiles alone (a new revision) keeps the trace too.
  ++s->engine.slots[0].revision;
  frame();
  EXPECT_EQ(s->canvas.outline->segments->data(), traced);
  s->views[0].zoom = 0.25f;  // four pixels a point: coarser cells
  frame();
  EXPECT_EQ(s->canvas.outline->step, 4u);
  ImGui::DestroyContext(ctx);
}

// Guides show on the working canvas only: a passive view of the document, or a frame in which the
// Hand moves the view, draws the same as without them.
TEST(CanvasFrame, GuidesWaitForTheWorkingCanvasAndAStillHand) {
  auto s = editor_with(200, 100);
  sync_document_views(*s);
  ImGuiContext* ctx = create_headless_context(800, 600);
  MemoryTextureStore store;
  auto vertices = [&](bool interactive, bool guides) {
    doc::Document d = *s->engine.slots[0].document;
    d.guides = guides ? doc::Guides{{50}, {100}} : doc::Guides{};
    s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    (void)draw_document_canvas(*s, store, 0, CanvasRect{0, 0, 800, 600}, s->views[0], interactive, dl, false);
    const int n = dl->VtxBuffer.Size;
    ImGui::Render();
    return n;
  };
  EXPECT_GT(vertices(true, true), vertices(true, false));
  EXPECT_EQ(vertices(false, true), vertices(false, false));
  s->canvas.tools.hand_drag = true;  // the Hand holds the view this frame
  ImGui::GetIO().MouseDown[0] = true;
  EXPECT_EQ(vertices(true, true), vertices(true, false));
  ImGui::GetIO().MouseDown[0] = false;
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace qv::ui::canvas_test
