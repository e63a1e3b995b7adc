// The clone source: an Alt-press of the Clone Stamp sets it only when the engine takes it (the error
// shows otherwise), and the crosshair drawn where the tool samples from.
#include <gtest/gtest.h>

#include "ui/canvas/clone_marker.hpp"
#include "ui/canvas/tools.hpp"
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
