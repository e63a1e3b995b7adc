#include "ui/panels/windows/panel_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/panels/glyphs/glyph_grid.hpp"
#include "ui/panels/measurement/measurement_log.hpp"
#include "ui/panels/modifier_keys/modifier_keys.hpp"
#include "ui/panels/notes/notes_window.hpp"
#include "ui/panels/presets/preset_window.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_NoFocusOnAppearing;

// Draws one window `width` points wide around `body` (which answers true to close it); its id is the
// key alone, so a change of language leaves the window where it was.
template <class Body>
bool floating_window(AppState& state, std::string_view key, float width, float right_offset, float top_offset,
                     Body&& body) {
  const std::array<float, 2> at = floating_window_origin(state.canvas_area, right_offset, top_offset);
  const float pad = ImGui::GetStyle().WindowPadding.x;
  const CanvasRect& area = state.canvas_area;
  ImGui::SetNextWindowPos(ImVec2(at[0], at[1]), ImGuiCond_FirstUseEver);
  // No taller than the room between the bars: a body taller than that scrolls.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width + 2 * pad, 0),
                                      ImVec2(width + 2 * pad, window_room(area.top, area.bottom)));
  // Kept buffers: a steady frame makes no new names.
  static std::string id, mark;
  id.assign("###panel-window-").append(key);
  bool close = false;
  if (ImGui::Begin(id.c_str(), nullptr, kFlags)) {
    const ImVec2 a = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    mark.assign("qv-window.").append(key);
    mark_widget_rect(state, mark, CanvasRect{a.x, a.y, a.x + size.x, a.y + size.y});
    // Once one of its controls has the focus, Tab walks the window's controls.
    const FocusedWalk walk(FocusWalkKeys{state.panel_tab_steps, state.panel_space_press});
    close = body();
    // Placed for a large window, it keeps within a small one.
    keep_window_inside(area.top, area.bottom);
  }
  ImGui::End();
  return close;
}

// A window whose body is another part's and not built yet: its title row and the line saying so.
bool title_and_unavailable(std::string_view title) {
  const bool close = panel_header(i18n::tr(title));
  not_available_yet_line();
  return close;
}

}  // namespace

std::array<float, 2> floating_window_origin(const CanvasRect& area, float right_offset, float top_offset) {
  const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  const float left = finite(area.left), right = finite(area.right), top = finite(area.top);
  return {std::max(left + 8, right - right_offset), top + top_offset};
}

void draw_panel_windows(AppState& state) {
  ExtraPanels& x = state.ui.extra;
  if (x.notes &&
      floating_window(state, "notes", kNotesWindowWidth, 316, 300, [&] { return notes_window(state); }))
    x.notes = false;
  // The log belongs to the engine, shared by every open document.
  if (x.measurement_log && floating_window(state, "measurementLog", kMeasurementLogWidth, 936, 470, [&] {
        return measurement_log_window(state, state.engine.measurement_log);
      }))
    x.measurement_log = false;
  if (x.modifier_keys && floating_window(state, "modifierKeys", kModifierKeysWindowWidth, 586, 80,
                                         [&] { return modifier_keys_window(state); }))
    x.modifier_keys = false;
  // The type windows keep their widths whatever they hold: Glyphs 340 points, Type Styles 290.
  if (x.glyphs &&
      floating_window(state, "glyphs", kGlyphsWindowWidth, 686, 120, [&] { return glyphs_window(state); }))
    x.glyphs = false;
  const ThemePalette& p = theme_palette();
  for (const PresetWindowSpec& w : preset_window_specs()) {
    bool& open = x.*(w.open);
    if (!open) continue;
    static std::string key;
    key.assign("preset-window-").append(w.key);
    if (floating_window(state, key, w.width, w.right_offset, 40, [&] {
          bool close = false;
          preset_window_body(state, w, w.width, i18n::tr(w.title), p.text, close);
          return close;
        }))
      open = false;
  }
  if (x.type_styles && floating_window(state, "typeStyles", kTypeStylesWindowWidth, 346, 160, [&] {
        // The Type Styles panel draws its own title row with its close button.
        if (state.panel_bodies.type_styles) {
          bool close = false;
          state.panel_bodies.type_styles(state, close);
          // A tab chosen in the window is the one the menu rows mark.
          x.type_styles_tab = state.styles_tab == 1 ? 1 : 0;
          return close;
        }
        return title_and_unavailable("Type Styles");
      }))
    x.type_styles = false;
}

}  // namespace qv::ui
