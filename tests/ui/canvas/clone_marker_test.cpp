// The clone source: an Alt-press of the Clone Stamp sets it only when the engine takes it (the error
// shows otherwise), and the crosshair drawn where the tool samples from.
#include "ui/canvas/overlays/clone_marker.hpp"

#include <gtest/gtest.h>

#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::clone_marker_test {
namespace {

const CanvasMapping kMap{{0, 0, 200, 100}, 2, {50, 25}, false};

TEST(CloneSource, AnUnregisteredCommandShowsWhyAndSetsNothing) {
  auto s = testing::painted_editor(100, 50, {0, 0, 8, 8});
  s->ui.active_tool = static_cast<uint8_t>(Tool::CloneStamp);
  handle_canvas_pointer(*s, {CanvasPointerEvent::Phase::Press, 1, 10.5, -2.5}, {.alt = true});
  handle_canvas_pointer(*s, {CanvasPointerEvent::Phase::Release, 1, 10.5, -2.5}, {.alt = true});
  EXPECT_FALSE(s->canvas.tools.stroke) << "the Alt-press starts no stroke";
  if (!engine::find_command_spec(s->engine, "cloneSource.set")) {
    EXPECT_TRUE(s->ui.status_error);
    EXPECT_EQ(s->ui.status_message, "needs `cloneSource.set`");
    EXPECT_FALSE(s->canvas.clone_source.source);
  } else {
    EXPECT_EQ(s->ui.status_message, "Clone source set at 11, -3");
    EXPECT_EQ(s->canvas.clone_source.source, (std::array<double, 2>{11, -3}));
  }
}

TEST(CloneSourceMarker, DrawnAtTheSourceOfTheActiveToolOnly) {
  auto s = testing::painted_editor(100, 50, {0, 0, 8, 8});
  s->ui.active_tool = static_cast<uint8_t>(Tool::CloneStamp);
  EXPECT_TRUE(clone_source_marker(*s, kMap).empty()) << "no source, no offset";
  s->canvas.clone_source.source = std::array<double, 2>{60, 30};
  const OverlayShapes shown = clone_source_marker(*s, kMap);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].points[0], (ScreenPoint{113, 60})) << "(60 − 50) × 2 + 100 − 7";
  EXPECT_EQ(shown[0].width, 3);
  EXPECT_EQ(shown[2].colour, (Rgba8{255, 255, 255, 255}));
  const CanvasMapping mirrored{{0, 0, 200, 100}, 2, {50, 25}, true};
  EXPECT_EQ(clone_source_marker(*s, mirrored)[0].points[0], (ScreenPoint{73, 60})) << "mirrored";
  // An aligned offset needs the pointer: outside the canvas nothing is drawn, the fixed point neither.
  s->canvas.clone_source.aligned_offset = std::array<double, 2>{5, 5};
  s->canvas.pointer_doc.reset();
  EXPECT_TRUE(clone_source_marker(*s, kMap).empty());
  s->canvas.pointer_doc = std::array<double, 2>{10, 10};
  EXPECT_EQ(clone_source_marker(*s, kMap)[0].points[0], (ScreenPoint{23, 30}));
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  EXPECT_TRUE(clone_source_marker(*s, kMap).empty());
}

// The point shown is the one the stroke samples: the offset from the base divided by the scales
// (never below 0.1 %), turned by the rotation, mirrored only by the flips; the base is the anchor while
// Aligned is on, else the stroke's first point.
TEST(CloneSourcePoint, FollowsTheMappingTheStrokeSamplesThrough) {
  auto s = testing::painted_editor(100, 50, {0, 0, 8, 8});
  using P = std::array<double, 2>;
  struct Case {
    const char* what;
    double width, height, rotation;
    bool flip_h, flip_v, aligned, anchored;
    std::optional<P> first;
    P want;
  };
  // Source (100, 100), anchor (10, 10), the pointer at (30, 20).
  const Case cases[] = {
      {"plain", 100, 100, 0, false, false, true, true, std::nullopt, {120, 110}},
      {"enlarged 200 % wide, 50 % high", 200, 50, 0, false, false, true, true, std::nullopt, {110, 120}},
      {"a quarter turn", 100, 100, 90, false, false, true, true, std::nullopt, {90, 120}},
      {"a width of 0 reads as 0.1 %", 0, 100, 0, false, false, true, true, std::nullopt, {20100, 110}},
      {"flipped across", 100, 100, 0, true, false, true, true, std::nullopt, {80, 110}},
      {"flipped both ways", 100, 100, 0, true, true, true, true, std::nullopt, {80, 90}},
      {"not aligned, no stroke", 200, 200, 0, false, false, false, true, std::nullopt, {100, 100}},
      {"not aligned, a stroke from (25, 15)", 100, 100, 0, false, false, false, true, P{25, 15}, {105, 105}},
      {"aligned, a stroke: the anchor", 100, 100, 0, false, false, true, true, P{25, 15}, {120, 110}},
      {"aligned without an anchor", 100, 100, 0, false, false, true, false, std::nullopt, {100, 100}},
  };
  for (const Case& c : cases) {
    engine::CloneSource& slot = s->engine.clone_sources[0];
    s->engine.active_clone_source = 0;
    slot = {};
    slot.source = engine::ClonePoint{100, 100};
    if (c.anchored) slot.anchor = engine::ClonePoint{10, 10};
    slot.width = c.width, slot.height = c.height, slot.rotation = c.rotation;
    slot.flip_h = c.flip_h, slot.flip_v = c.flip_v;
    s->ui.tool_options.clone_aligned = c.aligned;
    const auto got = clone_source_point(*s, P{30, 20}, c.first);
    ASSERT_TRUE(got) << c.what;
    EXPECT_NEAR((*got)[0], c.want[0], 1e-9) << c.what;
    EXPECT_NEAR((*got)[1], c.want[1], 1e-9) << c.what;
  }
  EXPECT_EQ(clone_source_point(*s, std::nullopt), (P{100, 100})) << "no pointer: the source itself";
  s->engine.clone_sources[0].source.reset();
  EXPECT_FALSE(clone_source_point(*s, P{30, 20})) << "a slot not set shows nothing";
}

// The canvas's per-frame form writes over the last frame's shapes: the same crosshair as the value
// form, and nothing left over once the marker goes.
TEST(CloneSourceMarker, TheReusedListHoldsOnlyThisFramesShapes) {
  auto s = testing::painted_editor(100, 50, {0, 0, 8, 8});
  s->ui.active_tool = static_cast<uint8_t>(Tool::Healing);
  s->canvas.clone_source.source = std::array<double, 2>{60, 30};
  OverlayShapes kept(6, overlay_disc({1, 1}, 40, Rgba8{9, 9, 9, 9}));
  clone_source_marker(*s, kMap, kept);
  const OverlayShapes fresh = clone_source_marker(*s, kMap);
  ASSERT_EQ(kept.size(), fresh.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].kind, OverlayShape::Kind::Line) << i;
    EXPECT_EQ(kept[i].points, fresh[i].points) << i;
    EXPECT_EQ(kept[i].colour, fresh[i].colour) << i;
    EXPECT_EQ(kept[i].width, fresh[i].width) << i;
    EXPECT_EQ(kept[i].radius, 0) << i;
  }
  s->canvas.clone_source.source.reset();
  clone_source_marker(*s, kMap, kept);
  EXPECT_TRUE(kept.empty());
}

}  // namespace
}  // namespace qv::ui::clone_marker_test
