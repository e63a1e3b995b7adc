// The Color Range dialog's three sampling pipettes: whether the next click on the image samples with
// the plain eyedropper, adds to the sample or subtracts from it. The choice lives in the dialog's field
// map under "__tool"; the canvas's click handler reads it there.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace qv::ui {

// The mode the fields hold: "__tool" when it is one of "sample", "add" and "subtract", else "sample".
std::string_view color_range_mode(const nlohmann::json& fields);

// Three 26-point "pipette" toggles in a row, the one equal to `current` selected, the add and subtract
// ones marked "+" and "−" at their lower right; a click writes its mode into `fields["__tool"]`.
// `current` is read before the row, so the selected look follows a click from the next frame on.
void color_range_sample_modes(std::string_view current, nlohmann::json& fields);

}  // namespace qv::ui
