// The basic selection commands ("select.all", "select.deselect", "select.inverse", "select.rect").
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
}  // namespace qv::engine

namespace qv::commands {

// The parameters are ignored by this handler and the next two. They take them so that the four
// share one signature.
engine::CommandResult run_select_all(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_select_deselect(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_select_inverse(engine::Engine& engine, const nlohmann::json& params);
// Needs "x", "y", "width" and "height"; "mode", "feather", "ellipse" and "antiAlias" are optional,
// and the shape is clipped to the canvas.
engine::CommandResult run_select_rect(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
