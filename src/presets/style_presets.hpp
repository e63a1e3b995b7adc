// Layer style presets: one built from effect entries written in the layer-style commands' parameter
// language (how the built-in styles are kept), the summary the style lists report, the lookups of the
// style library, and the 21 built-in styles in their three groups.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "presets/library_records.hpp"

namespace qv::presets {

// A preset named `name` from `entries`, a JSON array of [kind, parameters] pairs read by
// `doc::effect_from_params`. An entry counts when it is an array whose first element is a text; its
// second element (null when missing) holds the parameters, later ones are ignored. Entries that do not
// count, kinds the reader does not know and a value that is not an array give no effect, never an
// error. No blend mode; a fill opacity of 0 when `zero_fill`, none otherwise.
StylePreset style_preset_from_effects(std::string name, const nlohmann::json& entries, bool zero_fill);

// {"blend": display name or null, "effects": [display names], "fillOpacity": percent rounded half away
// from zero as a float (50.0), or null when there is none or it is not finite, "name"}.
nlohmann::json style_preset_summary(const StylePreset& preset);

// The first preset named exactly `name` (groups in order, presets in order); when `group` is given only
// the groups of that name are searched, all of them. The group's index and the preset's.
std::optional<std::pair<size_t, size_t>> find_style_preset(const std::vector<StyleGroup>& groups, std::string_view name,
                                                           const std::optional<std::string>& group);

// "Basics" (8), "Text Effects" (7) and "Buttons" (6), built afresh on every call.
std::vector<StyleGroup> builtin_style_groups();

}  // namespace qv::presets
