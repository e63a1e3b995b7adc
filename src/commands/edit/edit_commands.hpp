// "edit.clear": the selected pixels of the active layer erased, or painted with the background colour on
// a background layer.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "edit.clear"
engine::CommandResult run_edit_clear(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
