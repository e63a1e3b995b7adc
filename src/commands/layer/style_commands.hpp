// Layer style commands: putting one effect on a layer, clearing its style, the document's global light,
// scaling every effect of a layer, turning effects into layers and the blending options.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "doc/mask.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The active layer draws at least one effect.
engine::Availability require_enabled_effect(const engine::Engine& engine);

// The effect rows ("layer.layerStyle.dropShadow" ... "layer.layerStyle.satin"): the effect of `kind` read
// from the parameters replaces the layer's first effect of that kind, or joins the end of the list when it
// has none or "add" is true; the layer's effects switch is turned on. A pattern overlay's pattern is
// looked up in the document, then the library, and copied into the document. "instance" n names the
// n-th of the kind; with "keep" true the replaced one keeps every value the parameters do not name, and
// "remove" true takes it off the layer (failing when the layer has no n-th of the kind).
// {"layer": id}.
engine::CommandResult apply_layer_effect(engine::Engine& engine, const nlohmann::json& params, std::string_view kind);

// "layer.layerStyle.clear": the layer keeps no effects and nothing kept from a file; its switch is on. Null.
engine::CommandResult clear_layer_style(engine::Engine& engine, const nlohmann::json& params);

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

// One Blend If range of that command's "blendIf" object: [black, white] or [blackLow, blackHigh,
// whiteLow, whiteHigh], each 0..255 before rounding half away from zero, never decreasing; none when
// `key` is absent, else InvalidParams naming the key and the value given.
base::expected<std::optional<doc::BlendRange>, engine::CommandError> blend_if_range_param(const nlohmann::json& spec,
                                                                                          std::string_view key);

}  // namespace qv::commands
