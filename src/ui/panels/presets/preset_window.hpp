// The floating windows of four preset panels (Styles, Shapes, Tool Presets, Clone Source): a title row
// with the close button, a separator, and the panel's own body, which comes through the state's table
// of panel bodies (a body not built yet shows a line saying so).
#pragma once

#include <span>
#include <string_view>

#include "ui/state/menu_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// One window: its English title, the panel key its id is made from ("preset-window-{key}"), its width
// and where it first goes: (max(left + 8, right − right_offset), top + 40) of the workspace area.
struct PresetWindowSpec {
  std::string_view title;
  std::string_view key;
  float width = 250;
  float right_offset = 0;
  bool ExtraPanels::*open = nullptr;
};
std::span<const PresetWindowSpec> preset_window_specs();

// The title as strong 12-point text in `colour`, and at the row's right end the close button.
void preset_window_header(std::string_view title, Rgba8 colour, bool& close);
// The window's contents, `width` points wide: the header, a separator, 4 points, the panel's body.
void preset_window_body(AppState& state, const PresetWindowSpec& window, float width, std::string_view title,
                        Rgba8 colour, bool& close);

}  // namespace qv::ui
