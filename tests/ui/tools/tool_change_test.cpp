// A Perspective or Puppet Warp session met by another tool or by a command, without a window: a refused
// apply keeps the session and the tool it had; a command that changes the document applies the session
// first (a refused apply runs neither); Undo cancels the session, and is spent on that once it was edited.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algo/perspective_planes_json.hpp"
#include "engine/dispatch.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/router.hpp"
#include "ui/tools/perspective.hpp"
#include "ui/tools/tool_change.hpp"

namespace qv::ui::tool_change_test {
namespace {

using nlohmann::json;

// The states' names, oldest first, the current one last.
std::vector<std::string> history(const AppState& s) {
  const engine::History& h = s.engine.slots[0].history;
  std::vector<std::string> out;
  for (const engine::HistoryEntry& step : h.undo) out.push_back(step.label);
  out.push_back(h.current_label);
  return out;
}

// A Perspective Warp over the painted layer with one corner of its plane moved, opened under the Move tool.
std::unique_ptr<AppState> warping() {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  apply_session_for_tool_change(*s);
  EXPECT_TRUE(run_menu_command(*s, "edit.perspectiveWarp", json::object()));
  const json quad = {{20, 20}, {100, 20}, {100, 60}, {20, 60}};
  const json moved = {{10, 15}, {100, 20}, {100, 60}, {20, 60}};
  EXPECT_TRUE(run_menu_command(*s, "edit.perspectiveWarp",
                               {{"ui", {{"mode", "warp"}, {"planes", {{{"src", quad}, {"dst", moved}}}}}}}));
  EXPECT_TRUE(s->modal_sessions.perspective && perspective_warp_edited(*s->modal_sessions.perspective));
  return s;
}

void lock_position(AppState& s) {
  // The engine's own command, past the window's entry, as a lock made where the window does not see it.
  ASSERT_TRUE(engine::execute_command(s.engine, "layer.lockLayers", {{"position", true}}, false));
}

TEST(ToolChange, ARefusedApplyKeepsTheSessionAndTheTool) {
  auto s = warping();
  lock_position(*s);
  const std::vector<std::string> before = history(*s);
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  apply_session_for_tool_change(*s);
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Move));
  ASSERT_TRUE(s->modal_sessions.perspective);
  EXPECT_TRUE(perspective_warp_edited(*s->modal_sessions.perspective)) << "the planes are kept";
  EXPECT_EQ(history(*s), before);
  EXPECT_NE(s->ui.status_message.find("locked"), std::string::npos) << s->ui.status_message;
  // The same tool asked again is asked again: the refusal is not remembered as the tool's.
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  apply_session_for_tool_change(*s);
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Move));
}

TEST(ToolChange, ACommandThatChangesTheDocumentAppliesTheWarpFirst) {
  auto s = warping();
  const size_t steps = history(*s).size();
  ASSERT_TRUE(run_ui_command(*s, "image.adjustments.invert", json::object()));
  EXPECT_FALSE(s->modal_sessions.perspective);
  const std::vector<std::string> after = history(*s);
  ASSERT_EQ(after.size(), steps + 2);
  EXPECT_EQ(after[steps], "Perspective Warp");
  EXPECT_EQ(after[steps + 1], "Invert");
  // A command that leaves the document alone leaves the session too.
  s = warping();
  ASSERT_TRUE(run_ui_command(*s, "session.inspect", json::object()));
  EXPECT_TRUE(s->modal_sessions.perspective);
  // A refused apply is the command's answer: neither runs, the session stays.
  lock_position(*s);
  const std::vector<std::string> locked = history(*s);
  const engine::DocumentPtr document = s->engine.slots[0].document;
  EXPECT_FALSE(run_ui_command(*s, "image.adjustments.invert", json::object()));
  EXPECT_TRUE(s->modal_sessions.perspective);
  EXPECT_EQ(s->engine.slots[0].document, document);
  EXPECT_EQ(history(*s), locked);
}

TEST(ToolChange, UndoCancelsTheWarpAndIsSpentOnAnEditedOne) {
  auto s = warping();
  const std::vector<std::string> before = history(*s);
  ASSERT_TRUE(run_ui_command(*s, "edit.undo", json::object()));
  EXPECT_FALSE(s->modal_sessions.perspective);
  EXPECT_EQ(history(*s), before) << "the Undo was spent on leaving the edited session";
  // A session that changed nothing yet is left, and the Undo goes on to the last step.
  ASSERT_TRUE(run_ui_command(*s, "image.adjustments.invert", json::object()));
  ASSERT_TRUE(run_menu_command(*s, "edit.perspectiveWarp", json::object()));
  ASSERT_TRUE(run_ui_command(*s, "edit.undo", json::object()));
  EXPECT_FALSE(s->modal_sessions.perspective);
  EXPECT_EQ(history(*s), before);
}

}  // namespace
}  // namespace qv::ui::tool_change_test
