// Gradient presets and their groups as JSON, the form the preset library is kept in: a preset is
// {"name", "stops": [[location, "foreground" | "background" | {"rgb": [r, g, b]}], …], "opacity":
// [[location, opacity], …]}, a group {"name", "items": [presets]}. Stops keep the order they are given
// in; applying a preset sorts them. A reader returns the whole record or the first error's text.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "base/json_read.hpp"
#include "doc/gradient_preset.hpp"

namespace qv::doc {

// Every f32 widened exactly; a non-finite number is written as null (which no reader accepts back).
nlohmann::json gradient_preset_to_value(const GradientPreset& preset);
nlohmann::json gradient_groups_to_value(const std::vector<GradientPresetGroup>& groups);

// An object with "name" and "stops" ("opacity" may be absent; other keys are skipped) or the array
// [name, stops] or [name, stops, opacity].
base::JsonResult<GradientPreset> gradient_preset_from_value(const nlohmann::json& value);
// An array of {"name", "items"} groups.
base::JsonResult<std::vector<GradientPresetGroup>> gradient_groups_from_value(const nlohmann::json& value);

}  // namespace qv::doc
