// Artboards: the size presets, the readers of a board's rectangle and background, default names, the
// placement of a new board, the canvas growth after every board edit, and the command handlers.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

struct ArtboardPreset {
  std::string_view name;
  uint32_t width = 0, height = 0;
};
std::span<const ArtboardPreset> artboard_size_presets();
// The whole name, ASCII letters in any case.
std::optional<std::pair<uint32_t, uint32_t>> find_artboard_preset(std::string_view name);

base::expected<geom::Rect, engine::CommandError> parse_artboard_rect(const nlohmann::json& params,
                                                                     const geom::Rect& fallback, std::string_view id);
// Absent when the parameters ask for nothing.
base::expected<std::optional<doc::ArtboardBackground>, engine::CommandError> parse_artboard_background(
    const nlohmann::json& params, std::string_view id);
std::string default_artboard_name(const doc::Document& document);
// (0, 0, w, h) without boards; else 100 px right of the rightmost board at the topmost board's top.
geom::Rect new_artboard_rect(const doc::Document& document, uint32_t width, uint32_t height);
// The canvas widened and heightened to every board's right and bottom edge, within 1..300000.
void grow_canvas_to_artboards(doc::Document& document);

engine::Availability artboard_from_group_available(const engine::Engine& engine);
engine::Availability artboard_from_layers_available(const engine::Engine& engine);
engine::Availability artboard_selected(const engine::Engine& engine);

engine::CommandResult new_artboard(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult artboard_from_group(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult artboard_from_layers(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult set_artboard(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult clear_selected_artboard_guides(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
