// The type layer commands: making a text layer, restyling it, rasterising it, describing it, and
// listing the fonts.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

// The text of layer `id` in the edited copy: NoSuchLayer, or Failed "layer {id} is a {kind} layer, not
// a type layer".
base::expected<doc::TextContent*, engine::CommandError> text_layer_in(doc::Document& copy, doc::LayerId id);

// The edit every simple type command makes: the layer of "layer" (else the active one) found in a copy
// of the document, changed by `edit` (which may refuse), drawn again and committed under `label`.
// Answers `result` once committed. With `narrow_region` the slot's changed region becomes the old and
// new tiles of the text's pixels instead of the whole document.
using TextEdit = std::function<std::optional<engine::CommandError>(doc::TextContent&)>;
engine::CommandResult edit_text_layer(engine::Engine& engine, const nlohmann::json& params,
                                      const std::string& label, const TextEdit& edit, nlohmann::json result,
                                      bool narrow_region = false);

// The record of "type.info" for the layer the parameters name ("layer", else the active layer); also
// the answer of the commands that change a text layer, taken after their commit.
base::expected<nlohmann::json, engine::CommandError> type_layer_info(const engine::Engine& engine,
                                                                     const nlohmann::json& params);

engine::CommandResult type_create(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult type_edit(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult type_set_style(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult type_rasterize(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult type_info(engine::Engine& engine, const nlohmann::json& params);
// "type.insertText": text put in at a character position or in place of a character range.
engine::CommandResult type_insert_text(engine::Engine& engine, const nlohmann::json& params);
// "the active layer is not a type layer" unless the active layer of the open document holds text.
engine::Availability active_type_layer(const engine::Engine& engine);
engine::CommandResult type_fonts(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
