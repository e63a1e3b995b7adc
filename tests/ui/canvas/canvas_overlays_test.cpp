// The canvas overlays as geometry: the pixel grid's threshold and lines, the active layer's edges, the
// crop box's shade, thirds and handles, the marquee readout and the cursor table with the brush tip.
#include <gtest/gtest.h>

#include <cmath>

#include "raster/surface.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/overlays/overlays.hpp"

namespace qv::ui::canvas_overlays_test {
namespace {

// The grid depends on zoom alone for its threshold, then on which part of the image the canvas
// shows.
TEST(PixelGrid, ShowsFromTwelveTimesAtEveryVisiblePixelEdge) {
  const CanvasRect canvas{0, 0, 100, 60};
  // The threshold itself is included: 12.0 shows the grid, 11.9 does not.
  for (const auto& [zoom, shown] : {std::pair{11.9f, false}, std::pair{12.0f, true}}) {
    const CanvasMapping map{canvas, zoom, {5, 5}, false};
    EXPECT_EQ(pixel_grid_lines(map, map.image_rect(10, 10), canvas).has_value(), shown) << zoom;
  }
  const CanvasMapping map{canvas, 20, {5, 5}, false};  // 10 × 10 pixels as 200 × 200 points
  const auto g = pixel_grid_lines(map, map.image_rect(10, 10), canvas);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->clip, canvas);
  // Document x from 2.5 to 7.5 shows: lines at 2 … 8, 20 points apart; y from 3.5 to 6.5.
  ASSERT_EQ(g->xs.size(), 7u);
  EXPECT_FLOAT_EQ(g->xs.front(), -10);
  EXPECT_FLOAT_EQ(g->xs[1], 10);
  EXPECT_EQ(g->ys.size(), 5u);
  // An image off the canvas draws nothing.
  const CanvasMapping away{canvas, 20, {500, 5}, false};
  // The image's right edge falls at 50 + (10 − 500) × 20 = −9750, far left of the canvas.
  EXPECT_FALSE(pixel_grid_lines(away, away.image_rect(10, 10), canvas));
}

// The trace is reusable only while its step, window and key stay equal, so each is checked for
// what must change it and what must not.
TEST(SelectionOutline, CellsCoarsenByPowersOfTwoAndTheKeyFollowsTheTiles) {
  // The step is the largest power of two not above 1 / zoom, held between 1 and 64: 1 / 0.26 ≈ 3.8
  // gives 2, 1 / 0.25 = 4 gives 4. Zoom 0 takes the coarsest step and NaN the finest.
  const std::pair<float, uint32_t> steps[] = {{0.3f, 2}, {0.01f, 64}, {0.001f, 64}, {1, 1}, {8, 1},
                                              {0.5f, 2}, {0.26f, 2}, {0.25f, 4}, {0, 64},  {NAN, 1}};
  for (const auto& [zoom, step] : steps) EXPECT_EQ(outline_step(zoom), step) << zoom;

  // At 100 % over (0, 0)–(800, 600) the window is the visible tiles with one more all round.
  const CanvasMapping map{{0, 0, 800, 600}, 1, {400, 300}, false};
  // Tiles are 256 pixels: 800 × 600 touches 4 × 3 of them, so 0 … 1024 by 0 … 768, then 256 more
  // on each side.
  EXPECT_EQ(outline_window(map, 1), (geom::Rect{-256, -256, 1280, 1024}));
  const CanvasMapping nudged{{0, 0, 800, 600}, 1, {410, 305}, false};
  EXPECT_EQ(outline_window(nudged, 1), outline_window(map, 1));  // a small pan keeps the trace
  // The window's blocks grow with the step, to 4 × 256 = 1024 pixels; one block covers the view
  // and one more is added all round.
  EXPECT_EQ(outline_window(map, 4), (geom::Rect{-1024, -1024, 2048, 2048}));

  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  raster::write_pixel(sel, 5, 5, std::array<float, 1>{1});
  const geom::Rect w = outline_window(map, 1);
  const uint64_t key = outline_key(sel, 7, 1, w);
  raster::Surface copy = sel;
  EXPECT_EQ(outline_key(copy, 7, 1, w), key);  // shares its tiles: the same outline
  // The key follows the identity of the tiles, not their contents. Comparing bytes would be more
  // exact, but this way an unchanged selection is recognised by its shared tiles.
  raster::write_pixel(copy, 5, 5, std::array<float, 1>{1});  // the same bytes, but a tile of its own
  EXPECT_NE(outline_key(copy, 7, 1, w), key);
  EXPECT_NE(outline_key(sel, 8, 1, w), key);
  EXPECT_NE(outline_key(sel, 7, 2, w), key);
  // The step stays 1 here, so the window alone has to change the key.
  EXPECT_NE(outline_key(sel, 7, 1, outline_window(map, 2)), key);
}

// The box comes from the layer's pixels, x 10 … 25 and y 30 … 40, not from the document's size.
TEST(LayerEdges, TheActiveLayersPixelsAboveZeroOrNothing) {
  doc::Document d = doc::new_document("t", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 30; y < 40; ++y)
    for (int32_t x = 10; x < 25; ++x) raster::write_pixel(px, x, y, std::array<float, 4>{0, 1, 0, 1});
  d.layers.push_back(doc::new_layer("paint", std::move(px)));
  d.layers.push_back(doc::new_layer("empty", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  engine::DocumentSlot slot;
  slot.active_layer_id = d.layers[0].id;
  // Both ids are read before the document is moved into the slot; afterwards d no longer holds its
  // layers.
  const doc::LayerId empty = d.layers[1].id;
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  const CanvasMapping map{{0, 0, 200, 200}, 2, {50, 50}, true};
  // Flipped, the box still runs left to right.
  EXPECT_EQ(layer_edges_rect(slot, map), (CanvasRect{150, 60, 180, 80}));
  slot.active_layer_id = empty;
  EXPECT_FALSE(layer_edges_rect(slot, map));
  slot.active_layer_id.reset();
  EXPECT_FALSE(layer_edges_rect(slot, map));
}

TEST(CropOverlay, ShadeThirdsAndHandlesFollowTheBoxSize) {
  const CanvasRect clip{0, 0, 300, 200};
  const CanvasRect box{100, 50, 130, 110};  // 30 × 60
  const CropBoxOverlay o = crop_box_overlay(box, clip);
  // The four strips are top, bottom, left and right. Top and bottom take the clip's full width and
  // the sides only the box's height, so no area is shaded twice.
  EXPECT_EQ(o.shade[0], (CanvasRect{0, 0, 300, 50}));
  EXPECT_EQ(o.shade[1], (CanvasRect{0, 110, 300, 200}));
  EXPECT_EQ(o.shade[2], (CanvasRect{0, 50, 100, 110}));
  EXPECT_EQ(o.shade[3], (CanvasRect{130, 50, 300, 110}));
  // Two vertical lines come first, then two horizontal ones: 100 + 30 / 3 = 110 here, and 50 + 2 ×
  // 60 / 3 = 90 for the last.
  EXPECT_EQ(o.thirds[0], (ScreenLine{{110, 50}, {110, 110}}));
  EXPECT_EQ(o.thirds[3], (ScreenLine{{100, 90}, {130, 90}}));
  for (const ScreenLine& arm : o.corners) EXPECT_FLOAT_EQ(std::hypot(arm.b[0] - arm.a[0], arm.b[1] - arm.a[1]), 10);
  EXPECT_EQ(o.corners[0], (ScreenLine{{100, 50}, {110, 50}}));  // top-left, along the top edge inward
  EXPECT_FLOAT_EQ(o.edges[0].b[0] - o.edges[0].a[0], 7.5f);    // a quarter of the width
  // An edge handle is a quarter of its side but no longer than a corner arm: 60 / 4 = 15 is cut to
  // 10, while 30 / 4 = 7.5 stays.
  EXPECT_FLOAT_EQ(o.edges[2].b[1] - o.edges[2].a[1], 10.0f);    // the arm: a quarter of 60 is more
  // A box partly off the clip shades only the clip; one of no size still gives lines of no length.
  const CropBoxOverlay off = crop_box_overlay({-50, -20, 50, 300}, clip);
  // The box starts above the clip, so the top strip collapses to no height instead of a negative
  // one.
  EXPECT_EQ(off.shade[0].bottom, 0);
  EXPECT_EQ(off.shade[3], (CanvasRect{50, 0, 300, 200}));
  const CropBoxOverlay none = crop_box_overlay({10, 10, 10, 10}, clip);
  EXPECT_EQ(none.corners[0].a, none.corners[0].b);
}

TEST(MarqueeReadout, CountsTheWholePixelsTouched) {
  // The start is rounded down and the end up: 131 − 10 = 121.
  EXPECT_EQ(marquee_readout_value(10.5, 130.2), "121 px");
  EXPECT_EQ(marquee_readout_value(4, 4), "0 px");
  // A coordinate that is not a number reads as nothing selected.
  EXPECT_EQ(marquee_readout_value(NAN, 3), "0 px");
}

TEST(Cursors, TheToolTableAndTheBrushTip) {
  using C = CanvasCursor;
  struct Case {
    const char* what;
    // Cases set only the fields they are about, in declaration order as designated initializers
    // require. The rest rely on the defaults, so changing a default can change the expected
    // values.
    CursorInput in;
    // After the cursor come the crosshair's size, the tip's radius and whether the tip is square;
    // an empty value means that part is not drawn.
    CursorChoice want;
  };
  prefs::Cursors precise_other;
  precise_other.other = prefs::OtherCursor::Precise;
  prefs::Cursors full;
  full.painting = prefs::PaintingCursor::FullSizeTip;
  // Copied after the painting cursor is set, so this differs from full in one option only.
  prefs::Cursors full_always = full;
  full_always.show_crosshair_in_brush_tip = true;
  prefs::Cursors only_cross = full;
  only_cross.show_only_crosshair_while_painting = true;
  prefs::Cursors precise;
  precise.painting = prefs::PaintingCursor::Precise;
  prefs::Cursors standard;
  standard.painting = prefs::PaintingCursor::Standard;
  // C::None hides the system cursor where the brush tip or crosshair stands in for it. The radius
  // is half the brush size times the zoom, and never under 1 in the normal-tip case: size 0.2
  // still gives 1. With the full-size tip, radius 10 gets a crosshair and radius 5 does not,
  // unless the preference asks for it. Some tools differ: the background eraser has one even at
  // radius 2, quick selection has none despite the preference, and the clone stamp shows one with
  // the Alt toggle.
  const Case cases[] = {
      {"move", {.tool = Tool::Move}, {C::Move}},
      {"move precise", {.tool = Tool::Move, .prefs = precise_other}, {C::Crosshair}},
      {"type precise", {.tool = Tool::Type, .prefs = precise_other}, {C::Crosshair}},
      {"type", {.tool = Tool::Type}, {C::Text}},
      {"hand", {.tool = Tool::Hand}, {C::Grab}},
      {"zoom", {.tool = Tool::Zoom}, {C::ZoomIn}},
      {"zoom alt", {.tool = Tool::Zoom, .alt = true}, {C::ZoomOut}},
      {"temporary zoom in with alt", {.tool = Tool::Zoom, .alt = true, .temporary_zoom_out = false}, {C::ZoomIn}},
      {"marquee", {.tool = Tool::RectMarquee}, {C::Crosshair}},
      {"brush alt", {.tool = Tool::Brush, .alt = true}, {C::Crosshair}},
      {"brush ctrl alt", {.tool = Tool::Brush, .brush_size = 4, .alt = true, .ctrl = true}, {C::None, {}, 2.0f}},
      {"eraser alt keeps its tip", {.tool = Tool::Eraser, .brush_size = 4, .alt = true}, {C::None, {}, 2.0f}},
      {"eyedropper flag", {.tool = Tool::Eraser, .alt_eyedropper = true}, {C::Crosshair}},
      {"resize gesture", {.tool = Tool::Sponge, .brush_resize = true}, {C::None}},
      {"standard", {.tool = Tool::Brush, .prefs = standard}, {C::Default}},
      {"precise", {.tool = Tool::Brush, .prefs = precise}, {C::None, 6.0f}},
      // Normal tip: r = 13 × 0.5 × 2 = 13 at hardness 1, × 0.5 + 0.5 at hardness 0 gives 6.5.
      {"normal soft", {.tool = Tool::Brush, .hardness = 0, .zoom = 2}, {C::None, 3.0f, 6.5f}},
      {"normal small", {.tool = Tool::Brush, .brush_size = 0.2, .hardness = 0}, {C::None, {}, 1.0f}},
      {"full large", {.tool = Tool::Brush, .prefs = full, .brush_size = 20}, {C::None, 3.0f, 10.0f}},
      {"full small", {.tool = Tool::Brush, .prefs = full, .brush_size = 10}, {C::None, {}, 5.0f}},
      {"full always", {.tool = Tool::Brush, .prefs = full_always, .brush_size = 10}, {C::None, 3.0f, 5.0f}},
      {"background eraser", {.tool = Tool::BackgroundEraser, .prefs = full, .brush_size = 4}, {C::None, 3.0f, 2.0f}},
      {"quick selection never", {.tool = Tool::QuickSelection, .prefs = full_always, .brush_size = 40}, {C::None, {}, 20.0f}},
      {"clone with alt toggle", {.tool = Tool::CloneStamp, .prefs = full, .brush_size = 40, .alt_toggle = true}, {C::None, 3.0f, 20.0f}},
      {"healing without", {.tool = Tool::Healing, .prefs = full, .brush_size = 40}, {C::None, {}, 20.0f}},
      {"only crosshair painting", {.tool = Tool::Brush, .prefs = only_cross, .stroke = true}, {C::None, 5.0f}},
      {"pencil narrow", {.tool = Tool::Pencil, .prefs = full, .pencil_square_width = 5}, {C::None, 4.0f, {}, true}},
      {"pencil wide", {.tool = Tool::Pencil, .prefs = full, .pencil_square_width = 12}, {C::None, {}, {}, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(canvas_cursor(c.in), c.want) << c.what;
}

}  // namespace
}  // namespace qv::ui::canvas_overlays_test
