// The dialog of a destructive adjustment ("image.adjustments.levels" …): opened with the kind's
// defaults in its field map, drawn as the kind's editor over the map's parameters with a Preview
// checkbox, and confirmed like every command dialog (its markers are never sent). While it is open the
// canvas shows the adjustment live on the active layer.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The thirteen adjustment kinds that collect their parameters in a dialog before they run.
bool adjustment_has_dialog(std::string_view kind);
// "image.adjustments." followed by a kind that has a dialog.
bool is_adjustment_dialog_command(std::string_view id);
// A field map that holds "__adjust", whatever its value.
bool is_adjustment_dialog(const nlohmann::json& fields);

// The starting field map of the command's dialog: "__command", "__label", "__adjust", "__filter" and
// "__preview", then the kind's defaults for the active document's colour mode (RGB without one). None
// when the command has no adjustment dialog, is not in the catalogue or its defaults cannot be made.
std::optional<nlohmann::json> adjustment_dialog_fields(const AppState& state, std::string_view id);
// Pushes the dialog; (false, 0) and nothing pushed when `adjustment_dialog_fields` gives none.
std::pair<bool, uint64_t> open_adjustment_dialog(AppState& state, std::string_view id);

// Whether the adjustment dialog of `fields` confirmed with `params` (its parameters) would leave every
// pixel as it is (`doc::adjustment_is_identity` over the active document's mode): such an OK closes the
// dialog without a command, so it adds no step. False for any other field map.
bool adjustment_dialog_changes_nothing(const AppState& state, const nlohmann::json& fields,
                                       const nlohmann::json& params);

// Why the canvas cannot show the preview of the filter or adjustment dialog of `fields` ("__filter"),
// or nothing when it can: without a GPU canvas, a filter's preview is drawn nowhere and an adjustment's
// only for documents up to kLargePreviewPixels. The Preview box is then unavailable, with this as its tooltip.
std::optional<std::string_view> canvas_preview_unavailable(const AppState& state, const nlohmann::json& fields);

// The dialog's Preview checkbox for `on` (the "__preview" field, written when clicked), unavailable
// with its reason's tooltip while `canvas_preview_unavailable` gives one; whether it was clicked.
bool preview_checkbox(const AppState& state, nlohmann::json& fields, bool& on);

// One frame of the body: the kind's controls over the map's parameters (an edit replaces every
// non-marker field with the edited parameters; a frame without one leaves the map alone, so what the
// control port set stays), then the Preview checkbox.
void adjustment_dialog_body(AppState& state, nlohmann::json& fields);

}  // namespace qv::ui
