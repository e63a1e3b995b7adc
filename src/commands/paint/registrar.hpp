// The paint family's catalogue entries: its row of the core table ("paint.stroke") and the eraser group.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> paint_core_rows();

// "paint.pencil", "paint.mixerBrush", "paint.colorReplacement": the paint family's part of the brush
// group, placed first in that group.
std::vector<engine::CommandSpec> brush_stroke_command_specs();

// The erasers that are not brush strokes: "paint.magicEraser", "paint.backgroundEraser".
std::vector<engine::CommandSpec> eraser_command_specs();

// "brush.presets.importAbr", "gradient.presets.importGrd".
std::vector<engine::CommandSpec> preset_import_command_specs();

// "edit.fillForeground", "edit.fillBackground" and their preserve-transparency forms.
std::vector<engine::CommandSpec> fill_color_command_specs();

}  // namespace qv::commands
