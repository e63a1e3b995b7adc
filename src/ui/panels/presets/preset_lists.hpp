// The preset panels' bodies: the Tool Presets panel and the one list body of the Patterns, Gradients,
// Styles and Shapes panels. Each shows its presets, a rename row while a rename of its kind is open and
// its footer, then carries out what its controls asked for. Drawn by the dock and by the panels'
// floating windows through `AppState::panel_bodies`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/panels/presets/preset_actions.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::ui {

struct AppState;

// A group as a list shows it. A library kept without groups is one group without a name, drawn without
// a header.
struct PresetGroupView {
  std::string name;
  std::vector<PresetRef> presets;
};
// The groups of a list from the engine's libraries: the gradient groups (presets keyed by name), the
// patterns (keyed by id) and the custom shapes (by name) as one group each; none for a list the engine
// keeps no library of.
std::vector<PresetGroupView> preset_list_groups(const engine::Engine& engine, std::string_view kind);

// The rename row of `kind` while the pending rename is of that kind: a text field holding the text,
// focused when it appears. Enter (or leaving the field) confirms: the record is cleared and
// `confirmed_rename` of it is the result; Escape cancels: the record is cleared and nothing comes back.
// Reported as "qv-rename-{kind}".
std::optional<PresetAction> preset_rename_row(std::optional<PendingRename>& rename, std::string_view kind);

// The Tool Presets panel: its presets (the engine keeps none yet), the rename row, the footer; then the
// pending command runs (its failure to the status message as an error) and a successful
// "tool.presets.new" selects the preset its result names.
void tool_presets_panel(AppState& state);

// The list body of "patterns", "gradients", "styles" or "shapes" (another kind draws nothing): group
// headers with their menu, presets that select on a click with their menu, the rename row, the footer;
// then each action of the frame, in order, through `run_preset_action`.
void preset_list_panel(AppState& state, std::string_view kind);

}  // namespace qv::ui
