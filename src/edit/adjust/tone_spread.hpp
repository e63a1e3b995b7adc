// Equalize and Average: the active pixel layer's colours inside the selection (the canvas without one)
// replaced by a kernel's colours, blended in by the selection's coverage. Both read the area once as
// display RGBA, run their kernel, and write the area back in the layer's own colour mode.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/command_error.hpp"
#include "raster/vector_level.hpp"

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

// A map of colour bytes, the same for R, G and B, applied to stored RGBA8 pixels with alpha kept.
struct ColorByteMap {
  std::array<uint8_t, 256> lut{};
  std::array<uint32_t, 3 * 256> word{};  // lut[k] moved to channel c's byte of a pixel word, at c * 256 + k
  explicit ColorByteMap(const std::array<uint8_t, 256>& table);
};

// Maps `pixels` pixels from `in` to `out` (which may be `in`), with AVX-512 byte permutes when the
// processor has them and `level` allows, the same bytes at every level.
void map_rgba8_colors(const ColorByteMap& map, const uint8_t* in, uint8_t* out, size_t pixels,
                      raster::VectorLevel level = raster::VectorLevel::Avx512);

// "image.adjustments.equalize" and "filter.blur.average": JSON null, one step "Equalize" or "Average"
// (also when the area is empty).
engine::CommandResult run_equalize(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_average(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::edit
