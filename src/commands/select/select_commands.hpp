// The basic selection commands ("select.all", "select.deselect", "select.inverse", "select.rect") and
// the coverage helpers they build selections with.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {

struct Engine;

// How a new shape meets the existing selection.
enum class SelectionMode : uint8_t { Replace = 0, Add = 1, Subtract = 2, Intersect = 3 };

// An empty 8-bit grey selection surface (default 0, unselected).
raster::Surface new_selection_surface();
// Sets every pixel of `rect` to `value`; whole tiles inside the rectangle share one tile.
void fill_rect_shared(raster::Surface& surface, const geom::Rect& rect, float value);

// One coverage value 0..1 per pixel of `rect`, row-major; zeros without a surface.
std::vector<float> mask_region_f32(const raster::Surface* surface, const geom::Rect& rect);
// Gaussian-like blur in place (three box passes) with sigma = radius / 2; unchanged for sigma < 0.1.
void feather_mask(std::span<float> values, uint32_t width, uint32_t height, float radius);
// The existing selection met by coverage values over `rect`: replace, add (max), subtract (existing
// minus new, floored at 0), intersect (min). None when every value of the result is 0.
std::optional<raster::Surface> combine_selection(const raster::Surface* existing,
                                                 std::span<const float> values, const geom::Rect& rect,
                                                 SelectionMode mode);

CommandResult run_select_all(Engine& engine, const nlohmann::json& params);
CommandResult run_select_deselect(Engine& engine, const nlohmann::json& params);
CommandResult run_select_inverse(Engine& engine, const nlohmann::json& params);
CommandResult run_select_rect(Engine& engine, const nlohmann::json& params);

}  // namespace qv::engine
