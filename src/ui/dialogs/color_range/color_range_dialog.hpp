// The Color Range dialog's body: what to select, its fuzziness or tonal levels, which picture the
// preview shows, and the preview with its sampling rows. OK runs "select.colorRange" (the dialog's
// submission, color_range_submit).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace qv::ui {

struct AppState;

void color_range_dialog_body(AppState& state, nlohmann::json& fields);

}  // namespace qv::ui
