// The Type menu's settings and conversions, with the availability checks that look at the active
// type layer.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "doc/text_content.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

// The text of the active layer of the active document, or "no document open" / "the active layer is
// not a type layer".
base::expected<const doc::TextContent*, std::string> active_text_content(const engine::Engine& engine);
engine::Availability require_active_text_layer(const engine::Engine& engine);
// The active layer is text and default type styles were saved.
engine::Availability require_saved_type_styles(const engine::Engine& engine);
// The active layer is point text / paragraph text.
engine::Availability require_point_text_layer(const engine::Engine& engine);
engine::Availability require_paragraph_text_layer(const engine::Engine& engine);
// Some layer at any depth holds text.
engine::Availability require_document_with_text_layers(const engine::Engine& engine);

// A warp style name ("arc", "warpFlag", any ASCII case) as its PSD name; "warpNone" for "none".
std::optional<std::string> psd_warp_style_name(std::string_view name);

engine::CommandResult set_text_antialias(engine::Engine& engine, const nlohmann::json& params,
                                         doc::TextAntialias mode);
engine::CommandResult set_text_orientation(engine::Engine& engine, const nlohmann::json& params,
                                           doc::TextOrientation orientation);
engine::CommandResult set_opentype_feature(engine::Engine& engine, const nlohmann::json& params,
                                           std::string_view id, std::string_view tag);
engine::CommandResult warp_text(engine::Engine& engine, const nlohmann::json& params);
// Point text into paragraph text in a box fitted round its lines, and back, each soft wrap becoming a
// line break.
engine::CommandResult convert_to_paragraph_text(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult convert_to_point_text(engine::Engine& engine, const nlohmann::json& params);
// The text's outline as a shape layer filled with the first run's colour, or as the work path.
engine::CommandResult convert_to_shape(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult create_work_path_from_type(engine::Engine& engine, const nlohmann::json& params);
// Every text layer drawn again: {"updated": n}.
engine::CommandResult update_all_text_layers(engine::Engine& engine, const nlohmann::json& params);
// The families the text layers name that the font collection does not hold (any case), first met first.
std::vector<std::string> missing_font_families(const doc::Document& document);
// Missing families replaced by Inter, or as "map" names them; without a map the missing ones listed.
engine::CommandResult replace_all_missing_fonts(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult resolve_missing_fonts(engine::Engine& engine, const nlohmann::json& params);
// Inserts the placeholder paragraph into the active type layer, or makes a new paragraph text layer of it.
engine::CommandResult paste_lorem_ipsum(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult rasterize_type_layer_command(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult save_default_type_styles(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult load_default_type_styles(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
