// The built-in brush presets every new engine starts with, built in code with tips drawn by the tip
// generators, and the lookup of a preset by name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "paint/brush_preset.hpp"
#include "paint/brush_settings.hpp"

namespace qv::paint {

// A preset of the built-in library (builtin set), taking over `brush`.
BrushPreset make_builtin_preset(std::string group, std::string name, BrushSettings brush);

// The 36 built-in presets: "General" (12), "Dry Media" (8), "Wet Media" (6), "Special Effects" (10), in
// that order. Each call draws the tips anew and returns an independent list.
std::vector<BrushPreset> default_brush_library();

// The names of the built-in presets in library order, built once per process.
const std::vector<std::string>& builtin_brush_names();

// Equal by length and bytes with ASCII A-Z folded to a-z; nothing else folded.
bool brush_names_match(std::string_view a, std::string_view b);

// The first preset whose name matches `name` by brush_names_match, or none.
const BrushPreset* find_preset_by_name(std::span<const BrushPreset> presets, std::string_view name);

// Replaces the preset whose name matches by brush_names_match in place, else appends, and moves the
// list's change counter either way so the store is written after the command.
void upsert_brush_preset(BrushPresetState& state, BrushPreset preset);

// Choosing a preset. The preset's settings replace the current ones except where the current brush
// says a section stays: its locked sections, a protected texture's pattern and scale, and always its
// smoothing and its locks.

// When `current` protects an enabled texture and `incoming`'s texture is enabled too, `incoming` takes
// the current pattern and scale and becomes protecting; otherwise it is returned unchanged.
BrushSettings carry_protected_texture(BrushSettings incoming, const BrushSettings& current);
// `incoming` (a copy of the preset's settings) merged over `current`.
BrushSettings apply_brush_preset(BrushSettings incoming, const BrushSettings& current);

}  // namespace qv::paint
