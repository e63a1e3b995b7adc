// Equalize and Average: the active pixel layer's colours inside the selection (the canvas without one)
// replaced by a kernel's colours, blended in by the selection's coverage. Both read the area once as
// display RGBA, run their kernel, and write the area back in the layer's own colour mode.
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// The kernels over RGBA pixels (four floats each) with one weight (0..1) per pixel; pixels of weight 0
// take no part. Equalize maps R, G and B through one shared 256-bin histogram's cumulative table;
// Average sets every pixel to the alpha- and weight-weighted mean colour, with alpha the weighted mean
// alpha. Neither changes anything when no pixel counts.
void equalize_colors(std::span<float> rgba, std::span<const float> weights);
void average_colors(std::span<float> rgba, std::span<const float> weights);

// "image.adjustments.equalize" and "filter.blur.average": JSON null, one step "Equalize" or "Average"
// (also when the area is empty).
engine::CommandResult run_equalize(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_average(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::edit
