// Layer mask commands of the Layer menu: Apply (the mask baked into the layer's transparency), From
// Transparency (the transparency moved into a new mask), Hide Selection (a mask hiding the selection)
// and Mask All Objects (a mask revealing only the objects subject detection finds).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "doc/mask.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

engine::Availability require_pixel_layer_with_mask(const engine::Engine& engine);
engine::Availability require_layer_and_selection(const engine::Engine& engine);

engine::CommandResult apply_layer_mask(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult mask_from_transparency(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult hide_selection_mask(engine::Engine& engine, const nlohmann::json& params);
// Objects are sought in the layer's own pixels (a pixel layer, or the cached rendering of a type, shape
// or smart-object layer), else in the document composite. {"bounds": [x, y, w, h]} of what was found;
// "no objects were found" and nothing changed otherwise.
engine::CommandResult mask_all_objects(engine::Engine& engine, const nlohmann::json& params);

// Multiplies the alpha of every pixel of `rect` by the mask's value there (density applied; nothing
// for a disabled mask). Only alpha samples are written: colour samples keep their stored bytes in every
// mode and depth, except where the mask hides a whole tile, which becomes the layer's transparent
// default. Tiles the mask reveals whole stay shared; each distinct pair of layer and mask tiles is
// computed once. The refusal (naming `what`) when the new tiles cannot fit, with nothing changed.
std::optional<std::string> multiply_alpha_by_mask(raster::Surface& surface, const doc::Mask& mask,
                                                  const geom::Rect& rect, std::string_view what);

}  // namespace qv::commands
