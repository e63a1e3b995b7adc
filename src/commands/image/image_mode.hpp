// Image > Mode > RGB Color, Grayscale, CMYK Color and Lab Color: one handler with the target mode.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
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

// What Indexed Color, Color Table, Bitmap and Duotone need of the document's mode: "no document open"
// without one, else the command's sentence and " (the document is {mode})" for a mode it cannot start
// from. The conversions behind these commands rely on it.
engine::Availability indexed_color_available(const engine::Engine& engine);
engine::Availability color_table_available(const engine::Engine& engine);
engine::Availability bitmap_available(const engine::Engine& engine);
engine::Availability duotone_available(const engine::Engine& engine);

}  // namespace qv::commands
