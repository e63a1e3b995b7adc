// The Edit menu's commands that ask in a window before they run: Preferences (on a section), the
// shortcut editor's three tabs, the preset windows, Color Settings, Content-Aware Fill and Scale, and
// the generated dialogs of Fade, Auto-Align and Auto-Blend Layers, Define Brush Preset, Define Custom
// Shape and Find and Replace Text. Called with explicit values, a command runs directly instead.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// Nothing when the command is not one of these or `params` is an object with a key (the caller goes on
// down its chain); else {"dialog": id} for the window opened, or the error text of a refusal, in which
// case nothing was opened or changed. The windows start from the state in force: Color Settings from
// the engine's colour settings, Content-Aware Scale from the selection's (or the active layer's) area.
std::optional<base::expected<nlohmann::json, std::string>> run_edit_dialog_command(AppState& state,
                                                                                   std::string_view id,
                                                                                   const nlohmann::json& params);

}  // namespace qv::ui
