// The Custom Shape tool's shape chooser: the box in the options bar, its popup of every shape by group,
// and picking a cell.
#include "ui/tools/shape_picker.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "presets/library_records.hpp"
#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/named_rects.hpp"

namespace qv::ui::shape_picker_test {
namespace {

using testing::BareFrames;

const ImVec2 kAway(-100, -100);

bool cell_drawn(const std::string& name) { return BareFrames::rect("qv-shape-cell." + name).x1 > 0; }

TEST(ShapePresetPicker, TheBoxOpensEveryGroupsCellsAndAPickClosesIt) {
  auto s = testing::painted_editor(20, 20, {0, 0, 2, 2});
  ASSERT_FALSE(s->engine.shape_groups.empty());
  // A defined shape shows under its own group after the library's.
  s->engine.custom_shapes.push_back({"Mine", s->engine.shape_groups[0].items[0].path});
  BareFrames h(ImVec2(600, 500), ImVec2(1200, 1000));
  const auto body = [&] { shape_preset_picker(*s); };
  h.frame(kAway, false, body);
  const RectF box = BareFrames::rect("qv-shape-picker");
  EXPECT_FLOAT_EQ(box.x1 - box.x0, 36);
  EXPECT_FLOAT_EQ(box.y1 - box.y0, 22);
  EXPECT_FALSE(cell_drawn("Heart")) << "closed until clicked";

  h.click(BareFrames::middle(box), body);
  for (int i = 0; i < 2; ++i) h.frame(kAway, false, body);
  ASSERT_TRUE(cell_drawn("Heart"));
  EXPECT_TRUE(cell_drawn("Mine"));
  const RectF heart = BareFrames::rect("qv-shape-cell.Heart");
  EXPECT_FLOAT_EQ(heart.x1 - heart.x0, 32);
  EXPECT_FLOAT_EQ(heart.y1 - heart.y0, 32);
  // Cells of a group sit 3 points apart.
  const std::vector<presets::CustomShape>& first = s->engine.shape_groups[0].items;
  ASSERT_GE(first.size(), 2u);
  const RectF a = BareFrames::rect("qv-shape-cell." + first[0].name), b = BareFrames::rect("qv-shape-cell." + first[1].name);
  EXPECT_FLOAT_EQ(b.x0 - a.x1, 3);
  EXPECT_FLOAT_EQ(b.y0, a.y0);

  // The grid scrolls past 320 points: the defined shape sits below the fold.
  EXPECT_GT(BareFrames::rect("qv-shape-cell.Mine").y0, box.y1 + 320);
  h.click(BareFrames::middle(b), body);
  EXPECT_EQ(current_shape_name(*s), first[1].name);
  for (int i = 0; i < 2; ++i) h.frame(kAway, false, body);
  EXPECT_FALSE(cell_drawn("Heart")) << "a pick closes the popup";

  // A second click on the box closes a popup it opened.
  h.click(BareFrames::middle(box), body);
  h.frame(kAway, false, body);
  ASSERT_TRUE(cell_drawn("Heart"));
  h.click(BareFrames::middle(box), body);
  for (int i = 0; i < 2; ++i) h.frame(kAway, false, body);
  EXPECT_FALSE(cell_drawn("Heart"));
  EXPECT_EQ(current_shape_name(*s), first[1].name);
}

TEST(ShapePresetPicker, AShapeDeletedAfterItWasPickedHighlightsNoCell) {
  auto s = testing::painted_editor(20, 20, {0, 0, 2, 2});
  s->preset_panels.current_shape = "Gone";
  EXPECT_FALSE(custom_shape_exists(s->engine, "Gone"));
  EXPECT_TRUE(custom_shape_exists(s->engine, "Heart"));
  EXPECT_FALSE(custom_shape_aspect(s->engine, "Gone"));
  ASSERT_TRUE(custom_shape_aspect(s->engine, "Heart"));
  EXPECT_NEAR(*custom_shape_aspect(s->engine, "Heart"), 100.0 / 92.0, 0.2);
  // The popup's cells take the wash only for the current name; the hover fill otherwise.
  const ThemePalette& p = theme_palette();
  EXPECT_EQ(shape_picker_cell_fill(true, true), p.accent_wash);
  EXPECT_EQ(shape_picker_cell_fill(false, true), p.hover_fill);
  EXPECT_EQ(shape_picker_cell_fill(false, false), p.control_fill);
  BareFrames h(ImVec2(600, 500), ImVec2(1200, 1000));
  const auto body = [&] { shape_preset_picker(*s); };
  h.frame(kAway, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-shape-picker")), body);
  h.frame(kAway, false, body);
  EXPECT_TRUE(cell_drawn("Heart")) << "the popup still lists every shape";
  EXPECT_EQ(current_shape_name(*s), "Gone");
}

}  // namespace
}  // namespace qv::ui::shape_picker_test
