// The Hand and the Zoom of the windows that cover the application with a picture of their own (Liquify,
// Adaptive Wide Angle): their buttons and keys, and the zoom step of a click. Each window keeps its
// view and applies the pan and the step to it.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::ui {

enum class ViewTool : uint8_t { None, Hand, Zoom };

// "hand" and "zoom" for the two, "" for None.
std::string_view view_tool_name(ViewTool tool);

// The Hand (H) and the Zoom (Z) as two `size`-point toggles, one under the other, noted as
// `{note_prefix}hand` and `{note_prefix}zoom`; a click selects that tool. True when one was clicked.
bool view_tool_buttons(ViewTool& tool, float size, std::string_view note_prefix);

// The zoom after a click of the Zoom tool: twice the zoom, or half of it with `out` (Alt), kept within
// lo..hi. A zoom that is not a positive number becomes lo.
double view_tool_zoom(double zoom, bool out, double lo, double hi);

}  // namespace qv::ui
