/*
 * Builds the row of path commands as data, marks those that cannot run with a reason, draws them
 * as icon buttons and runs the one clicked. The drawing code asks for a new list on each call and
 * passes the clicked entry on only once the whole row is drawn. Running it commits a pen path in
 * progress before the command is sent, so the path's name is looked up twice: for the list, and
 * again after a commit.
 */
#include "ui/panels/paths/path_actions.hpp"

#include <imgui.h>

#include <algorithm>

#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kButton = 24, kButtonGap = 2;

// True for path.set too, whose name is that of the path to create, so both callers exclude that
// command themselves.
bool names_path(const nlohmann::json& params) {
  return params.is_object() && params.contains("name");
}

}  // namespace

std::vector<PathAction> path_actions(const AppState& state, std::span<const PathListEntry> entries) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const std::string name = acting_path_name(state);
  // Two knots are the least that count: a pen path of one knot leaves the path buttons dependent
  // on the list.
  const bool pen_path = state.canvas.tools.pen.path && state.canvas.tools.pen.path->size() >= 2;
  // Entries are compared in the form that commands use for a name, not by the name they display.
  const bool listed = std::any_of(entries.begin(), entries.end(), [&](const PathListEntry& e) {
    return path_command_name(path_entry_key(e)) == name;
  });
  const bool shape_path = std::any_of(entries.begin(), entries.end(), [](const PathListEntry& e) {
    return e.kind == PathKind::LayerPath && std::string_view(e.name).ends_with(" Shape Path");
  });
  const auto fill = path_menu_command(state, "fill"), stroke = path_menu_command(state, "stroke");
  std::vector<PathAction> out;
  out.push_back({"paint-bucket",
                 "Fill path with foreground color",
                 "qv-paths-action.fill",
                 std::string(fill.first),
                 fill.second,
                 {}});
  out.push_back({"circle",
                 "Stroke path with brush",
                 "qv-paths-action.stroke",
                 std::string(stroke.first),
                 stroke.second,
                 {}});
  out.push_back({"square-dashed",
                 "Load path as a selection",
                 "qv-paths-action.select",
                 "path.toSelection",
                 {{"name", name}},
                 {}});
  out.push_back({"spline",
                 "Make work path from selection",
                 "qv-paths-action.workPath",
                 "select.toWorkPath",
                 {{"tolerance", 2.0}},
                 {}});
  out.push_back({"square",
                 "Add vector mask",
                 "qv-paths-action.mask",
                 "layer.vectorMask.fromPath",
                 {{"name", name}},
                 {}});
  out.push_back({"square-plus",
                 "Create new path",
                 "qv-paths-action.new",
                 "path.set",
                 {{"name", slot && slot->document ? next_path_name(*slot->document) : std::string("Path 1")},
                  {"path", {{"subpaths", nlohmann::json::array()}}}},
                 {}});
  // The mask command carries no name, so names_path is false for it and the loop below needs a
  // separate test for it.
  if (name == "layer" && !shape_path)
    out.push_back({"trash",
                   "Delete vector mask",
                   "qv-paths-action.delete",
                   "layer.vectorMask.delete",
                   nlohmann::json::object(),
                   {}});
  else
    out.push_back({"trash", "Delete path", "qv-paths-action.delete", "path.delete", {{"name", name}}, {}});
  // The menu bar's rules first (the engine's, a running job, the active layer's: a Background layer
  // takes no vector mask), so a button is greyed where the menu row of its command is, and says the same.
  const MenuState menus = menu_state_of(state);
  for (PathAction& a : out) {
    // A disabled menu row's reason wins; the path test runs only for enabled rows. With the chosen
    // path not listed, a pen path of two knots keeps "path.toSelection" available, but does not
    // help the vector mask's delete.
    if (const CommandRow row = command_row(menus, a.command); !row.enabled) {
      a.reason = row.why();
    } else if ((names_path(a.params) && a.command != "path.set" && !listed && !pen_path) ||
               (a.command == "layer.vectorMask.delete" && !listed)) {
      a.reason = i18n::tr(kNoPathReason);
    }
  }
  return out;
}

void run_path_action(AppState& state, const PathAction& action) {
  nlohmann::json params = action.params;
  const bool on_path = names_path(params) && action.command != "path.set";
  // The commit must stay on the left of &&: it has to run for each action, including those that
  // name no path. The name is replaced only after a commit, as the listed one was found before it.
  if (commit_pen_path_for_path_command(state) && on_path) params["name"] = acting_path_name(state);
  UiCommandOutcome r = run_ui_command(state, action.command, std::move(params));
  if (!r) show_command_failure(state, std::move(r.error()));
}

void path_actions_row(AppState& state, std::span<const PathListEntry> entries) {
  const std::vector<PathAction> actions = path_actions(state, entries);
  // Points into the list above, which stays alive and unchanged until the action has run. Running
  // it after the loop keeps the state steady while the row is drawn.
  const PathAction* clicked = nullptr;
  for (size_t i = 0; i < actions.size(); ++i) {
    const PathAction& a = actions[i];
    if (i > 0) ImGui::SameLine(0, kButtonGap);
    const std::string_view icon = icon_exists(a.icon) ? a.icon : std::string_view("square");
    // The buttons' ids come from their icons, which may repeat (the stand-in square): each its own scope.
    ImGui::PushID(static_cast<int>(i));
    const Response r = command_icon_button({a.reason.empty(), [&a] { return a.reason; }}, icon, kButton, a.tooltip);
    ImGui::PopID();
    note_widget_rect(a.salt, r.rect);
    if (r.clicked) clicked = &a;
  }
  if (clicked) run_path_action(state, *clicked);
}

}  // namespace qv::ui
