// The Clone Source panel's flip and reset buttons, and the panel around them. The flip buttons write the
// panel's pending update ({"flipH": …} or {"flipV": …}; one object per frame, a later write replacing an
// earlier one), which the panel sends as "cloneSource.set" after its rows; Reset Transform runs
// "cloneSource.resetTransform" at once. A button whose command is not registered is drawn disabled with
// "needs `{id}`" as its tooltip.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace qv::ui {

struct AppState;

// Left to right, 22-point buttons: "arrow-left-right" ("Flip Horizontal", shown selected while the flag
// is on; a click sets the update to {"flipH": !flag}) and "rotate-cw" ("Reset Transform": runs
// "cloneSource.resetTransform" with {}, its failure to the status message as an error). Reported as
// "qv-clone-flip-h" and "qv-clone-reset".
void clone_flip_reset_row(bool flip_h, std::optional<nlohmann::json>& update, AppState& state);
// "scaling" ("Flip Vertical", selected while the flag is on; a click sets the update to {"flipV":
// !flag}). Reported as "qv-clone-flip-v".
void clone_flip_vertical_row(bool flip_v, std::optional<nlohmann::json>& update, AppState& state);

// The panel: the active clone source's flip rows, then "cloneSource.set" with the update when one was
// set (its failure to the status message as an error).
void clone_source_panel(AppState& state);

}  // namespace qv::ui
