// The Fill dialog: what fills the selection (or the layer) and how it blends, kept in the dialog's field
// map (marked "__fill") and sent as the parameters of "edit.fill" on OK. The choices are remembered in
// the preferences' "dialogs" map under "edit.fill" and restored, where still valid, when it next opens.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// A field map that holds "__fill".
bool is_fill_dialog(const nlohmann::json& fields);

// The contents (id, English label) in list order, and the 27 blend modes the Mode box offers (every mode
// but a group's pass-through; ids are the identifiers with a lower-case first letter).
std::span<const StaticChoice> fill_contents_choices();
std::span<const StaticChoice> fill_mode_choices();

// The starting map: the defaults (foreground colour as "#rrggbb", the first pattern), then each
// remembered choice that still passes its check.
nlohmann::json fill_dialog_fields(const AppState& state);
// Pushes the dialog under the next id; its id.
uint64_t open_fill_dialog(AppState& state);

// The key's text, or `fallback` when it is missing or of another type.
std::string field_str_or(const nlohmann::json& fields, std::string_view key, std::string_view fallback);
// "#rrggbb" read as three bytes: the first character is skipped, each pair after it is a hexadecimal
// byte in either case, and a pair that is missing, cut or not hexadecimal reads as 0.
std::array<uint8_t, 3> fill_color_bytes(std::string_view text);

// The caption cell of a row: 112 × 22 points, the text (as given) right-aligned at 12 points.
void fill_dialog_row_label(std::string_view text);
// The rows, each one horizontal strip over its key; a row writes only when its control is changed.
void fill_contents_row(nlohmann::json& fields);
void fill_pattern_row(nlohmann::json& fields, std::span<const TextChoice> patterns);
void fill_color_adaptation_row(nlohmann::json& fields);
void fill_color_row(nlohmann::json& fields);
void fill_mode_row(nlohmann::json& fields);
void fill_opacity_row(nlohmann::json& fields);
void fill_preserve_transparency_row(nlohmann::json& fields);

// One frame of the body: the contents row, the row its contents needs, then the "Blending" section.
void fill_dialog(AppState& state, nlohmann::json& fields);

// The parameters of "edit.fill": "contents" always ("foreground" when it holds no text), "mode",
// "opacity" and "preserveTransparency" when present, and the one key the contents uses.
nlohmann::json fill_params_from_fields(const nlohmann::json& fields);
// OK: remembers the choices, then runs "edit.fill" with the parameters.
base::expected<nlohmann::json, std::string> submit_fill_dialog(AppState& state, const nlohmann::json& fields);

}  // namespace qv::ui
