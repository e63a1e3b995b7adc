// The Color Range dialog's body: what to select, its fuzziness or tonal levels, which picture the
// preview shows, and the preview with its sampling rows. OK runs "select.colorRange" (the dialog's
// submission, color_range_submit).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>

#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// The eleven "Select:" choices (key, English label), in list order.
std::span<const StaticChoice> color_range_select_choices();
// "Select:" in `caption` and the 170-point box over the choices showing `current` ("—" for an unlisted
// text); a pick writes its key to "select". Noted as "qv-color-range-select".
void color_range_select_row(Rgba8 caption, std::string_view current, nlohmann::json& fields);
// One round option button: a 14-point circle (outlined in `accent` with a dot when selected, in `faint`
// otherwise) and the translated label in `text` after it, 5 points apart; a click on either counts.
Response radio_option_body(bool selected, std::string_view label, Rgba8 text, Rgba8 faint, Rgba8 accent);
// The same in a group with the palette's colours.
Response radio_option(bool selected, std::string_view label);
// "Selection" and "Image", 8 points apart, selected when `current` is exactly their lower-case id; a
// click writes that id to "__view", also when it was already selected. Noted as
// "qv-color-range-view.selection" and "qv-color-range-view.image".
void color_range_view_choice(std::string_view current, nlohmann::json& fields);

// The "Localized Color Clusters" box over "localized" (false unless a boolean), faded and deaf unless
// `enabled`. Noted as "qv-color-range-localized".
void color_range_localized_row(bool enabled, nlohmann::json& fields);
// The "Fuzziness:" slider, faded and deaf unless `enabled`: over "toneFuzziness" (20, 0 to 100 %) for a
// tonal range, else over "fuzziness" (40, 0 to 200). A move stores the nearest whole number. Noted as
// "qv-color-range-toneFuzziness" or "qv-color-range-fuzziness".
void color_range_fuzziness_row(bool enabled, bool tone_range, nlohmann::json& fields);

// "Select:", the two rows above, "Range:" (0 to 100 %) while localized, the tonal levels, the view
// choice and the preview.
void color_range_dialog_body(AppState& state, nlohmann::json& fields);

}  // namespace qv::ui
