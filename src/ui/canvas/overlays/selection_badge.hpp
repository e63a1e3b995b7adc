// The sign beside the pointer that says what the next selection does to the current one: a plus for
// adding, a minus for subtracting, a cross for intersecting; none for a plain replace.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;

enum class SelectionMode : uint8_t { Add = 0, Subtract = 1, Intersect = 2 };

// The mode of the selection tools under the modifiers: Quick Selection adds (subtracts with Alt), Object
// Selection adds with Shift and subtracts with Alt, the marquees, lassos and Magic Wand follow Shift
// (add, with Alt intersect), Alt (subtract) or the options bar's mode (1 add, 2 subtract, 3 or more
// intersect). Nothing for a replace and for every other tool.
std::optional<SelectionMode> selection_mode_for_tool(const AppState& state, Tool tool, PointerModifiers mods);

// The sign's strokes round (x, y) with arm `arm`: the plus's two, the minus's one, the cross's two
// diagonals of half-length 0.8 × arm.
std::vector<std::array<ScreenPoint, 2>> mode_badge_segments(SelectionMode mode, float x, float y, float arm);

// The badge at the pointer (x, y): 30 points right of and 11 below it unless `at_point`; each stroke
// 3 points wide in black at alpha 200, then 1.2 points in white. Appended to `out`.
void selection_mode_badge(OverlayShapes& out, float x, float y, SelectionMode mode, bool at_point);

}  // namespace qv::ui
