// The Properties panel's Quick Actions: the rows' layout rule, which of a kind's actions are offered, and
// a click that runs its command as the menu row would.
#include "ui/panels/properties/quick_actions.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "ui/dock/panels.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/properties/properties.hpp"

namespace qv::ui::quick_actions_test {
namespace {

using testing::BareFrames;

// Checks the quick actions from layout arithmetic through the offered lists to a real click. The
// lists are compared as ids, in order, against what the engine has registered and the menus allow.
// The click test draws the panel and then runs pending commands in the same body, so a button's
// command takes effect within the frame that drew it, and the undo history shows how often it ran.
std::vector<std::string> ids(std::span<const QuickAction> actions) {
  std::vector<std::string> out;
  for (const QuickAction& a : actions) out.emplace_back(a.id);
  return out;
}

// The count is the number of buttons actually in the row, not its capacity: at 361 points two
// share it with 8 between them, (361 - 8) / 2 = 176.5, rounded up to 177, while a lone button
// takes all 361. At 4 points two buttons would come out negative, so the width stops at 0.
TEST(QuickActions, RowsHoldTwoButtonsFrom360PointsEachRoundedUp) {
  const struct {
    float width;
    size_t per_row;
    size_t count;
    float button;
  } cases[] = {
      {359.5f, 1, 1, 360}, {360, 2, 2, 176}, {361, 2, 2, 177},
      {361, 2, 1, 361},    {200, 1, 1, 200}, {4, 1, 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quick_actions_per_row(c.width), c.per_row) << c.width;
    EXPECT_EQ(quick_action_button_width(c.width, c.count), c.button) << c.width << " " << c.count;
  }
}

TEST(QuickActions, OnlyRegisteredCommandsThatCanRunNowAreOffered) {
  auto s = testing::painted_editor(64, 64, {0, 0, 32, 32});
  const MenuState menus = menu_state_of(*s);
  for (size_t k = 0; k < doc::kLayerKindNames.size(); ++k) {
    const auto kind = static_cast<doc::LayerKind>(k);
    // A kind with no offered actions passes this loop without a check, which is why exact lists
    // are compared below.
    for (const QuickAction& a : available_quick_actions(*s, kind)) {
      EXPECT_TRUE(engine::find_command_spec(s->engine, a.id)) << a.id;
      EXPECT_TRUE(command_enabled(menus, a.id)) << a.id;
    }
  }
  // Adjustment layers have none; a pixel layer offers Remove Background and Select Subject.
  EXPECT_TRUE(quick_actions_of_kind(doc::LayerKind::Adjustment).empty());
  EXPECT_EQ(ids(available_quick_actions(*s, doc::LayerKind::Raster)),
            (std::vector<std::string>{"layer.removeBackground", "select.subject"}));

  // A group's two actions both run on the active group.
  ASSERT_TRUE(run_ui_command(*s, "layer.groupLayers", nlohmann::json::object())) << s->ui.status_message;
  EXPECT_EQ(ids(available_quick_actions(*s, doc::LayerKind::Group)),
            (std::vector<std::string>{"layer.ungroupLayers", "layer.smartObjects.convertToSmartObject"}));
}

TEST(QuickActions, AClickRunsTheCommandAsOneStepAndASteadyFrameRunsNothing) {
  auto s = testing::painted_editor(64, 64, {0, 0, 32, 32});
  ASSERT_TRUE(run_ui_command(*s, "layer.groupLayers", nlohmann::json::object())) << s->ui.status_message;
  ASSERT_TRUE(std::holds_alternative<doc::GroupContent>(s->engine.slots[0].document->layers.front().content));
  // Counted after the grouping, so that its own undo step is not taken for the click's.
  const size_t steps = s->engine.slots[0].history.undo.size();
  BareFrames h(ImVec2(300, 900));
  const auto body = [&] {
    properties_panel(*s);
    run_pending_commands(*s);
  };
  h.frame(-50, -50, false, body);
  h.frame(-50, -50, false, body);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps) << "drawing alone runs nothing";
  const RectF ungroup = BareFrames::rect("qv-quick-action.layer.ungroupLayers");
  const RectF convert = BareFrames::rect("qv-quick-action.layer.smartObjects.convertToSmartObject");
  ASSERT_GT(ungroup.x1, ungroup.x0);
  EXPECT_GE(convert.y0, ungroup.y1 + 4) << "under 360 points each row holds one button";
  const ImVec2 at = BareFrames::middle(ungroup);
  // Pointer over the button, press, release: the toolkit needs to see the pointer there before the
  // press, and a button fires on release by default.
  for (bool down : {false, true, false}) h.frame(at, down, body);
  // One more frame with the pointer still on the spot; a command that repeated here would break
  // the count of steps + 1.
  h.frame(at, false, body);
  const doc::Document& d = *s->engine.slots[0].document;
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_FALSE(std::holds_alternative<doc::GroupContent>(d.layers.front().content)) << "the group is gone";
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1);
}

}  // namespace
}  // namespace qv::ui::quick_actions_test
