// Turning the canvas: rotating and flipping the whole document with everything on it as one step.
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
}  // namespace qv::engine

namespace qv::commands {

// The map of canvas points for a rotation or flip kind (0 flip horizontal, 1 flip vertical, 2 180°,
// 3 90° clockwise, 4 90° counter-clockwise) of a canvas `width` × `height` before the turn.
geom::Affine canvas_turn_affine(uint8_t kind, double width, double height);

// Turns or mirrors every surface of the active document and its geometry as one undo step.
engine::CommandResult rotate_flip_canvas(engine::Engine& engine, const std::string& label, uint8_t kind);

// "image.imageRotation.*"
engine::CommandResult run_flip_canvas_horizontal(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_flip_canvas_vertical(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_rotate_canvas_180(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_rotate_canvas_90cw(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_rotate_canvas_90ccw(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
