// Document-wide commands of the File and View menus: baking every layer's effects or masks into its
// pixels, removing the guides no artboard owns, reverting to the saved file, and closing every document.
#pragma once

#include <nlohmann/json.hpp>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// The rectangle a layer is flattened over: `rect` united with the bounds of the layer's own pixels (its
// raster surface, or the rendering of a text, shape or smart-object layer); either alone when the other
// is empty, `rect` for a layer without pixels. With the effects kept, grown by 256 on every side
// (clamped to the 32-bit range).
geom::Rect flattened_layer_rect(const doc::Layer& layer, const geom::Rect& rect, bool keep_effects);

// `layer` by itself over transparency, as a new surface of `format` over flattened_layer_rect (default
// pixel all zeros, tiles holding only it dropped): a copy at full opacity, visible, Normal and not
// clipped, its mask applying; without `keep_effects` its effects are removed and its fill opacity is
// full. Rendered in `document`'s mode, profile and patterns; the caller installs the surface.
raster::Surface render_layer_flattened(const doc::Document& document, const doc::Layer& layer,
                                       const geom::Rect& rect, raster::PixelFormat format, bool keep_effects);

// Every layer (not groups or adjustments) whose effects are switched on with at least one enabled
// effect becomes pixels showing it with its effects, over the canvas and its content grown by 256
// pixels; masks and effects go. {"flattened": n}. A render area above 300000 pixels on a side is
// refused before anything changes.
engine::CommandResult flatten_all_layer_effects(engine::Engine& engine, const nlohmann::json& params);

// Pixel layers with an enabled layer mask or a vector mask get their masks applied; other kinds with one
// are counted as skipped. {"flattened": n, "skipped": m}.
engine::CommandResult flatten_all_masks(engine::Engine& engine, const nlohmann::json& params);

// Removes the guides that lie strictly inside no artboard. {"cleared": n}; no step when there are none.
engine::CommandResult clear_canvas_guides(engine::Engine& engine, const nlohmann::json& params);

// Reloads the slot's saved file as one undoable step and marks it saved. {"layers": n, "path": p}.
engine::CommandResult revert_document(engine::Engine& engine, const nlohmann::json& params);

// Closes every document, last first, without saving. {"closed": n}.
engine::CommandResult close_all_documents(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::edit
