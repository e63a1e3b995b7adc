/*
 * Draws the current gradient as a clickable thumbnail and hosts the preset list in a popup
 * anchored to it. Each frame gradient_picker compares the engine's gradient and colours with a
 * kept copy, resolves the stops if they differ, and hands them to the button, which samples them
 * into a painted ramp. The button's response then places the popup, whose body is drawn by the
 * preset list hook in the application state.
 */
#include "ui/tools/gradient_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/named_rects.hpp"

namespace qv::ui {

namespace {

constexpr float kWidth = 114, kHeight = 20, kSwatch = 96;
constexpr std::string_view kSelectCommand = "gradient.presets.select";

}  // namespace

// Expects stops sorted by location. With stops at 0.2 and 0.6, t = 0.3 gives f = 0.25, a quarter
// of the way to the second colour. A NaN t fails the comparison and takes the first stop.
std::array<float, 4> gradient_thumb_color(std::span<const edit::RenderStop> stops, float t) {
  if (stops.empty()) return {0, 0, 0, 0};
  if (stops.size() == 1 || !(t > stops.front().location)) return stops.front().rgba;
  for (size_t i = 1; i < stops.size(); ++i) {
    // Finds the first stop at or beyond t. Where two stops share a location, t exactly there takes
    // the earlier one's colour and anything above it starts from the later one, which gives a hard
    // edge.
    if (stops[i].location < t) continue;
    const edit::RenderStop &a = stops[i - 1], &b = stops[i];
    const float span = b.location - a.location;
    const float f = span > 0 ? std::clamp((t - a.location) / span, 0.0f, 1.0f) : 1.0f;
    std::array<float, 4> out;
    for (size_t c = 0; c < 4; ++c) out[c] = a.rgba[c] + (b.rgba[c] - a.rgba[c]) * f;
    return out;
  }
  return stops.back().rgba;
}

void paint_gradient_ramp(RectF rect, std::span<const edit::RenderStop> stops) {
  paint_checkerboard(rect, 5);
  // 65 samples divided by 64 include both ends exactly, with sample 32 at t = 0.5. Colours are
  // interpolated straight and premultiplied only afterwards.
  std::array<Rgba8, 65> samples;
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = premultiplied_rgba8(gradient_thumb_color(stops, static_cast<float>(i) / 64));
  paint_ramp_mesh(rect, samples);
}

Response gradient_thumb_button(std::span<const edit::RenderStop> stops) {
  // Read before the button is submitted, because that moves the cursor on.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  Response r;
  r.clicked = ImGui::InvisibleButton("##gradient-thumb", ImVec2(kWidth, kHeight));
  r.rect = {at.x, at.y, at.x + kWidth, at.y + kHeight};
  r.hovered = ImGui::IsItemHovered();
  r.pressed = ImGui::IsItemActive();
  const ThemePalette& p = theme_palette();
  const RectF swatch{at.x, at.y, at.x + kSwatch, at.y + kHeight};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_gradient_ramp(swatch, stops);
  // Drawn one point outside the swatch so the outline does not cover the ramp's edge.
  dl->AddRect(ImVec2(swatch.x0 - 1, swatch.y0 - 1), ImVec2(swatch.x1 + 1, swatch.y1 + 1),
              toolkit_colour(r.hovered ? p.accent : p.border), 0, 0, 1);
  const float cx = r.rect.x1 - 7, cy = (r.rect.y0 + r.rect.y1) / 2;
  paint_combo_chevron(cx, cy, toolkit_colour(p.text));
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The "%s" keeps a percent sign in a translation from being read as a format.
    ImGui::SetTooltip("%s", std::string(i18n::tr("Click to pick a gradient")).c_str());
  }
  return r;
}

void gradient_picker_popup_body(AppState& state) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 300.0f);
  // Picking goes through the preset command; until the catalogue has it the list is shown greyed, with
  // the reason over it, rather than taking clicks that change nothing.
  const bool can_pick = engine::find_command_spec(state.engine, kSelectCommand) != nullptr;
  ImGui::BeginDisabled(!can_pick);
  if (ImGui::BeginChild("gradient-picker-body", ImVec2(width, 340), false)) {
    if (state.panel_bodies.preset_list) state.panel_bodies.preset_list(state, "gradients");
    else not_available_yet_line();
  }
  // ImGui needs EndChild even when BeginChild returned false, so it stays outside the condition.
  ImGui::EndChild();
  ImGui::EndDisabled();
  if (!can_pick) needs_command_tooltip(kSelectCommand);
}

void gradient_picker(AppState& state) {
  const engine::Engine& e = state.engine;
  // Resolved again only when the gradient or a colour changed, so a steady frame allocates nothing.
  struct Resolved {
    doc::GradientPreset preset;
    std::array<float, 4> foreground{}, background{};
    std::vector<edit::RenderStop> stops;
    bool valid = false;
  };
  // Survives between calls on the same thread. The `valid` flag forces the first resolve even if
  // the engine's values happen to equal the defaults.
  thread_local Resolved kept;
  if (!kept.valid || !(kept.preset == e.current_gradient) || kept.foreground != e.foreground_color ||
      kept.background != e.background_color) {
    kept = {e.current_gradient, e.foreground_color, e.background_color,
            edit::realize_gradient(e.current_gradient, e.foreground_color, e.background_color), true};
  }
  // The stops are passed as a view into `kept`, which must not be reassigned until the button is
  // drawn.
  const Response thumb = gradient_thumb_button(kept.stops);
  note_widget_rect("qv-gradient-picker", thumb.rect);
  // end_anchored_popup is called only when the popup was placed; the early return skips both it
  // and the body.
  if (!place_anchored_popup(thumb, "gradient-picker-popup")) return;
  gradient_picker_popup_body(state);
  end_anchored_popup();
}

}  // namespace qv::ui
