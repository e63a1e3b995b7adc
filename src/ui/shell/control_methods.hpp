// The control port's methods on the interface: the status snapshot, the dialogs, synthetic input and
// window control, setting interface state directly, the menu model and extra document windows. They
// run on the UI thread between frames, against the same dialogs, menus and input a person uses.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The 44 tools' names in toolbar order, and a tool from a name (any case; spaces, hyphens and
// underscores ignored).
std::span<const std::string_view> tool_names();
std::optional<uint8_t> tool_from_name(std::string_view name);

// What the toolkit reports of the window.
struct WindowMetrics {
  float width = 0, height = 0, pixels_per_point = 1;
};

// "ui.inspect": everything the interface shows, as one object; changes nothing and never fails.
// ("ui.texts" answers the texts the last frame drew while the recording it starts is on.)
nlohmann::json build_status_snapshot(AppState& state, const WindowMetrics& window);

// One "ui." method (or "app.quit"); nothing for a method that is not the interface's.
std::optional<ControlOutcome> run_ui_control_method(AppState& state, const ControlRequest& request,
                                                    const WindowMetrics& window);

}  // namespace qv::ui
