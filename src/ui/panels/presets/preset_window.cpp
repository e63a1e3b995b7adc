/*
 * Lays out the contents of the floating preset windows from one table of specifications.
 * `preset_window_body` fixes the width, draws the title row and then picks the panel's body by its
 * key from the functions held in the state. A close click comes back through the `close`
 * reference.
 */
#include "ui/panels/presets/preset_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"

namespace qv::ui {

namespace {

// The offsets leave 30 points between neighbouring windows: Shapes starts 280 to the left of
// Styles and is 250 wide.
constexpr std::array<PresetWindowSpec, 4> kWindows{{
    {"Styles", "styles", 250, 266, &ExtraPanels::styles},
    {"Shapes", "shapes", 250, 546, &ExtraPanels::shapes},
    {"Tool Presets", "toolPresets", 250, 826, &ExtraPanels::tool_presets},
    {"Clone Source", "cloneSource", 270, 1126, &ExtraPanels::clone_source},
}};

// The panel's own body: the preset lists by key, Tool Presets and Clone Source by their entries.
void panel_body(AppState& state, std::string_view key) {
  // An entry that is not set falls through to the placeholder line at the end.
  const PanelBodies& b = state.panel_bodies;
  if (key == "toolPresets") {
    if (b.tool_presets) return b.tool_presets(state);
  } else if (key == "cloneSource") {
    if (b.clone_source) return b.clone_source(state);
  } else if (b.preset_list) {
    return b.preset_list(state, key);
  }
  not_available_yet_line();
}

}  // namespace

std::span<const PresetWindowSpec> preset_window_specs() {
  return kWindows;
}

void preset_window_header(std::string_view title, Rgba8 colour, bool& close) {
  constexpr float kClose = 20, kTitle = 12;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  // The title gives up 26 points to the button and a gap, so a row of 250 leaves it 224.
  const ElidedLabel label = elided_label_galley(title, InterfaceFont::SemiBold, kTitle, colour,
                                                std::max(right - kClose - 6 - start.x, 1.0f));
  paint_elided_label(label, start.x, start.y + (kClose - label.height) * 0.5f);
  RightToLeftRow row{right, start.y, start.y + kClose};
  row.place(kClose, kClose);
  panel_close_button(close);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + kClose + ImGui::GetStyle().ItemSpacing.y));
  // ImGui needs an item after a cursor move for the window's extent to include the new position.
  ImGui::Dummy(ImVec2(0, 0));
}

void preset_window_body(AppState& state, const PresetWindowSpec& window, float width, std::string_view title,
                        Rgba8 colour, bool& close) {
  fixed_content_width(width, [&] {
    preset_window_header(title, colour, close);
    separator_line();
    ImGui::Dummy(ImVec2(0, 4));
    panel_body(state, window.key);
  });
}

}  // namespace qv::ui
