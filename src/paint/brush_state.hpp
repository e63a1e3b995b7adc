// The JSON form of the brush settings (keys as the brush panel and "tools.setBrush" use them) and the
// default brush state of a new engine.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "paint/brush_settings.hpp"

namespace qv::paint {

// The JSON form; null when a value cannot be written (a non-finite number).
nlohmann::json brush_settings_to_value(const BrushSettings& settings);

// What turns `before` into `after` when merged over its JSON form (as "tools.setBrush" lays its "brush"
// object over the current brush, RFC 7386): an object holding only
// the keys whose values differ, descending into objects and taking arrays whole, with the after values
// (numbers compared strictly, so 1 and 1.0 differ) and null for a key only `before` has. Empty when nothing differs; null when `after`
// cannot be written. A `before` that cannot be written gives the whole of `after`.
nlohmann::json brush_settings_patch(const BrushSettings& before, const BrushSettings& after);

// A new engine's brush state (its presets live in the engine's BrushPresetState): the default
// settings, no optional block, opaque black and white.
struct BrushState {
  BrushSettings settings;
  std::optional<nlohmann::json> extra;
  std::array<float, 4> foreground{0, 0, 0, 1};
  std::array<float, 4> background{1, 1, 1, 1};
};
BrushState default_brush_state();

// The handler of "brush.get": the current settings as JSON, null when they cannot be written.
nlohmann::json get_brush(const BrushState& state);

}  // namespace qv::paint
