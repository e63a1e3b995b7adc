// Image > Mode conversions that rebuild or re-label the document (Indexed Color, its Color Table,
// Bitmap, Duotone) and Image > Image Rotation > Arbitrary, with the registrar of these five entries.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

// Replaces the whole layer tree of `d` by one raster layer of `surface` with a fresh id; `background`
// turns its transparency and position locks on. Returns its id.
doc::LayerId replace_layers_with(doc::Document& d, raster::Surface surface, std::string name, bool background);

// Replaces the whole layer tree of `d` by one 8-bit layer of `target` made from `rgba` (straight-alpha
// RGBA floats, one per canvas pixel, row by row): Rgb pixels for Indexed, Grayscale (luma) for Bitmap,
// the target's own mode otherwise. With `background` the layer's transparency and position locks are
// on. The document becomes 8-bit `target`; its alpha and spot channels become 8-bit grey, and the quick
// mask, colour table and duotone record go. Returns the new layer's id. `rgba` must hold exactly one
// pixel per canvas pixel (an internal fault otherwise).
doc::LayerId flatten_to_mode_layer(doc::Document& d, raster::ColorMode target, std::span<const float> rgba,
                                   std::string name, bool background);

// A colour given as "#rrggbb" (any number of leading "#", case-blind digits, later characters ignored)
// or [r, g, b] (numbers, fractions rounded, each clamped to 0..255); nothing for anything else.
std::optional<std::array<uint8_t, 3>> parse_color_value(const nlohmann::json& value);

// {"colors": ["#rrggbb", …], "transparent": index or null}.
nlohmann::json color_table_to_json(const doc::ColorTable& table);

// A built-in colour table by name ("grayscale", "blackBody", "spectrum", "web", "systemMac" or
// "system", "systemWindows"), compared exactly; nothing for another name.
std::optional<std::vector<std::array<uint8_t, 3>>> builtin_color_table(std::string_view name);

engine::CommandResult run_indexed_color(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_color_table(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_bitmap(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_duotone(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_rotate_arbitrary(engine::Engine& engine, const nlohmann::json& params);

// The arbitrary rotation and the four mode entries, in their catalogue order.
std::vector<engine::CommandSpec> mode_command_specs();

}  // namespace qv::commands
