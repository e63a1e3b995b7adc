// Filters applied to parameter and attribute maps and to name lists before they are stored: engine-only
// keys dropped from stored parameters, attribute map comparisons (1 and 1.0 differ), built-in brush
// names the user removed, and built-in shapes whose path data parses.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vector/path.hpp"

namespace qv::engine {

// Without "layer", "channel", "coalesce", "targetChannel" and keys starting "__". Non-objects: {}.
nlohmann::json stored_adjustment_params(const nlohmann::json& params);
// Without "id", "layer", "target", "channel" and keys starting "__". Non-objects: {}.
nlohmann::json plugin_params(const nlohmann::json& params);

// Entries of `a` whose key `b` lacks or holds with another value.
nlohmann::json attributes_differing_from(nlohmann::json a, const nlohmann::json& b);
// Entries of `a` that `b` holds with an equal value, never "style_sheet".
nlohmann::json attributes_shared_with(nlohmann::json a, const nlohmann::json& b);
// Entries of `a` whose key is not in `keys`.
nlohmann::json attributes_outside(nlohmann::json a, const std::set<std::string, std::less<>>& keys);

// Built-in names (in order) that no current preset name equals, ignoring ASCII case.
std::vector<std::string> hidden_builtin_names(std::span<const std::string> builtin_names,
                                              std::span<const std::string> preset_names);

using ShapePathParser = std::function<std::optional<vector::Path>(std::string_view)>;
// (name, path) for each built-in shape whose path data `parse` accepts, in order.
std::vector<std::pair<std::string, vector::Path>> built_in_shape_paths(
    std::vector<std::pair<std::string, std::string>> shapes, const ShapePathParser& parse);

// The presets to export, in order, each copied whole: built-in ones only when "includeBuiltins" is the
// JSON value true. `Preset` has a `builtin` flag.
template <typename Preset>
std::vector<Preset> exportable_presets(std::span<const Preset> presets, const nlohmann::json& params) {
  const auto it = params.is_object() ? params.find("includeBuiltins") : params.end();
  const bool include =
      params.is_object() && it != params.end() && it->is_boolean() && it->template get<bool>();
  std::vector<Preset> out;
  for (const Preset& p : presets)
    if (include || !p.builtin) out.push_back(p);
  return out;
}

}  // namespace qv::engine
