// The preset panels' bodies: the Tool Presets panel and the one list body of the Patterns, Gradients,
// Styles and Shapes panels. Each shows its presets, a rename row while a rename of its kind is open and
// its footer, then carries out what its controls asked for. Drawn by the dock and by the panels'
// floating windows through `AppState::panel_bodies`.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presets/library_records.hpp"
#include "ui/panels/presets/preset_actions.hpp"
#include "ui/panels/presets/preset_tree.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::ui {

struct AppState;

// The groups of a list from the engine's libraries: the gradient, style and shape groups (presets keyed
// by name; the defined custom shapes follow the shape groups as "Custom Shapes") and the patterns (keyed
// by id) as one group; none for a list the engine keeps no library of.
std::vector<PresetGroupView> preset_list_groups(const engine::Engine& engine, std::string_view kind);

// The rename row of `kind` while the pending rename is of that kind: "Name:" and a text field holding
// the text, which keeps the keyboard while the rename lasts. Enter confirms: the record is cleared and
// `confirmed_rename` of it is the result; losing the field otherwise (Escape, Tab, a click elsewhere)
// cancels: the record is cleared and nothing comes back. Reported as "qv-rename-{kind}".
std::optional<PresetAction> preset_rename_row(std::optional<PendingRename>& rename, std::string_view kind);
// The footer's thumbnail-size slider of `kind`: 90 × 18 points over 20 to 96 showing `size`; a move of
// more than 0.01 stores the new size under the kind. Reported as "qv-{kind}-thumb-size".
void preset_thumbnail_row(float size, std::map<std::string, float, std::less<>>& sizes,
                          std::string_view kind);

// A row of the Tool Presets list: the preset's name and the id text of its tool.
struct ToolPresetRow {
  std::string name, tool;
};
struct ToolPresetsColors {
  Rgba8 item_fill, text_primary, icon_color, list_selected_fill;
};
ToolPresetsColors tool_presets_colors(const ThemePalette& palette);
// A row's icon: its tool's, found from the id text as the tool lookup reads it; "settings" for a text
// that names no tool.
std::string_view tool_preset_icon(std::string_view tool);

// The Tool Presets list: with no rows only "No presets for the current tool." (with Current Tool Only)
// or "No tool presets.", 11.5-point faint text; otherwise one 24-point row per preset, the ones named
// `selected` filled, each with its tool's icon and its name. A click puts the row's name in
// `apply_request` (a selected row too: applying again is a use); a secondary click opens its menu.
// Rows are reported as "qv-tool-preset:{name}", the empty text as "qv-tool-presets-empty".
void tool_presets_list(const engine::Catalogue& commands, std::span<const ToolPresetRow> rows,
                       bool current_tool_only, const std::optional<std::string>& selected,
                       const ToolPresetsColors& colors, std::optional<std::string>& apply_request,
                       std::optional<PendingRename>& rename, PendingCommand& pending);

// The rows of the engine's tool presets in their order; with `current_tool_only`, only those whose tool
// text names the active tool (as the tool lookup reads it: "cloneStamp", "Clone Stamp Tool" alike).
std::vector<ToolPresetRow> tool_preset_rows(std::span<const presets::ToolPreset> presets,
                                            bool current_tool_only, uint8_t active_tool);
// What "tool.presets.select" answered, taken into the interface: its "tool" becomes the active tool when
// it names one, and its options' "toolOptions" are merged over the current tool options (refused
// options leave them unchanged and put the reason in the status line as an error).
void take_tool_preset(AppState& state, const nlohmann::json& selected);

// The Tool Presets panel: its list of `tool_preset_rows`, the rename row, the footer; then a name in the
// apply request is selected and "tool.presets.select" runs for it once registered (its answer through
// `take_tool_preset`); the pending command runs (its failure to the status message as an error) and a
// successful "tool.presets.new" selects the preset its result names and opens its rename.
void tool_presets_panel(AppState& state);

// The frame of "patterns", "gradients", "styles" or "shapes" (another kind draws nothing): the kind's
// groups in `preset_group_tree` inside the scroll area "preset-scroll{kind}" (each kind's cells painted
// by its painter), the drop resolved against the headers and the canvas area, the rename row, the
// footer; then each event of the frame, in order, through `run_preset_action`.
void preset_panel_frame(AppState& state, std::string_view kind);

}  // namespace qv::ui
