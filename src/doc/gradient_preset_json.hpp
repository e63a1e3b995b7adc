// Gradient presets as JSON, the form the preset library is kept in (its groups and the writer are the
// preset library's): a preset is
// {"name", "stops": [[location, "foreground" | "background" | {"rgb": [r, g, b]}], …], "opacity":
// [[location, opacity], …]}. Stops keep the order they are given in; applying a preset sorts them. The
// reader returns the whole record or the first error's text.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "base/json_read.hpp"
#include "doc/gradient_preset.hpp"

namespace qv::doc {

// An object with "name" and "stops" ("opacity" may be absent; other keys are skipped) or the array
// [name, stops] or [name, stops, opacity].
base::JsonResult<GradientPreset> gradient_preset_from_value(const nlohmann::json& value);

}  // namespace qv::doc
