// The built-in entries of the preset libraries that a new engine starts with and that the reset
// commands bring back, each list built afresh on every call; and the tool key rule tool presets are
// matched by.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "presets/library_records.hpp"

namespace qv::presets {

// "Soft Round 100 px", "Hard Round 12 px", "Soft Eraser 60 px", "Radial Gradient", "Clone Soft 40 px".
std::vector<ToolPreset> builtin_tool_presets();

// {"brush": {"size": s, "hardness": h}}, both widened from 32-bit floats.
nlohmann::json brush_size_hardness_options(float size, float hardness);

// ASCII letters lowered, spaces, "_" and "-" removed, then every trailing "tool" removed: "Clone Stamp
// Tool", "clone_stamp" and "cloneStamp" all give "clonestamp".
std::string canonical_tool_key(std::string_view tool);

// The seven procedural patterns, RGB 8-bit without alpha, in library order: Checkerboard, Diagonal
// Lines, Dots, Grid, Bricks, Weave, Paper Noise. Their ids follow their content, so every run has the
// same ones.
std::vector<doc::Pattern> builtin_patterns();
// "Geometric" (Checkerboard, Diagonal Lines, Dots, Grid) and "Textures" (Bricks, Weave, Paper Noise),
// by the ids of `patterns` that carry those names.
std::vector<PatternGroup> builtin_pattern_groups(std::span<const doc::Pattern> patterns);

// Whether the tool paints with a brush (its canonical key is one of the fifteen painting tools).
bool is_painting_tool(std::string_view tool);

}  // namespace qv::presets
