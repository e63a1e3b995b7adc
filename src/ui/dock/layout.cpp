#include "ui/dock/layout.hpp"

#include <algorithm>

#include "base/json_value.hpp"

namespace qv::ui {

nlohmann::json dock_layout_value(const UiState& ui) {
  return {{"workspace", ui.workspace},
          {"panels", serialize_panels(ui.panels)},
          {"dockTabs", serialize_dock_tabs(ui.dock_tabs)},
          {"dock", serialize_dock_layout(ui.dock_layout)},
          {"toolOptions", serialize_tool_options(ui.tool_options)}};
}

void write_dock_layout(AppState& state, const std::array<bool, 5>& pointer_down) {
  prefs::Preferences& prefs = state.engine.preferences;
  if (!prefs.workspace.remember_workspace_changes) return;
  // A drag of a panel or splitter is still going on; its result is taken when it ends.
  if (std::any_of(pointer_down.begin(), pointer_down.end(), [](bool b) { return b; })) return;
  // Most frames change nothing: the records are compared as they are, and the preferences' copy is
  // built and compared only when they or the preferences changed since the last look.
  const UiState& ui = state.ui;
  std::optional<DockFrame::WrittenLayout>& seen = state.dock_frame.written;
  if (seen && seen->prefs_revision == state.engine.prefs_revision && seen->workspace == ui.workspace &&
      seen->panels == ui.panels && seen->tabs == ui.dock_tabs && seen->layout == ui.dock_layout &&
      seen->tool_options == ui.tool_options)
    return;
  nlohmann::json layout = dock_layout_value(ui);
  if (layout != prefs.panel_layout.get()) {
    ++state.engine.prefs_revision;
    prefs.panel_layout = base::JsonValue(std::move(layout));
  }
  seen = DockFrame::WrittenLayout{ui.workspace, ui.panels, ui.dock_tabs, ui.dock_layout, ui.tool_options,
                                  state.engine.prefs_revision};
}

}  // namespace qv::ui
