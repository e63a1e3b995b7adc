// Fill with the foreground or background colour, with or without preserving transparency: front ends
// that rewrite their parameters for "edit.fill", or recolour a targeted shape layer through "shape.edit".
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "doc/layer.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

enum class Swatch : uint8_t { Foreground = 0, Background = 1 };

// The shape layer whose pixels the command would edit: none unless "target" is absent, null or
// "pixels", and the "layer" parameter (a JSON integer of at least 0) or else the active layer is a shape.
std::optional<doc::LayerId> targets_shape_layer(const engine::Engine& engine, const nlohmann::json& params);

engine::CommandResult run_fill_color_command(engine::Engine& engine, const nlohmann::json& params,
                                             std::string_view id, Swatch swatch, bool preserve);

// Available on an active shape layer, else whatever "edit.fill" answers ("Fill is unavailable" without it).
engine::Availability fill_color_available(const engine::Engine& engine);

std::vector<engine::CommandSpec> fill_color_command_specs();

}  // namespace qv::commands
