// The style sheet commands: each handler serves both kinds of named style, the kind fixed by its
// catalogue row.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

enum class StyleKind { Character, Paragraph };

// "no document open"; "select a type layer" when no selected layer is a type layer.
engine::Availability type_layer_targeted(const engine::Engine& engine);

engine::CommandResult new_text_style(engine::Engine& engine, const nlohmann::json& params, StyleKind kind);
engine::CommandResult duplicate_text_style(engine::Engine& engine, const nlohmann::json& params,
                                           StyleKind kind);
engine::CommandResult delete_text_style(engine::Engine& engine, const nlohmann::json& params, StyleKind kind);
engine::CommandResult rename_text_style(engine::Engine& engine, const nlohmann::json& params, StyleKind kind);
engine::CommandResult set_text_style_attrs(engine::Engine& engine, const nlohmann::json& params,
                                           StyleKind kind);
engine::CommandResult apply_text_style(engine::Engine& engine, const nlohmann::json& params, StyleKind kind);
engine::CommandResult redefine_text_style(engine::Engine& engine, const nlohmann::json& params,
                                          StyleKind kind);
engine::CommandResult clear_text_style_override(engine::Engine& engine, const nlohmann::json& params,
                                                StyleKind kind);
// What the list command answers, read without running it (no log entry, no recording, no status): for a
// window that shows the styles every frame. Null without an active document.
nlohmann::json text_style_list(const engine::Engine& engine, const nlohmann::json& params, StyleKind kind);
engine::CommandResult list_text_styles(engine::Engine& engine, const nlohmann::json& params, StyleKind kind);

}  // namespace qv::commands
