// The render filters that draw procedural artwork (Tree, Flame, Picture Frame) and the output step they
// share: the primitives a generator makes are drawn into the targeted raster layer, or a new layer, as
// one undo step.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "algo/render_primitives.hpp"
#include "engine/catalogue.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// A copy of the parameters (an empty object for anything else) without "layer", "newLayer" and
// "path", each of `color_keys` rewritten as [r, g, b, a] when it holds a colour ("#rrggbb", or an array
// of at least three numbers: non-numbers read 0, a missing or non-number alpha 1) and removed otherwise.
nlohmann::json normalize_render_params(const nlohmann::json& params, std::span<const std::string_view> color_keys);

// A text under `key` becomes 1 + the position of the first of `names` equal to it, both compared in
// lower case without spaces, hyphens and underscores. A text that none is equal to stays, and gives
// false for the caller to refuse rather than draw the first entry. Other values stay.
bool enum_index_from_name(nlohmann::json& params, std::string_view key, std::span<const std::string_view> names);

// Draws `primitives` into the raster layer named by "layer" (else the active one), or into a new layer
// named after `label` when there is none, "newLayer" is true or the layer holds no pixels of its own;
// clipped to the selection, one undo step labelled `label`, drawn as a background job when the caller
// allows one. Answers {"layer", "newLayer", "bounds", "primitives"} and the entries of `extra`. A
// "newLayer" that is not a boolean is refused as command `id`'s.
engine::CommandResult render_primitives_into_layer(engine::Engine& engine, std::string_view id,
                                                   std::string_view label, const nlohmann::json& params,
                                                   std::vector<algo::RenderPrimitive> primitives,
                                                   const nlohmann::json& extra);

engine::CommandResult run_render_tree(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_render_flame(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_render_picture_frame(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
