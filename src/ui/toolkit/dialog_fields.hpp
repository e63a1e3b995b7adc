// Controls bound to one entry of a dialog's field map (the JSON object an open dialog keeps its
// values in): each reads the entry with its default, shows its control, and writes the entry only when
// the user changed the control, so drawing a dialog never adds entries of its own.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace qv::ui {

// A checkbox with the translated `label` over the boolean under `key` (unticked when the entry is
// missing or of another type). A click stores the new state as a boolean, in place of whatever the
// entry held; nothing is written while the box is not clicked.
void dialog_field_checkbox(nlohmann::json& fields, std::string_view key, std::string_view label);

}  // namespace qv::ui
