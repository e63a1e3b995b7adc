// Live gradient fill layers: "gradient.fill.create", "gradient.fill.set", "gradient.fill.stop" and
// "gradient.fill.get". The new layer itself is built by `edit::new_gradient_fill_layer`, which the
// gradient tool's preview shares.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "doc/document.hpp"
#include "doc/gradient_preset.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

// A gradient fill layer's fill (copied) and the box its geometry is laid out against.
struct GradientFillLookup {
  vector::Fill fill;
  geom::Rect box;
};
base::expected<GradientFillLookup, engine::CommandError> find_gradient_fill_layer(const engine::Engine& engine,
                                                                                 doc::LayerId layer,
                                                                                 std::string_view id);
// The settings of the layer's gradient with its "layer" id.
engine::CommandResult gradient_fill_reply(const engine::Engine& engine, doc::LayerId layer);
engine::Availability gradient_fill_layer_available(const engine::Engine& engine);

engine::CommandResult run_gradient_fill_create(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_gradient_fill_set(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_gradient_fill_stop(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_gradient_fill_get(engine::Engine& engine, const nlohmann::json& params);

std::vector<engine::CommandSpec> gradient_fill_command_specs();

}  // namespace qv::commands
