#include "ui/dock/layout.hpp"

#include <algorithm>

#include "base/json_value.hpp"

namespace qv::ui {

nlohmann::json dock_layout_value(const UiState& ui) {
  return {{"workspace", ui.workspace},
          {"panels", serialize_panels(ui.panels)},
          {"dockTabs", serialize_dock_tabs(ui.dock_tabs)},
          {"dock", serialize_dock_layout(ui.dock_layout)}};
}

void write_dock_layout(AppState& state, const std::array<bool, 5>& pointer_down) {
  prefs::Preferences& prefs = state.engine.preferences;
  if (!prefs.workspace.remember_workspace_changes) return;
  // A drag of a panel or splitter is still going on; its result is taken when it ends.
  if (std::any_of(pointer_down.begin(), pointer_down.end(), [](bool b) { return b; })) return;
  nlohmann::json layout = dock_layout_value(state.ui);
  if (layout == prefs.panel_layout.get()) return;
  ++state.engine.prefs_revision;
  prefs.panel_layout = base::JsonValue(std::move(layout));
}

}  // namespace qv::ui
