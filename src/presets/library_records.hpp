// The user's preset libraries as records: named groups of gradients, layer styles, custom shapes and
// pattern ids, the tool presets and the loose custom shapes, with the readers that turn a parsed JSON
// value into them and the writers that give the value back. A reader gives the whole record or the
// first error's text; a writer gives the whole value or an error, never a value its reader refuses.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/json_codec.hpp"
#include "base/json_value.hpp"
#include "color/color.hpp"
#include "doc/effects.hpp"
#include "doc/gradient_preset.hpp"
#include "vector/path.hpp"

namespace qv::presets {

template <class T>
using Read = base::expected<T, std::string>;

// A named, ordered group of presets; every library's groups have this shape.
template <class T>
struct PresetGroup {
  std::string name;
  std::vector<T> items;
  friend bool operator==(const PresetGroup&, const PresetGroup&) = default;
};

// A vector path kept under a name: the items of shape groups and the loose custom shapes alike.
struct CustomShape {
  std::string name;
  vector::Path path;
  friend bool operator==(const CustomShape&, const CustomShape&) = default;
};

// A layer style kept under a name: its effects in order, and the blend mode and fill opacity it sets,
// when it sets them. The fill opacity is taken as it stands (no range here).
struct StylePreset {
  std::string name;
  std::vector<doc::Effect> effects;
  std::optional<color::BlendMode> blend;
  std::optional<float> fill_opacity;
};

// A tool's saved options under a name; the options are the tool's own JSON, never read here.
struct ToolPreset {
  std::string name;
  std::string tool;
  base::JsonValue options;  // null when not given
};

using StyleGroup = PresetGroup<StylePreset>;
using ShapeGroup = PresetGroup<CustomShape>;
using PatternGroup = PresetGroup<std::string>;  // pattern ids of the pattern library

// The libraries as the preferences file keeps them under "presets". A list that was not given (absent
// or null) is none, so that it leaves the engine's list of that kind alone; an empty list empties it.
struct PresetLibraries {
  std::optional<std::vector<doc::GradientPresetGroup>> gradients;
  std::optional<doc::GradientPreset> gradient;  // the current one
  std::optional<std::vector<StyleGroup>> styles;
  std::optional<std::vector<ShapeGroup>> shapes;
  std::optional<std::vector<PatternGroup>> pattern_groups;
  std::optional<std::vector<ToolPreset>> tool_presets;
  std::optional<std::vector<CustomShape>> custom_shapes;
};

QV_JSON_CODEC(EffectElementCodec, doc::Effect);  // {"DropShadow": {…}}: a map with a single key
QV_JSON_CODEC(CustomShapeCodec, CustomShape);    // name, path
QV_JSON_CODEC(StylePresetCodec, StylePreset);    // name, effects; blend (none), fill_opacity (none)
QV_JSON_CODEC(ToolPresetCodec, ToolPreset);      // name, tool; options (null)
QV_JSON_CODEC(StyleGroupCodec, StyleGroup);      // name, items
QV_JSON_CODEC(ShapeGroupCodec, ShapeGroup);
QV_JSON_CODEC(PatternGroupCodec, PatternGroup);
QV_JSON_CODEC(PresetLibrariesCodec, PresetLibraries);  // the seven keys, each optional

// ---------------------------------------------------------------- readers of parsed values

Read<std::vector<doc::GradientPresetGroup>> gradient_groups_from_value(const nlohmann::json& value);
Read<std::vector<StyleGroup>> style_groups_from_value(const nlohmann::json& value);
Read<std::vector<ShapeGroup>> shape_groups_from_value(const nlohmann::json& value);
Read<std::vector<PatternGroup>> pattern_groups_from_value(const nlohmann::json& value);
Read<std::vector<ToolPreset>> tool_presets_from_value(const nlohmann::json& value);
Read<std::vector<doc::GradientPreset>> gradient_presets_from_value(const nlohmann::json& value);
Read<std::vector<StylePreset>> style_presets_from_value(const nlohmann::json& value);
Read<std::vector<CustomShape>> shape_presets_from_value(const nlohmann::json& value);
Read<std::vector<CustomShape>> custom_shapes_from_value(const nlohmann::json& value);
Read<std::vector<doc::Effect>> effect_list_from_value(const nlohmann::json& value);
Read<std::vector<std::string>> string_list_from_value(const nlohmann::json& value);
// An object of the seven keys or an array of them by position (a shorter array leaves the rest not
// given). One bad element anywhere fails the whole record.
Read<PresetLibraries> preset_libraries_from_value(const nlohmann::json& value);

// ---------------------------------------------------------------- writers

// [{"name", "path": {"subpaths", "fill_rule", "inverted"}}, …] in list order; a path holding a number
// that is not finite fails the whole list.
Read<nlohmann::json> custom_shapes_to_value(const std::vector<CustomShape>& shapes);
// The seven keys, a list that is none written as null. Fails, writing nothing, when any record holds a
// number that is not finite or a text that is not UTF-8: the caller keeps what it wrote before.
Read<nlohmann::json> preset_libraries_to_value(const PresetLibraries& libraries);

}  // namespace qv::presets
