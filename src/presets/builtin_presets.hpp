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
nlohmann::json tool_preset_brush_json(float size, float hardness);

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

// The 34 built-in custom shapes in their five groups: "Symbols" (10), "Arrows" (7), "Speech Bubbles" (4),
// "Nature" (7) and "Animals" (6), each written in the 100 × 100 shape box; stars, the shout bubble, the
// sun and the flower are computed, the rest stored as path texts.
std::vector<ShapeGroup> builtin_custom_shapes();

// The shape's coverage as size × size values in 0..1, rows from the top: the path fitted with its aspect
// kept inside a margin of 8 % (at least one pixel). The size is held to 4..512.
std::vector<float> custom_shape_thumbnail(const vector::Path& path, uint32_t size);

// Whether the tool paints with a brush (its canonical key is one of the fifteen painting tools).
bool is_painting_tool(std::string_view tool);

}  // namespace qv::presets
