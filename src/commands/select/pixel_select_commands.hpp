// The Select-menu commands that make a selection from pixels or reshape it: Magic Wand, Grow, Similar,
// Color Range, the lassos and the Modify commands, with the pixel sources and the commit they share.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The family's eleven entries in their fixed order.
std::vector<engine::CommandSpec> selection_command_specs();

// A Magic Wand click on a canvas of at least this many pixels (2048 x 2048) runs as a background job when
// the caller allows one; on a smaller canvas, a few milliseconds' work, it selects at once.
inline constexpr uint64_t kMagicWandJobPixels = uint64_t{1} << 22;
engine::CommandResult run_magic_wand(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_grow_or_similar(engine::Engine& engine, const nlohmann::json& params, bool grow);
engine::CommandResult run_color_range(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_lasso(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_magnetic_lasso(engine::Engine& engine, const nlohmann::json& params);
// `kind`: "border", "smooth", "expand", "contract" or "feather".
engine::CommandResult run_modify_selection(engine::Engine& engine, const nlohmann::json& params,
                                           std::string_view kind);

}  // namespace qv::commands
