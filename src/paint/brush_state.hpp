// The JSON form of the brush settings (keys as the brush panel and "tools.setBrush" use them) and the
// default brush state of a new engine.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "paint/brush_settings.hpp"

namespace qv::paint {

// The JSON form; null when a value cannot be written (a non-finite number).
nlohmann::json brush_settings_to_value(const BrushSettings& settings);

// The bitmaps of a brush, whose JSON form is large: the sampled tip, the dual brush's tip and the
// texture's pattern tile.
enum class BitmapPart : uint8_t { Tip = 1, DualTip = 2, Pattern = 4 };
using BitmapParts = uint8_t;  // BitmapPart flags
// The JSON form of a copy without those parts (no tip bitmap, no dual tip bitmap, the default pattern);
// null when a value cannot be written.
nlohmann::json brush_settings_value_without(const BrushSettings& settings, BitmapParts parts);

// What turns `before` into `after` when merged over its JSON form (as "tools.setBrush" lays its "brush"
// object over the current brush): `base::json_value_diff` of the two forms, an object holding only the
// keys whose values differ, with null for a key only `before` has. A bitmap equal on both sides is left
// out of both forms before they are compared, so an unchanged tip costs a comparison, not its text.
// Empty when nothing differs; null when `after` cannot be written. A `before` that cannot be written
// gives the whole of `after`.
nlohmann::json brush_settings_diff(const BrushSettings& before, const BrushSettings& after);

// `fields` laid over the settings' JSON form (an object member by member, RFC 7386; any other value
// replaces the form whole) and read back as a whole record: the reader's message behind "invalid
// brush: ", or "the current brush cannot be written" when the settings have no JSON form.
base::expected<BrushSettings, std::string> overlay_brush_settings(const BrushSettings& settings,
                                                                   const nlohmann::json& fields);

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
