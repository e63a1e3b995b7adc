// Crop and Straighten Photos over the active document's scan.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "file.automate.cropAndStraightenPhotos": one new upright document per photo the detector finds on
// the active document ("{name} copy {n}", fully opaque), the last one active; {"photos": [{"document",
// "width", "height", "angle", "center"}]}. Fails "no photos found on a uniform background".
engine::CommandResult run_crop_and_straighten(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
