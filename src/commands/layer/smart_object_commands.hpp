// The smart-object commands of the Layer menu: conversion of a layer, copies, new contents, links,
// and updates of linked contents. Each ends with a re-render of the object and one undo step.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

engine::CommandResult convert_to_smart_object(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult new_smart_object_via_copy(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult rasterize_smart_object(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult replace_smart_contents(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult relink_smart_object(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult update_modified_content(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult update_all_modified_content(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult convert_smart_to_embedded(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult convert_smart_to_linked(engine::Engine& engine, const nlohmann::json& params);

// Availability: an active layer that is not a smart object yet.
engine::Availability require_convertible_layer(const engine::Engine& engine);
// Availability: the active layer is a smart object (with a linked source for the second).
engine::Availability require_smart_object(const engine::Engine& engine);
engine::Availability require_linked_smart_object(const engine::Engine& engine);

}  // namespace qv::commands
