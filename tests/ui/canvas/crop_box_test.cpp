// The Crop tool's box: the ratio text, the hit test of its bands, edge and corner drags with their
// locks, and whole gestures through the canvas's pointer entry (drawing, Space, Shift, Alt, undoing a
// click or a sliver, the cursors it asks for).
#include <gtest/gtest.h>

#include <cmath>

#include "commands/catalogue.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/canvas/gestures/crop_box.hpp"

namespace qv::ui::crop_box_test {
namespace {

using Phase = CanvasPointerEvent::Phase;
using Hit = CropBoxHit;
constexpr double kInf = INFINITY;

std::unique_ptr<AppState> cropping(uint32_t w = 3000, uint32_t h = 2000) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  engine::add_document(s->engine, doc::new_document("t", w, h, raster::ColorMode::Rgb, raster::SampleType::U8));
  sync_document_views(*s);
  s->views[0].zoom = 1;
  s->ui.active_tool = static_cast<uint8_t>(Tool::Crop);
  s->ui.view_flags.snap = false;
  return s;
}

void gesture(AppState& s, std::array<double, 2> from, std::array<double, 2> to, PointerModifiers mods = {}) {
  handle_canvas_pointer(s, {Phase::Press, 1, from[0], from[1]}, mods);
  handle_canvas_pointer(s, {Phase::Drag, 1, to[0], to[1]}, mods);
  handle_canvas_pointer(s, {Phase::Release, 1, to[0], to[1]}, mods);
}

TEST(CropRatio, ReadsOriginalAndTwoNumbersAroundTheFirstColon) {
  using R = std::optional<std::pair<double, double>>;
  const std::pair<const char*, R> cases[] = {
      {"original", R{{3000, 2000}}}, {"Original", std::nullopt}, {"16:9", R{{16, 9}}}, {" 4 : 3 ", R{{4, 3}}},
      {"1.5:1", R{{1.5, 1}}},        {"0:5", R{{0, 5}}},          {"+2:-1e1", R{{2, -10}}}, {"4:3:2", std::nullopt},
      {"", std::nullopt},            {":3", std::nullopt},        {"3:", std::nullopt},    {"a:b", std::nullopt},
      {"++1:2", std::nullopt},       {"inf:1", R{{kInf, 1}}},     {"\u00a04\u3000:3", R{{4, 3}}}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_crop_ratio(text, 3000, 2000), want) << text;
  EXPECT_EQ(parse_crop_ratio("original", 0, 0), (R{{0, 0}}));
}

TEST(CropBox, BandsReachOutwardByTheToleranceAndInwardByAQuarterAtMost) {
  const CropRect box{0, 0, 100, 20};
  struct Case { std::array<double, 2> p; Hit hit; };
  for (const Case& c : {Case{{-8, 10}, {0, -1, 0}}, Case{{-8.01, 10}, {2, 0, 0}}, Case{{8, 10}, {0, -1, 0}},
                        Case{{8.5, 10}, {1, 0, 0}}, Case{{50, 10}, {1, 0, 0}}, Case{{108, 21}, {0, 1, 1}},
                        Case{{50, 5}, {0, 0, -1}},
                        Case{{50, 5.5}, {1, 0, 0}},  // inward the bands reach a quarter of 20 only
                        Case{{-5, -5}, {0, -1, -1}}, Case{{50, 29}, {2, 0, 0}}, Case{{120, 10}, {2, 0, 0}}})
    EXPECT_EQ(crop_box_hit(box, c.p, 8), c.hit) << c.p[0] << "," << c.p[1];
  // A box of no width: both bands overlap on its line, the nearer edge wins and a tie is the left one.
  const CropRect line{10, 0, 10, 40};
  EXPECT_EQ(crop_box_hit(line, {13, 20}, 8), (Hit{0, 1, 0}));
  EXPECT_EQ(crop_box_hit(line, {7, 20}, 8), (Hit{0, -1, 0}));
  EXPECT_EQ(crop_box_hit(line, {10, 20}, 8), (Hit{0, -1, 0}));
}

TEST(CropBox, HandleDragsLockTheRatioAndNormalise) {
  const CropRect s{0, 0, 100, 100};
  struct Case {
    int h, v;
    std::array<double, 2> d;
    bool lock;
    double r;
    bool centre;
    CropRect want;
  };
  for (const Case& c : {
           Case{1, 0, {-150, 0}, false, 0, false, {-50, 0, 0, 100}},  // past the left edge: flipped
           Case{1, 1, {100, 0}, true, 2, false, {0, 0, 200, 100}},    // corner: the larger demand wins
           Case{1, 1, {0, 100}, true, 2, false, {0, 0, 400, 200}},
           Case{1, 0, {50, 0}, true, 1, false, {0, -25, 150, 125}},   // an edge alone: centred across
           Case{0, 1, {0, 50}, true, 2, false, {-100, 0, 200, 150}},
           Case{1, 0, {10, 0}, false, 0, true, {-10, 0, 110, 100}},   // from the centre
           Case{-1, -1, {10, 10}, true, kInf, false, {10, 10, 100, 100}},  // an infinite ratio locks nothing
       })
    EXPECT_EQ(crop_handle_drag_rect(s, c.h, c.v, c.d, c.lock, c.r, c.centre), c.want)
        << c.h << c.v << " " << c.d[0] << "," << c.d[1];
}

TEST(CropBox, DrawingHoldsTheRatioShiftMakesASquareAltCentresAndSpaceMoves) {
  auto s = cropping();
  s->ui.tool_options.crop_ratio = "16:9";
  gesture(*s, {0, 0}, {160, 10});
  EXPECT_EQ(s->canvas.tools.pending_crop, (CropRect{0, 0, 160, 90}));
  EXPECT_FALSE(s->canvas.tools.crop_drag);

  s->canvas.tools.pending_crop.reset();
  s->ui.tool_options.crop_ratio = "";
  gesture(*s, {50, 50}, {60, 45}, {.shift = true});
  EXPECT_EQ(s->canvas.tools.pending_crop, (CropRect{50, 40, 60, 50}));  // a square upward
  s->canvas.tools.pending_crop.reset();
  gesture(*s, {50, 50}, {60, 55}, {.alt = true, .shift = true});
  EXPECT_EQ(s->canvas.tools.pending_crop, (CropRect{40, 40, 60, 60}));

  // Space held halfway: the box keeps its size and travels.
  s->canvas.tools.pending_crop.reset();
  handle_canvas_pointer(*s, {Phase::Press, 1, 0, 0}, {});
  handle_canvas_pointer(*s, {Phase::Drag, 1, 10, 20}, {});
  s->space_held = true;
  handle_canvas_pointer(*s, {Phase::Drag, 1, 30, 25}, {});
  EXPECT_EQ(s->canvas.tools.pending_crop, (CropRect{20, 5, 30, 25}));
  s->space_held = false;
  handle_canvas_pointer(*s, {Phase::Release, 1, 40, 45}, {});
  EXPECT_EQ(s->canvas.tools.pending_crop, (CropRect{20, 5, 40, 45}));
}

TEST(CropBox, ClicksAndSliversPutTheOldBoxBack) {
  auto s = cropping();
  gesture(*s, {10, 10}, {10.5, 300});  // half a pixel wide: undone, and there was no box
  EXPECT_FALSE(s->canvas.tools.pending_crop);
  gesture(*s, {10, 10}, {110, 60});
  const CropRect box{10, 10, 110, 60};
  EXPECT_EQ(s->canvas.tools.pending_crop, box);
  gesture(*s, {500, 500}, {500, 500});  // a click outside keeps it
  EXPECT_EQ(s->canvas.tools.pending_crop, box);
  gesture(*s, {500, 500}, {500.3, 700});  // a sliver drawn over it puts it back
  EXPECT_EQ(s->canvas.tools.pending_crop, box);
  gesture(*s, {60, 30}, {70, 40});  // inside: moved
  EXPECT_EQ(s->canvas.tools.pending_crop, (CropRect{20, 20, 120, 70}));
  gesture(*s, {125, 45}, {0, 45});  // 5 pixels outside the right edge grabs it; dragged past the left
  EXPECT_EQ(s->canvas.tools.pending_crop, (CropRect{-5, 20, 20, 70}));
  // At 200 % the reach is 4 document pixels: 5 outside draws a new box instead.
  s->views[0].zoom = 2;
  gesture(*s, {25, 45}, {35, 65});
  EXPECT_EQ(s->canvas.tools.pending_crop, (CropRect{25, 45, 35, 65}));
  // A press on a corner with Shift keeps the box's proportions.
  gesture(*s, {35, 65}, {45, 65}, {.shift = true});
  EXPECT_EQ(s->canvas.tools.pending_crop, (CropRect{25, 45, 45, 85}));
}

TEST(CropBox, AnotherToolDropsTheDragAndCursorsFollowTheHit) {
  auto s = cropping();
  EXPECT_EQ(crop_hover_cursor(*s, {5, 5}), std::nullopt);  // no box
  handle_canvas_pointer(*s, {Phase::Press, 1, 0, 0}, {});
  EXPECT_EQ(crop_hover_cursor(*s, {500, 500}), CanvasCursor::Crosshair);  // drawing
  handle_canvas_pointer(*s, {Phase::Drag, 1, 100, 100}, {});
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  EXPECT_EQ(crop_hover_cursor(*s, {0, 0}), std::nullopt);
  EXPECT_FALSE(crop_pointer_event(*s, {Phase::Drag, 1, 5, 5}, {}));
  EXPECT_FALSE(s->canvas.tools.crop_drag);
  s->ui.active_tool = static_cast<uint8_t>(Tool::Crop);
  ASSERT_EQ(s->canvas.tools.pending_crop, (CropRect{0, 0, 100, 100}));
  struct Case { std::array<double, 2> p; CanvasCursor c; };
  for (const Case& c : {Case{{50, 50}, CanvasCursor::Move}, Case{{300, 50}, CanvasCursor::Crosshair},
                        Case{{100, 0}, CanvasCursor::ResizeNeSw}, Case{{0, 100}, CanvasCursor::ResizeNeSw},
                        Case{{0, 0}, CanvasCursor::ResizeNwSe}, Case{{100, 100}, CanvasCursor::ResizeNwSe},
                        Case{{100, 50}, CanvasCursor::ResizeHorizontal}, Case{{50, 104}, CanvasCursor::ResizeVertical}})
    EXPECT_EQ(crop_hover_cursor(*s, c.p), c.c) << c.p[0] << "," << c.p[1];
  // A press that cannot be placed is the tool's all the same and changes nothing.
  EXPECT_TRUE(crop_pointer_event(*s, {Phase::Press, 1, NAN, 5}, {}));
  EXPECT_FALSE(s->canvas.tools.crop_drag);
}

}  // namespace
}  // namespace qv::ui::crop_box_test
