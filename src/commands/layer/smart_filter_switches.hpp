// The switches that act on a smart object's filter stack as a whole: the stack on or off, the filter mask
// on or off, deleting the filter mask, clearing the stack. Each re-renders the object as one undo step.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

engine::CommandResult disable_smart_filters(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult disable_filter_mask(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult delete_filter_mask(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult clear_smart_filters(engine::Engine& engine, const nlohmann::json& params);

// Availability: the active smart object has at least one smart filter / has a filter mask.
engine::Availability require_smart_filters(const engine::Engine& engine);
engine::Availability require_filter_mask(const engine::Engine& engine);

}  // namespace qv::commands
