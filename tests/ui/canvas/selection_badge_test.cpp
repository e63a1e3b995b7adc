// The selection mode badge: which sign each selection tool shows under Shift and Alt and the options
// bar's mode, and where its strokes lie.
#include "ui/canvas/overlays/selection_badge.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::selection_badge_test {
namespace {

// Checks which sign, if any, a tool shows for the held keys and the options bar's mode, and then
// the strokes that draw it. selection_mode_for_tool picks the mode, with an empty result for no
// badge, and selection_mode_badge turns a mode into line shapes beside the pointer.
PointerModifiers mods(bool shift, bool alt) {
  PointerModifiers m;
  m.shift = shift;
  m.alt = alt;
  return m;
}

TEST(SelectionBadge, ShiftAddsAltSubtractsBothIntersectAndTheBarsModeOtherwise) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  using M = std::optional<SelectionMode>;
  EXPECT_EQ(selection_mode_for_tool(*s, Tool::RectMarquee, mods(true, false)), M(SelectionMode::Add));
  EXPECT_EQ(selection_mode_for_tool(*s, Tool::RectMarquee, mods(false, true)), M(SelectionMode::Subtract));
  EXPECT_EQ(selection_mode_for_tool(*s, Tool::Lasso, mods(true, true)), M(SelectionMode::Intersect));
  EXPECT_EQ(selection_mode_for_tool(*s, Tool::MagicWand, mods(false, false)), M());
  // A value past the known modes reads as Intersect. It stays set for the checks below, which
  // shows that Object Selection and Quick Selection do not follow the bar.
  s->ui.selection_mode = 7;
  EXPECT_EQ(selection_mode_for_tool(*s, Tool::EllipseMarquee, mods(false, false)), M(SelectionMode::Intersect));
  EXPECT_EQ(selection_mode_for_tool(*s, Tool::ObjectSelection, mods(false, false)), M());
  // Object Selection has no intersect here: with both keys held Alt wins.
  EXPECT_EQ(selection_mode_for_tool(*s, Tool::ObjectSelection, mods(true, true)), M(SelectionMode::Subtract));
  EXPECT_EQ(selection_mode_for_tool(*s, Tool::QuickSelection, mods(false, false)), M(SelectionMode::Add));
  EXPECT_EQ(selection_mode_for_tool(*s, Tool::Brush, mods(true, false)), M());
}

TEST(SelectionBadge, ThePlusSitsBesideThePointerDrawnDarkThenLight) {
  OverlayShapes out;
  selection_mode_badge(out, 100, 50, SelectionMode::Add, false);
  ASSERT_EQ(out.size(), 4u);
  // The centre lies 30 right of and 11 below the pointer, at 130, 61, with arms of 3.5: hence
  // 126.5 to 133.5. Both dark strokes come first so that the thinner white ones land on top.
  EXPECT_EQ(out[0].points, (std::vector<ScreenPoint>{{126.5f, 61}, {133.5f, 61}}));
  EXPECT_EQ(out[1].points, (std::vector<ScreenPoint>{{130, 57.5f}, {130, 64.5f}}));
  EXPECT_EQ(out[0].width, 3);
  EXPECT_EQ(out[2].width, 1.2f);
  EXPECT_EQ(out[2].colour, (Rgba8{255, 255, 255, 255}));
  const auto cross = mode_badge_segments(SelectionMode::Intersect, 0, 0, 3.5f);
  ASSERT_EQ(cross.size(), 2u);
  // The cross's arms are diagonal and reach 0.8 of the given size along each axis: 3.5 × 0.8 =
  // 2.8.
  EXPECT_FLOAT_EQ(cross[0][1][0], 2.8f);
  EXPECT_EQ(mode_badge_segments(SelectionMode::Subtract, 0, 0, 1).size(), 1u);
}

}  // namespace
}  // namespace qv::ui::selection_badge_test
