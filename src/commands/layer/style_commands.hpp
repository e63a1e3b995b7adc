// Layer style commands acting on the effects as a whole: the document's global light and scaling every
// effect of a layer.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The active layer draws at least one effect.
engine::Availability require_enabled_effect(const engine::Engine& engine);

// "layer.layerStyle.globalLight": {"angle", "altitude"} as stored (angle in [-180, 180), altitude in
// [0, 90]); a number that is missing or not finite keeps the current value.
engine::CommandResult set_global_light(engine::Engine& engine, const nlohmann::json& params);
// "layer.layerStyle.scaleEffects": every distance-like field of the layer's effects times scale / 100
// (1..1000, 100 when missing or not finite); null.
engine::CommandResult scale_layer_effects(engine::Engine& engine, const nlohmann::json& params);

// "layer.layerStyle.createLayer": each enabled effect rendered into a raster layer of its own, below the
// layer (shadows, outer glows, outside strokes, outer bevels and embosses) or clipped above it (the
// rest), with the effect's blend mode and opacity; the layer keeps no effects and stays active.
// {"layers": n}.
engine::CommandResult create_layers_from_effects(engine::Engine& engine, const nlohmann::json& params);

// "layer.layerStyle.blendingOptions": blend mode, opacity and fill (percent) and Blend If ranges of one
// layer in one step; every parameter is checked before anything changes. Null.
engine::CommandResult set_blending_options(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
