// Layer comps in the manifest: the comp with its three switches, the state it recorded for each
// layer (visibility, position, appearance, each possibly absent) and the captured appearance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_codec.hpp"
#include "color/blend.hpp"
#include "format/effects_m.hpp"

namespace qv::format {

struct CompAppearanceM {
  color::BlendMode blend = color::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  EffectsM effects;
};

using CompPosition = std::pair<int32_t, int32_t>;  // x, y

struct CompStateM {
  uint64_t layer = 0;
  std::optional<bool> visible;
  std::optional<CompPosition> position;  // top-left of the layer's bounds
  std::optional<CompAppearanceM> appearance;
};

struct LayerCompM {
  uint32_t id = 0;
  std::string name;
  std::string comment;
  bool apply_visibility = true;
  bool apply_position = true;
  bool apply_appearance = true;
  std::vector<CompStateM> states;
};

QV_JSON_CODEC(CompPositionCodec, CompPosition);  // [x, y], "a tuple of size 2"
QV_JSON_CODEC(CompAppearanceMCodec, CompAppearanceM);
QV_JSON_CODEC(CompStateMCodec, CompStateM);
QV_JSON_CODEC(LayerCompMCodec, LayerCompM);

}  // namespace qv::format
