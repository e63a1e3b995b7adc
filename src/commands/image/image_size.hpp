// The document-size commands: resampling to a new pixel size, a new canvas around the content,
// cropping and trimming the canvas, and changing the bit depth. Each is one undo step.
#pragma once

#include <nlohmann/json.hpp>

#include "algo/resample.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/params.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The interpolation a "resample" value names; none for "none" (only the resolution changes).
// Anything that is not one of the known words, a non-string included, is bicubic.
std::optional<algo::ResampleMethod> resample_method_arg(const nlohmann::json& params);

// The colour of "extensionColor": "background" (also when absent), "foreground", "white", "black",
// "transparent", or any colour of the colour rule (`engine::rgba_from_param_value`), else InvalidParams.
engine::ParamResult<engine::Rgba> extension_color_arg(const engine::Engine& engine, const nlohmann::json& params);

// "image.imageSize", "image.canvasSize", "image.crop", "image.trim"
engine::CommandResult run_image_size(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_canvas_size(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_crop(engine::Engine& engine, const nlohmann::json& params);
// "image.duplicate": a new active document copied from the active one (its composite alone with
// "mergedOnly"), every layer under a fresh id; {"document": its index, "name"}.
engine::CommandResult run_image_duplicate(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_trim(engine::Engine& engine, const nlohmann::json& params);

// "image.mode.bits8/16/32": one handler with the target sample type.
engine::CommandResult convert_bit_depth(engine::Engine& engine, raster::SampleType target);
engine::CommandResult run_bits8(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_bits16(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_bits32(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
