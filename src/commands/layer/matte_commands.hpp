// Matte removal: the colour fringe that a black or white background leaves in the semi-transparent
// edge pixels of a cut-out layer, divided back out ("layer.matting.removeBlackMatte" and
// "layer.matting.removeWhiteMatte"), Defringe and Color Decontaminate. Each works on the active layer
// whatever "layer" says.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// On the active layer of the active document, as one undo step labelled `label`; null on success.
engine::CommandResult remove_matte(engine::Engine& engine, const std::string& label, bool white);

engine::CommandResult run_remove_black_matte(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_remove_white_matte(engine::Engine& engine, const nlohmann::json& params);
// "width" 1..200 (default 1, rounded): how far from transparency visible colours are replaced.
engine::CommandResult defringe_layer(engine::Engine& engine, const nlohmann::json& params);
// "amount" 0..100 (default 100) and "radius" 1..100 (default 4), against the layer's own alpha.
engine::CommandResult color_decontaminate_layer(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
