// Whole-canvas commands of the core table: rotating and flipping the canvas with everything on it, the
// two tool colours, and the scanner query.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"

namespace qv::engine {

struct Engine;

// The map of canvas points for a rotation or flip kind (0 flip horizontal, 1 flip vertical, 2 180°,
// 3 90° clockwise, 4 90° counter-clockwise) of a canvas `width` × `height` before the turn.
geom::Affine canvas_turn_affine(uint8_t kind, double width, double height);

// Maps the layer's vector and placement data (vector mask, shape path, text and smart-object
// placement) through `m`, recursing into groups.
void transform_layer_geometry(doc::Layer& layer, const geom::Affine& m, bool rotate_or_flip,
                              float resolution);
// Maps the document's own positioned records through `m`: named paths, the work path, guides (which
// trade places on quarter turns), slices and notes.
void transform_document_geometry(doc::Document& document, const geom::Affine& m);

// Turns or mirrors every surface of the active document and its geometry as one undo step.
CommandResult rotate_flip_canvas(Engine& engine, const std::string& label, uint8_t kind);

// "image.imageRotation.*"
CommandResult run_flip_canvas_horizontal(Engine& engine, const nlohmann::json& params);
CommandResult run_flip_canvas_vertical(Engine& engine, const nlohmann::json& params);
CommandResult run_rotate_canvas_180(Engine& engine, const nlohmann::json& params);
CommandResult run_rotate_canvas_90cw(Engine& engine, const nlohmann::json& params);
CommandResult run_rotate_canvas_90ccw(Engine& engine, const nlohmann::json& params);

// "tools.setColors", "tools.swapColors", "tools.defaultColors"
CommandResult run_tools_set_colors(Engine& engine, const nlohmann::json& params);
CommandResult run_tools_swap_colors(Engine& engine, const nlohmann::json& params);
CommandResult run_tools_default_colors(Engine& engine, const nlohmann::json& params);

// "file.import.wiaSupport" and its registrar group.
CommandResult run_wia_support(Engine& engine, const nlohmann::json& params);
std::vector<CommandSpec> wia_command_specs();

}  // namespace qv::engine
