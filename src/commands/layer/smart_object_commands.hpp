// The smart-object commands of the Layer menu: conversion of a layer, copies, new contents, links,
// and updates of linked contents. Each ends with a re-render of the object and one undo step.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "doc/document.hpp"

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

// --- shared by the smart-object command files ---------------------------------------------------

// The "path" parameter: a text of at least one character, else invalid parameters for `id`:
// "pass `path`". Commands check it before anything else.
base::expected<std::string, engine::CommandError> read_path_param(std::string_view id, const nlohmann::json& params);

// The common shape of the single-layer commands: the "layer" parameter or the active layer, found as a
// smart object in a copy of the active document, changed, re-rendered and committed under `label` with
// the slot keeping its active layer; the result names the layer. Any failure leaves the slot as it was.
using SmartChange = std::function<base::expected<bool, engine::CommandError>(doc::Document&, doc::Layer&,
                                                                              doc::SmartObject&)>;
engine::CommandResult smart_layer_edit(engine::Engine& engine, const nlohmann::json& params, const std::string& label,
                                       const SmartChange& change);

// Availability: an active layer that is not a smart object yet.
engine::Availability require_convertible_layer(const engine::Engine& engine);
// Availability: the active layer is a smart object (with a linked source for the second).
engine::Availability require_smart_object(const engine::Engine& engine);
engine::Availability require_linked_smart_object(const engine::Engine& engine);

}  // namespace qv::commands
