// A Perspective or Puppet Warp session met by another tool or by a command, without a window: a refused
// apply keeps the session and the tool it had; a command that changes the document applies the session
// first (a refused apply runs neither); Undo cancels the session, and is spent on that once it was edited.
// A crop box whose canvas changes size goes, and a lasso outline in progress closes on a tool change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algo/perspective_planes_json.hpp"
#include "engine/dispatch.hpp"
#include "ui/canvas/gestures/magnetic_lasso.hpp"
#include "ui/canvas/gestures/tools.hpp"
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

bool ran(const AppState& s, size_t from, std::string_view id) {
  const auto& log = s.engine.command_log;
  for (size_t i = from; i < log.size(); ++i)
    if (log[i].id == id) return true;
  return false;
}

void click(AppState& s, double x, double y) {
  handle_canvas_pointer(s, {CanvasPointerEvent::Phase::Press, 1, x, y}, {});
  handle_canvas_pointer(s, {CanvasPointerEvent::Phase::Release, 1, x, y}, {});
}

// A box drawn on one canvas would crop another place once the document has another size: Return (or
// leaving the tool) then crops nothing, and the line says the box went. A command that keeps the size
// keeps the box.
TEST(ToolChange, ACropBoxGoesWhenTheCanvasUnderItChangesSize) {
  struct Case {
    const char* id;
    json params;
    bool undone;  // the command runs before the box is drawn, and its undo comes after
    bool kept;
  };
  const Case cases[] = {
      {"image.canvasSize", {{"width", 160}, {"height", 80}}, false, false},
      {"image.imageSize", {{"width", 60}, {"height", 40}}, false, false},
      {"image.imageRotation.90cw", json::object(), false, false},
      {"image.canvasSize", {{"width", 160}, {"height", 80}}, true, false},
      {"image.adjustments.invert", json::object(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.undone ? " undone" : ""));
    auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
    s->views[0].zoom = 1;
    s->ui.view_flags.snap = false;
    s->ui.active_tool = static_cast<uint8_t>(Tool::Crop);
    apply_session_for_tool_change(*s);
    if (c.undone) {
      ASSERT_TRUE(run_ui_command(*s, c.id, c.params));
    }
    handle_canvas_pointer(*s, {CanvasPointerEvent::Phase::Press, 1, 10, 10}, {});
    handle_canvas_pointer(*s, {CanvasPointerEvent::Phase::Drag, 1, 50, 40}, {});
    handle_canvas_pointer(*s, {CanvasPointerEvent::Phase::Release, 1, 50, 40}, {});
    ASSERT_TRUE(s->canvas.tools.pending_crop);
    ASSERT_TRUE(run_ui_command(*s, c.undone ? "edit.undo" : c.id, c.undone ? json::object() : c.params));
    const size_t logged = s->engine.command_log.size();
    EXPECT_TRUE(commit_crop(*s));
    EXPECT_FALSE(s->canvas.tools.pending_crop);
    EXPECT_EQ(ran(*s, logged, "image.crop"), c.kept);
    if (!c.kept) {
      EXPECT_EQ(s->ui.status_message, "The crop box was removed because the canvas size changed");
    }
  }
}

// An outline half drawn with either lasso becomes the selection when another tool is chosen, as Return
// would close it; one too short to hold an area selects nothing and says so. No outline is left behind.
TEST(ToolChange, ALassoOutlineInProgressClosesIntoTheSelection) {
  for (const Tool lasso : {Tool::PolygonLasso, Tool::MagneticLasso})
    for (const size_t corners : {size_t(1), size_t(3)}) {
      SCOPED_TRACE(std::string(lasso == Tool::PolygonLasso ? "polygonal " : "magnetic ") + std::to_string(corners));
      auto s = testing::painted_editor(120, 80, {20, 20, 100, 60}, {0, 0, 0, 1});
      s->views[0].zoom = 1;
      s->ui.active_tool = static_cast<uint8_t>(lasso);
      apply_session_for_tool_change(*s);
      const std::array<double, 2> at[3] = {{21, 21}, {99, 21}, {99, 59}};
      for (size_t i = 0; i < corners; ++i) {
        if (lasso == Tool::MagneticLasso && i > 0)
          for (int k = 1; k <= 20; ++k)  // the pointer sweeps along the edge to the next corner
            magnetic_lasso_move(*s, at[i - 1][0] + (at[i][0] - at[i - 1][0]) * k / 20,
                                at[i - 1][1] + (at[i][1] - at[i - 1][1]) * k / 20, false);
        click(*s, at[i][0], at[i][1]);
      }
      ASSERT_TRUE(lasso == Tool::PolygonLasso ? !s->canvas.tools.polygon.empty() : s->canvas.tools.magnetic.has_value());
      const size_t logged = s->engine.command_log.size();
      s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
      apply_session_for_tool_change(*s);
      EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Brush));
      EXPECT_TRUE(s->canvas.tools.polygon.empty());
      EXPECT_FALSE(s->canvas.tools.magnetic);
      const auto& selection = s->engine.slots[0].document->selection;
      if (corners == 3) {
        EXPECT_TRUE(ran(*s, logged, "select.lasso"));
        ASSERT_TRUE(selection);
        EXPECT_FALSE(raster::surface_content_bounds(*selection).empty());
      } else {
        EXPECT_EQ(s->engine.command_log.size(), logged);
        EXPECT_NE(s->ui.status_message.find("nothing was selected"), std::string::npos) << s->ui.status_message;
      }
    }
}

}  // namespace
}  // namespace qv::ui::tool_change_test
