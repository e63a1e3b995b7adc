// Image > Mode > RGB Color, Grayscale, CMYK Color and Lab Color: one handler with the target mode.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"
#include "engine/engine.hpp"
#include "raster/pixel_format.hpp"

namespace qv::commands {

// A profile conversion to the working profile of the target (or the named "profile"), or, for a
// Multichannel document, its ink channels made into one Background layer of the target mode.
engine::CommandResult change_image_mode(engine::Engine& engine, raster::ColorMode target,
                                        const nlohmann::json& params);

engine::CommandResult run_mode_rgb(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_mode_grayscale(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_mode_cmyk(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_mode_lab(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
