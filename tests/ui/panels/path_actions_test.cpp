// The Paths panel's actions row, headless: the seven commands with their parameters, which ones are
// unavailable and why, the vector mask's delete, each action run on the document as one step, and a
// pen path in progress committed first so the action sees it.
#include "ui/panels/paths/path_actions.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/gestures/path_list.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"
#include "vector/path_json.hpp"

namespace qv::ui::path_actions_test {
namespace {

using nlohmann::json;

// A closed triangle spanning x 20 to 80 and y 20 to 70, inside the 100 by 80 document of these
// tests. The knots are bare number pairs, which nlohmann reads as arrays; pairs that began with
// strings would become an object.
const json kTriangle{{"subpaths", {{{"closed", true}, {"knots", {{20, 20}, {80, 20}, {50, 70}}}}}}};

// The list is built anew from slot 0's document and active layer, so call this again after each
// command; an older list does not show the change.
std::vector<PathListEntry> entries_of(const AppState& s) {
  const engine::DocumentSlot& slot = s.engine.slots[0];
  return path_list_entries(*slot.document, slot.active_layer_id);
}

// The result refers into `actions`, so the vector has to outlive it: keep it in a variable and
// don't pass a temporary.
const PathAction& find(const std::vector<PathAction>& actions, std::string_view salt) {
  for (const PathAction& a : actions)
    if (a.salt == salt) return a;
  // Static, so that the reference stays valid after a failed search and the caller's next
  // expectations still run on an empty action.
  static const PathAction none;
  ADD_FAILURE() << "no action " << salt;
  return none;
}

TEST(PathActions, SevenCommandsWithTheirParametersAndReasons) {
  auto s = testing::painted_editor(100, 80, {0, 0, 4, 4});
  // The fill's colour is derived from this: 0.5 of 255 is 127.5, rounded to 128 or 80 in hex,
  // which gives the "#ff8000" expected below.
  s->engine.foreground_color = {1, 0.5f, 0, 1};
  std::vector<PathAction> actions = path_actions(*s, entries_of(*s));
  ASSERT_EQ(actions.size(), 7u);
  // Without a path, the actions on one say what to do; the new path and the work path from a selection
  // (which says it needs a selection) do not need one.
  for (const char* salt : {"qv-paths-action.fill", "qv-paths-action.stroke", "qv-paths-action.select",
                           "qv-paths-action.mask", "qv-paths-action.delete"})
    EXPECT_FALSE(find(actions, salt).reason.empty()) << salt;
  EXPECT_TRUE(find(actions, "qv-paths-action.new").reason.empty());
  EXPECT_FALSE(find(actions, "qv-paths-action.workPath").reason.empty()) << "no selection";

  ASSERT_TRUE(engine::execute_command(s->engine, "path.set", {{"name", "work"}, {"path", kTriangle}}, true));
  actions = path_actions(*s, entries_of(*s));
  // The new path is "Path 1" because no saved path holds a number yet; the work path takes none.
  // The work path action's parameters are compared here, but its reason is not, as there is still
  // no selection.
  const std::pair<const char*, json> expected[] = {
      {"qv-paths-action.fill", {{"name", "work"}, {"color", "#ff8000"}}},
      {"qv-paths-action.stroke", {{"name", "work"}, {"tool", "brush"}}},
      {"qv-paths-action.select", {{"name", "work"}}},
      {"qv-paths-action.workPath", {{"tolerance", 2.0}}},
      {"qv-paths-action.mask", {{"name", "work"}}},
      {"qv-paths-action.new", {{"name", "Path 1"}, {"path", {{"subpaths", json::array()}}}}},
      {"qv-paths-action.delete", {{"name", "work"}}},
  };
  for (const auto& [salt, params] : expected) EXPECT_EQ(find(actions, salt).params, params) << salt;
  for (const char* salt : {"qv-paths-action.fill", "qv-paths-action.stroke", "qv-paths-action.select",
                           "qv-paths-action.mask", "qv-paths-action.delete"})
    EXPECT_TRUE(find(actions, salt).reason.empty()) << salt << ": " << find(actions, salt).reason;

  // A chosen vector mask turns the last button into the mask's delete.
  ASSERT_TRUE(engine::execute_command(s->engine, "layer.vectorMask.add", {{"path", kTriangle}}, true));
  // Adding the mask does not choose it, so the key is set by hand. The work path is still there,
  // and the empty parameters below show that its name is not sent.
  s->selected_path = PathKey::layer();
  const std::vector<PathAction> masked = path_actions(*s, entries_of(*s));
  const PathAction& del = find(masked, "qv-paths-action.delete");
  EXPECT_EQ(del.command, "layer.vectorMask.delete");
  EXPECT_EQ(del.tooltip, "Delete vector mask");
  EXPECT_EQ(del.params, json::object());
}

// The order matters: select makes the selection that the work path action needs, and the delete
// comes last because it clears the work path the others act on.
TEST(PathActions, EachActionRunsItsCommandOnTheDocument) {
  auto s = testing::painted_editor(100, 80, {0, 0, 4, 4});
  ASSERT_TRUE(engine::execute_command(s->engine, "path.set", {{"name", "work"}, {"path", kTriangle}}, true));
  // Rebuilds the row before each run, so that reasons and parameters follow from what the previous
  // action left behind.
  const auto run = [&](const char* salt) {
    const std::vector<PathAction> actions = path_actions(*s, entries_of(*s));
    const PathAction& a = find(actions, salt);
    EXPECT_TRUE(a.reason.empty()) << salt << ": " << a.reason;
    const size_t steps = s->engine.slots[0].history.undo.size();
    run_path_action(*s, a);
    EXPECT_FALSE(s->ui.status_error) << salt << ": " << s->ui.status_message;
    // Exactly one more undo entry: a single undo takes the whole action back.
    EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1) << salt;
    EXPECT_EQ(s->engine.command_log.back().id, a.command) << salt;
  };
  run("qv-paths-action.fill");
  run("qv-paths-action.stroke");
  run("qv-paths-action.select");
  EXPECT_TRUE(s->engine.slots[0].document->selection);
  run("qv-paths-action.workPath");
  run("qv-paths-action.new");
  EXPECT_EQ(s->engine.slots[0].document->paths.size(), 1u);
  run("qv-paths-action.mask");
  EXPECT_TRUE(s->engine.slots[0].document->layers[0].vector_mask);
  run("qv-paths-action.delete");
  EXPECT_FALSE(s->engine.slots[0].document->work_path);
}

TEST(PathActions, APenPathInProgressIsCommittedFirst) {
  auto s = testing::painted_editor(100, 80, {0, 0, 4, 4});
  s->ui.active_tool = static_cast<uint8_t>(Tool::Pen);
  s->views[0].zoom = 1;
  // Three clicks and nothing to finish the path, so the pen tool still holds it. The first point's
  // type is written out because it can't be deduced from bare braces.
  for (const std::array<double, 2> p : {std::array<double, 2>{10, 10}, {60, 10}, {60, 60}}) {
    handle_canvas_pointer(*s, {CanvasPointerEvent::Phase::Press, 1, p[0], p[1]}, {});
    handle_canvas_pointer(*s, {CanvasPointerEvent::Phase::Release, 1, p[0], p[1]}, {});
  }
  const std::vector<PathAction> actions = path_actions(*s, entries_of(*s));
  // Select has to be available already, while the path is still in the pen tool.
  const PathAction& select = find(actions, "qv-paths-action.select");
  EXPECT_TRUE(select.reason.empty()) << select.reason;
  run_path_action(*s, select);
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  // The commit moves the path out of the tool into the document's work path, then the selection is
  // made from it and the work path becomes the chosen one.
  EXPECT_FALSE(s->canvas.tools.pen.path);
  EXPECT_TRUE(s->engine.slots[0].document->work_path);
  EXPECT_TRUE(s->engine.slots[0].document->selection);
  EXPECT_EQ(s->selected_path, PathKey::work());
}

}  // namespace
}  // namespace qv::ui::path_actions_test
