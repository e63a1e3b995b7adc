// Transform Selection (the outline moved through a projective map) and Isolate Layers (a view setting
// of the Layers panel), and the isolation test the panel applies.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

std::vector<engine::CommandSpec> select_extra_command_specs();

engine::CommandResult run_transform_selection(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_isolate_layers(engine::Engine& engine, const nlohmann::json& params);

// True when `isolated` is empty, names `layer`, or `layer` is a group holding (at any depth) a layer it
// names; false otherwise, also for an id the document does not have.
bool layer_passes_isolation(const doc::Document& document, std::span<const doc::LayerId> isolated,
                            doc::LayerId layer);

}  // namespace qv::commands
