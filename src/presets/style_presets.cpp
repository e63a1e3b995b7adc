// Style presets from effect entries, their summaries, and the built-in style table.
#include "presets/style_presets.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "color/blend.hpp"
#include "doc/effect_params.hpp"

namespace qv::presets {

using nlohmann::json;

// Turns effect entries into style presets and keeps the built-in styles as a table of such
// entries. Each table row is written with `entry`, collected in a `StyleRow` and passed by
// `group_of` through the same conversion a caller's own JSON takes. An entry whose kind the
// parameter reader does not know drops out silently, so a misspelt kind in the table gives a style
// with one effect fewer, not an error. The lookup answers with positions in the groups and the
// summary turns a preset into JSON; neither changes what it is given, and no state is kept between
// calls.
StylePreset style_preset_from_effects(std::string name, const json& entries, bool zero_fill) {
  StylePreset preset;
  preset.name = std::move(name);
  if (entries.is_array())
    for (const json& entry : entries) {
      // `empty()` has to be tested before `entry[0]`, because reading past the end of a const JSON
      // array is undefined. Something like [7, {}] or a bare string is passed over and the entries
      // after it are still read.
      if (!entry.is_array() || entry.empty() || !entry[0].is_string()) continue;
      const json params = entry.size() > 1 ? entry[1] : json();
      if (std::optional<doc::Effect> effect = doc::effect_from_params(entry[0].get_ref<const std::string&>(), params))
        preset.effects.push_back(std::move(*effect));
    }
  // The field stays unset otherwise, which is not the same as 100 percent: `style_preset_summary`
  // reports an unset value as null and this one as 0.0.
  if (zero_fill) preset.fill_opacity = 0.0f;
  return preset;
}

json style_preset_summary(const StylePreset& preset) {
  json effects = json::array();
  for (const doc::Effect& e : preset.effects) effects.push_back(doc::effect_display_name(e));
  json out = json::object();
  out["name"] = preset.name;
  out["effects"] = std::move(effects);
  // The blend mode's value serves as the index of its display name, so the two orders must match.
  // Both arms are json, as the conditional needs one type.
  out["blend"] = preset.blend ? json(std::string(color::blend_mode_display_name(static_cast<size_t>(*preset.blend))))
                              : json();
  // std::round takes halves away from zero: 0.125 reports 13, 0.545 reports 55.
  const double percent = preset.fill_opacity ? std::round(static_cast<double>(*preset.fill_opacity) * 100.0) : NAN;
  // NAN stands for a missing opacity above, so this one test turns both a missing and a non-finite
  // value into null. An opacity of 0.5 becomes 50.0, while 0 stays 0.0 and is not mistaken for a
  // missing one.
  out["fillOpacity"] = std::isfinite(percent) ? json(percent) : json();
  return out;
}

// The indices returned hold only while the groups and their items keep their order.
std::optional<std::pair<size_t, size_t>> find_style_preset(const std::vector<StyleGroup>& groups, std::string_view name,
                                                           const std::optional<std::string>& group) {
  for (size_t g = 0; g < groups.size(); ++g) {
    // A group of another name is skipped without ending the search, since several groups may share
    // a name. With groups A, B, A and `group` set to A, a preset held only by the last one is
    // found at group index 2.
    if (group && groups[g].name != *group) continue;
    for (size_t i = 0; i < groups[g].items.size(); ++i)
      if (groups[g].items[i].name == name) return std::pair{g, i};
  }
  return std::nullopt;
}

namespace {

// One row of the built-in table before conversion. It stays an aggregate so that rows can be
// written as plain braces and leave out the last member.
struct StyleRow {
  const char* name;
  std::vector<json> entries;
  bool zero_fill = false;
};

// The parameter braces at the call sites become a JSON object, because each element in them is a
// pair that starts with a string. The outer pair is built with json::array so that it stays an
// array, the shape `style_preset_from_effects` expects.
json entry(const char* kind, json params) {
  return json::array({kind, std::move(params)});
}

StyleGroup group_of(const char* name, std::vector<StyleRow> rows) {
  StyleGroup group{name, {}};
  // The vector of entries becomes one JSON array. A row without entries, such as the first of
  // "Basics", gives an empty array and so a preset that has a name and no effects but still takes
  // its place in the group.
  for (StyleRow& row : rows)
    group.items.push_back(style_preset_from_effects(row.name, json(std::move(row.entries)), row.zero_fill));
  return group;
}

}  // namespace

// Each entry lists only the keys it sets, in the layer-style commands' own parameters (percentages
// 0..100, colours "#rrggbb"), so a built-in style is exactly what those commands make of the same values.
std::vector<StyleGroup> builtin_style_groups() {
  // The order written here is the order of the indices `find_style_preset` returns, so a group or
  // row inserted in the middle shifts those behind it.
  std::vector<StyleGroup> out;
  out.push_back(group_of(
      "Basics",
      {
          {"Default Style (None)", {}},
          {"Drop Shadow", {entry("dropShadow", {{"distance", 6u}, {"size", 8u}, {"opacity", 60u}})}},
          {"Soft Shadow", {entry("dropShadow", {{"distance", 2u}, {"size", 16u}, {"opacity", 45u}})}},
          {"Black Stroke", {entry("stroke", {{"size", 3u}, {"color", "#000000"}, {"position", "outside"}})}},
          {"White Stroke", {entry("stroke", {{"size", 3u}, {"color", "#ffffff"}, {"position", "outside"}})}},
          {"Inner Shadow", {entry("innerShadow", {{"distance", 4u}, {"size", 6u}, {"opacity", 55u}})}},
          {"Outer Glow", {entry("outerGlow", {{"size", 14u}, {"color", "#ffe9a8"}, {"opacity", 80u}})}},
          {"Emboss", {entry("bevelEmboss", {{"style", "emboss"}, {"size", 4u}, {"depth", 120u}})}},
      }));
  // The neon styles share sizes, opacities and blend, and differ only in three colours: the
  // overlay, the inner glow and the much wider outer glow (size 22 against 6).
  const auto neon = [](const char* name, const char* fill, const char* inner, const char* outer) {
    return StyleRow{name,
                    {entry("colorOverlay", {{"color", fill}}),
                     entry("innerGlow", {{"color", inner}, {"size", 6u}, {"opacity", 90u}, {"blend", "normal"}}),
                     entry("outerGlow", {{"color", outer}, {"size", 22u}, {"opacity", 90u}})}};
  };
  // Only "Hollow" gives the third value, so it alone gets a fill opacity of 0; the rows made by
  // `neon` leave that member at false.
  out.push_back(group_of(
      "Text Effects",
      {
          neon("Neon Blue", "#d8f4ff", "#3fb6ff", "#1e90ff"),
          neon("Neon Pink", "#ffe1f3", "#ff4fb4", "#ff2d95"),
          {"Chrome",
           {entry("gradientOverlay", {{"from", "#3a3f47"}, {"to", "#f4f6f8"}, {"angle", 90u}}),
            entry("bevelEmboss", {{"style", "inner"}, {"size", 6u}, {"depth", 250u}, {"soften", 1u}}),
            entry("stroke", {{"size", 1u}, {"color", "#2a2d33"}, {"position", "outside"}})}},
          {"Gold",
           {entry("gradientOverlay", {{"from", "#8a5a12"}, {"to", "#ffe08a"}, {"angle", 90u}}),
            entry("bevelEmboss", {{"style", "inner"}, {"size", 5u}, {"depth", 180u}}),
            entry("dropShadow", {{"distance", 3u}, {"size", 5u}, {"opacity", 50u}})}},
          {"Comic Outline",
           {entry("colorOverlay", {{"color", "#ffd23f"}}),
            entry("stroke", {{"size", 4u}, {"color", "#111111"}, {"position", "outside"}}),
            entry("dropShadow", {{"distance", 6u}, {"size", 0u}, {"opacity", 100u}, {"angle", 135u}})}},
          {"Letterpress",
           {entry("colorOverlay", {{"color", "#5b6168"}}),
            entry("innerShadow", {{"distance", 2u}, {"size", 2u}, {"opacity", 70u}}),
            entry("dropShadow", {{"distance", 1u},
                                 {"size", 0u},
                                 {"color", "#ffffff"},
                                 {"opacity", 60u},
                                 {"blend", "screen"},
                                 {"angle", 90u}})}},
          {"Hollow", {entry("stroke", {{"size", 2u}, {"color", "#222222"}, {"position", "inside"}})}, true},
      }));
  // A parameter a row leaves out, such as the shadow colour of "Glass", is not filled in here:
  // what `doc::effect_from_params` does for a missing key decides it.
  out.push_back(group_of(
      "Buttons",
      {
          {"Glass",
           {entry("gradientOverlay", {{"from", "#2b6cb0"}, {"to", "#90cdf4"}, {"angle", 90u}}),
            entry("innerGlow", {{"color", "#ffffff"}, {"size", 6u}, {"opacity", 45u}, {"blend", "screen"}}),
            entry("bevelEmboss", {{"style", "inner"}, {"size", 8u}, {"depth", 100u}, {"soften", 4u}}),
            entry("dropShadow", {{"distance", 3u}, {"size", 8u}, {"opacity", 40u}})}},
          {"Gel Green",
           {entry("gradientOverlay", {{"from", "#1f7a3a"}, {"to", "#7be495"}, {"angle", 90u}}),
            entry("innerShadow", {{"distance", 2u}, {"size", 5u}, {"opacity", 35u}}),
            entry("bevelEmboss", {{"style", "inner"}, {"size", 10u}, {"depth", 150u}, {"soften", 6u}})}},
          {"Pressed",
           {entry("colorOverlay", {{"color", "#d7dbe0"}}),
            entry("innerShadow", {{"distance", 3u}, {"size", 6u}, {"opacity", 60u}}),
            entry("stroke", {{"size", 1u}, {"color", "#9aa1a9"}, {"position", "inside"}})}},
          {"Pill Red",
           {entry("gradientOverlay", {{"from", "#9b1c1c"}, {"to", "#f87171"}, {"angle", 90u}}),
            entry("bevelEmboss", {{"style", "pillow"}, {"size", 6u}, {"depth", 120u}}),
            entry("dropShadow", {{"distance", 2u}, {"size", 4u}, {"opacity", 45u}})}},
          {"Flat Shadow",
           {entry("colorOverlay", {{"color", "#3b82f6"}}),
            entry("dropShadow", {{"distance", 5u}, {"size", 0u}, {"opacity", 35u}, {"angle", 90u}})}},
          {"Satin Plum",
           {entry("colorOverlay", {{"color", "#7e3a8c"}}),
            entry("satin", {{"color", "#1b0420"}, {"opacity", 55u}, {"size", 18u}, {"distance", 14u}}),
            entry("bevelEmboss", {{"style", "inner"}, {"size", 4u}, {"depth", 80u}})}},
      }));
  return out;
}

}  // namespace qv::presets
