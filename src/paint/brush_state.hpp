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
