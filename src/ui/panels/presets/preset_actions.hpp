// The preset panels' menus and footer buttons: the Tool Presets panel's preset menu and footer, and the
// menus of the group headers and presets and the footer of the list that the Patterns, Gradients, Styles
// and Shapes panels share. None of them runs a command: they fill the panel's pending command, start a
// rename or add preset actions, which the panel carries out once the list is drawn. A control whose
// command is not registered is drawn disabled with "needs `{id}`" as its tooltip.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/state/tool_options.hpp"

namespace qv::engine {
struct Catalogue;
}

namespace qv::ui {

struct MenuState;

struct AppState;

// A list of the shared preset body: its kind, its commands' prefix, its create button's tooltip and
// its title.
struct PresetListKind {
  std::string_view kind, prefix, create_tooltip, title;
};
// "patterns", "gradients", "styles", "shapes" in that order.
std::span<const PresetListKind> preset_list_kinds();
const PresetListKind* find_preset_list_kind(std::string_view kind);

// A preset list's actions of one frame, in the order they were added, numbered as the list's events
// are: a click selects, a double-click applies, a preset dropped on the canvas applies there.
enum class PresetActionKind : uint8_t {
  Select = 0,
  Apply = 1,
  DropOnCanvas = 2,
  RenamePreset = 3,
  DeletePreset = 4,
  MovePreset = 5,
  RenameGroup = 6,
  DeleteGroup = 7,
  NewGroup = 8,
  CreatePreset = 9,
};
struct PresetAction {
  PresetActionKind kind = PresetActionKind::NewGroup;
  std::string preset;  // the preset key: Select, Apply, DropOnCanvas, RenamePreset, DeletePreset, MovePreset
  std::string group;   // MovePreset's destination, RenameGroup's and DeleteGroup's group
  std::string name;    // the new name: RenamePreset, RenameGroup
  float x = 0, y = 0;  // DropOnCanvas: where the pointer let go (screen points)
  friend bool operator==(const PresetAction&, const PresetAction&) = default;
};
using PresetActions = std::vector<PresetAction>;

// A preset as its list shows it: the key its commands take under "preset", and its name.
struct PresetRef {
  std::string key, name;
};

// The command an action runs in the list whose prefix is given: prefix + ".edit" with {"action":
// "rename"|"delete"|"move"|"renameGroup"|"deleteGroup"|"newGroup", …}, prefix + ".new" with {} for
// CreatePreset, prefix + ".select" (Select) or ".apply" (Apply, DropOnCanvas) with the preset's key
// under "pattern" in the Patterns list and "preset" in the others.
std::pair<std::string, nlohmann::json> preset_action_command(std::string_view prefix, const PresetAction& action);
// The id an action's control needs registered (prefix + ".edit", ".new", ".select" or ".apply").
std::string preset_action_command_id(std::string_view prefix, PresetActionKind kind);

// What confirming a rename adds: nothing for a text that is empty once surrounding white space is
// removed; RenameGroup for a target "group:{name}" (the prefix is not sent), else RenamePreset.
std::optional<PresetAction> confirmed_rename(const PendingRename& rename);

// Carries out one action of the list `kind`: runs its command through the interface's command entry; a
// NewGroup that succeeds with an object starts the rename of the group it names ("group" of the
// result). A failure's text becomes the status message, flagged as an error. Select stores the key as
// the list's selection first; Select, Apply and DropOnCanvas run their command only once it is
// registered (a click must select whether or not the library can act on it). `shift`: Shift was held in
// the frame of the action (the Styles list adds a style's effects then).
void run_preset_action(AppState& state, std::string_view kind, std::string_view prefix,
                       const PresetAction& action, bool shift = false);

// The Styles list's own picks: a click or double-click selects the style and applies it to the selected
// layers ("style.presets.apply" with the name and "add": Shift held), a drop on the canvas applies it
// ({"preset": name} only, the selection left as it was); a failure goes to the status line.
void run_style_action(AppState& state, const PresetAction& action, bool shift);

// ---------------------------------------------------------------- Shapes

// The fill a placed shape takes: the foreground colour as "#rrggbb" while the shape tool fills, else null.
nlohmann::json shape_fill_value(const AppState& state);
// Where a shape dropped at window point (x, y) goes: [x, y, w, h] in document pixels, a square of 0.3 of
// the document's shorter side (at least 8) centred on the document point under the drop; nothing off the
// canvas or without an active document.
std::optional<std::array<double, 4>> shape_drop_rect(const AppState& state, float x, float y);
// The Shapes list's own actions: Select makes the shape current and picks the Custom Shape tool; Apply
// places it ("shape.presets.place" with the fill), a drop on the canvas places it there; a failure (an
// unregistered command says what it needs) goes to the status line. Other actions go the generic way.
void run_shape_action(AppState& state, const PresetAction& action);

// ---------------------------------------------------------------- Tool Presets

// "tool.presets.new"'s parameters for the current tool: {"name": its English display name, "tool": its
// identifier with the first letter lowered ("rectMarquee"), "options": {"toolOptions": every option}}.
nlohmann::json new_tool_preset_params(uint8_t tool, const ToolOptions& options);

// The context menu of a tool preset: "Rename Tool Preset…" starts the rename ("toolPresets", name, name);
// "Delete Tool Preset" asks for "tool.presets.edit" {"action": "delete", "preset": name}. Either closes
// the menu.
void tool_preset_menu(const engine::Catalogue& commands, std::string_view name, std::optional<PendingRename>& rename,
                      PendingCommand& pending);

// The footer: the "Current Tool Only" box, then at the right end, right to left, 24-point "trash"
// ("Delete tool preset": deletes the selected preset; nothing without one) and "plus" ("Create new tool
// preset": "tool.presets.new" with `new_tool_preset_params`). Buttons reported as "qv-tool-presets-delete"
// and "qv-tool-presets-new".
// Each footer button of this and the lists' footers is live while the catalogue has its command and,
// given the frame's `menus`, exactly when the menu bar would run it (a pattern needs a document, a
// style the active layer, no job may run on the document); greyed, it says why under the pointer.
void tool_presets_footer(const engine::Catalogue& commands, const std::optional<std::string>& selected,
                         PendingCommand& pending, uint8_t current_tool, const ToolOptions& options,
                         bool& current_tool_only, const MenuState* menus = nullptr);

// ---------------------------------------------------------------- the shared preset list

// A group header's menu: "Rename Group…" starts the rename (kind, "group:" + group, group); "Delete
// Group" adds DeleteGroup. Either closes the menu.
void preset_group_menu(const engine::Catalogue& commands, const PresetListKind& list, std::string_view group,
                       std::optional<PendingRename>& rename, PresetActions& actions);

// The entries of "Move to": one per group other than `own_group`, in order; a choice adds
// MovePreset(preset, group) and closes the menu.
void move_to_group_menu(std::span<const std::string> groups, std::string_view own_group, std::string_view preset,
                           PresetActions& actions);

// A preset's menu: "Rename…" starts the rename (kind, key, shown name); "Delete" adds DeletePreset;
// "Move to" is a submenu of `move_to_group_menu` (shown only when there is another group).
void preset_menu(const engine::Catalogue& commands, const PresetListKind& list, const PresetRef& preset,
                 std::span<const std::string> groups, std::string_view own_group, std::optional<PendingRename>& rename,
                 PresetActions& actions);

// The footer's right end, right to left, 24-point buttons: "trash" ("Delete": DeletePreset of the
// selected preset; nothing without one), "plus" (the list's create tooltip: CreatePreset) and
// "folder-plus" ("Create new group": NewGroup). Reported as "qv-{kind}-delete", "qv-{kind}-new" and
// "qv-{kind}-new-group".
void preset_list_footer(const engine::Catalogue& commands, const PresetListKind& list,
                        const std::optional<std::string>& selected, PresetActions& actions,
                        const MenuState* menus = nullptr);

}  // namespace qv::ui
