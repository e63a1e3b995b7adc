// The pages of the Brush Settings window, one a section: each draws its rows over the frame's copy of
// the brush, which the window applies once the frame is drawn. Every control shows the brush's own
// value; a value out of its row's range (an imported preset's) shows as it is and is brought into the
// range only when the user changes that row.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/panels/brushes/brush_page_controls.hpp"
#include "ui/panels/brushes/brush_page_rows.hpp"
#include "ui/panels/brushes/brush_settings_window.hpp"

namespace qv::ui {

namespace {

// The framed tip grid of the two tip pages, and the chosen preset's tip taken into the brush.
void tip_grid_frame(AppState& state, paint::BrushSettings& edited, bool dual) {
  // `tip` refers into `edited`, so the preset is taken only after the grid has drawn: this frame's
  // marks go by the old tip, while the rows below the frame already read the new one.
  const ThemePalette& p = theme_palette();
  const auto& presets = state.engine.brush_presets.presets;
  const paint::TipShape& tip = dual ? edited.dual_brush.tip : edited.tip;
  const float size = dual ? edited.dual_brush.size : edited.size;
  const float hardness = dual ? edited.dual_brush.hardness : edited.hardness;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The frame's height is known only once the grid is laid out, yet the frame must lie beneath it.
  // What the grid puts on this draw list goes to channel 1, the fill and border follow on channel
  // 0, and the merge puts channel 0 first.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(a.x + 3, a.y + 3));
  ImGui::BeginGroup();
  // brush_tip_grid takes its width from the current item width; 3 points stay free on each side.
  ImGui::PushItemWidth(w - 6);
  const std::optional<size_t> chosen =
      brush_tip_grid(state, dual ? "brush-dual-grid" : "brush-tip-grid", presets, tip, size, hardness);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // The last item here is the whole group, so its bottom plus 3 closes the frame. This must be
  // read before another item is submitted.
  const ImVec2 b(a.x + w, ImGui::GetItemRectMax().y + 3);
  dl->ChannelsSetCurrent(0);
  const float radius = static_cast<float>(corner_radius_byte(p.corner_radius));
  dl->AddRectFilled(a, b, toolkit_colour(p.control_fill), radius);
  dl->AddRect(a, b, toolkit_colour(p.control_border), radius, 0, 1);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(a.x, b.y));
  ImGui::Dummy(ImVec2(0, 6));
  // A click beyond the list (it changed under the grid) picks nothing.
  if (chosen && *chosen < presets.size()) take_preset_tip(edited, presets[*chosen].brush, dual);
}

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

void note(std::string_view text) { note_label(theme_palette().text_faint, text); }

void tip_shape_page(AppState& state, paint::BrushSettings& b) {
  tip_grid_frame(state, b, false);
  log_size_row(b.size, kMainTipMaxSize, sampled_tip_size(b.tip), "brush-tip-size");
  tip_flip_row(b.flip_x, b.flip_y);
  space(4);
  angle_roundness_editor(b.angle, b.roundness);
  space(6);
  // A sampled tip carries its own edge: hardness only shapes the round one.
  ImGui::BeginDisabled(b.tip.sampled != nullptr);
  (void)percent_slider_row("Hardness", b.hardness, 0, 100, 0, 1);
  ImGui::EndDisabled();
  (void)brush_checkbox("Spacing", b.spacing_enabled, "Off: the speed of the pointer sets the spacing");
  space(2);
  // With the switch off the stored spacing is kept and still shown, greyed. A shown 1…1000 % is
  // stored as 0.01…10, so 25 % becomes 0.25.
  ImGui::BeginDisabled(!b.spacing_enabled);
  (void)percent_slider_row("Spacing", b.spacing, 1, 1000, 0.01f, 10);
  ImGui::EndDisabled();
}

void shape_dynamics_page(paint::BrushSettings& b) {
  // The size rows are those of jitter_block laid out one by one, because Tilt Scale has to come
  // before the closing space. A control name the table lacks gives no value, which differs from
  // PenTilt, so the tilt scale is greyed for it too.
  paint::ShapeDynamics& d = b.shape_dynamics;
  (void)percent_slider_row("Size Jitter", d.size.jitter, 0, 100, 0, 1);
  dynamics_control_row("brush-size-ctl", d.size, false);
  (void)percent_slider_row("Minimum Diameter", d.size.minimum, 0, 100, 0, 1);
  // The tilt scale applies only while the pen's tilt drives the size.
  ImGui::BeginDisabled(dynamic_control_value(d.size.control) != DynamicControl::PenTilt);
  (void)percent_slider_row("Tilt Scale", d.tilt_scale, 0, 200, 0, 2);
  ImGui::EndDisabled();
  space(6);
  // The angle is the one jitter on this page that passes true for directions, so its box lists all
  // eight controls; with false the list ends at Rotation unless a direction is already stored.
  jitter_block("brush-angle-ctl", "Angle Jitter", d.angle, std::nullopt, true);
  jitter_block("brush-round-ctl", "Roundness Jitter", d.roundness, "Minimum Roundness", false);
  flip_jitter_row(d.flip_x_jitter, d.flip_y_jitter);
  space(2);
  (void)brush_checkbox("Brush Projection", d.brush_projection, "Apply the pen's tilt and rotation to the tip shape");
}

void scattering_page(paint::BrushSettings& b) {
  paint::Scattering& s = b.scattering;
  (void)percent_slider_row("Scatter", s.scatter.jitter, 0, 1000, 0, 10);
  (void)brush_checkbox("Both Axes", s.both_axes);
  space(2);
  dynamics_control_row("brush-scatter-ctl", s.scatter, false);
  space(6);
  (void)int_slider_row("Count", s.count, ValueRange{1, 16}, "");
  jitter_block("brush-count-ctl", "Count Jitter", s.count_jitter, std::nullopt, false);
}

void texture_page(AppState& state, paint::BrushSettings& b) {
  paint::Texture& t = b.texture;
  texture_pattern_row(state, t);
  space(6);
  // A pattern without a tile is drawn from its procedural size; one with a tile gets no such row.
  // Testing after the pattern row lets a change made there count in the same frame.
  if (!t.pattern.tile) (void)int_slider_row("Pattern Size", t.pattern.procedural.size, ValueRange{16, 1024}, "px");
  (void)percent_slider_row("Scale", t.scale, 0, 1000, 0, 10);
  // Stored brightness times 150, rounded: 0.5 shows as 75, and a value that isn't finite shows as
  // 0. The slider works on this copy and the division back runs only when the row changed, so a
  // stored 0.503, shown as 75, isn't rounded just by being drawn.
  float brightness = std::isfinite(t.brightness) ? std::round(t.brightness * 150) : 0;
  if (int_slider_row("Brightness", brightness, ValueRange{-150, 150}, "")) t.brightness = brightness / 150;
  // The scale differs on either side of zero: −0.5 shows as −25, 0.5 as 50.
  float contrast = contrast_shown(t.contrast);
  if (int_slider_row("Contrast", contrast, ValueRange{-50, 100}, "")) t.contrast = contrast_stored(contrast);
  (void)brush_checkbox("Texture Each Tip", t.each_tip);
  space(4);
  texture_mode_row(t.mode);
  space(4);
  (void)percent_slider_row("Depth", t.depth, 0, 100, 0, 1);
  // The depth varies from tip to tip only when each tip is textured on its own.
  ImGui::BeginDisabled(!t.each_tip);
  (void)percent_slider_row("Minimum Depth", t.depth_jitter.minimum, 0, 100, 0, 1);
  (void)percent_slider_row("Depth Jitter", t.depth_jitter.jitter, 0, 100, 0, 1);
  dynamics_control_row("brush-depth-ctl", t.depth_jitter, false);
  ImGui::EndDisabled();
}

void dual_brush_page(AppState& state, paint::BrushSettings& b) {
  // `d` refers into `b`, so a tip taken by the grid reaches the size and spacing rows below at
  // once. The dual tip's hardness, roundness and angle have no rows here; picking a preset sets
  // them.
  paint::DualBrush& d = b.dual_brush;
  dual_brush_mode_row(d.mode, d.flip);
  space(4);
  tip_grid_frame(state, b, true);
  log_size_row(d.size, kDualTipMaxSize, sampled_tip_size(d.tip), "brush-dual-size");
  (void)percent_slider_row("Spacing", d.spacing, 1, 1000, 0.01f, 10);
  (void)percent_slider_row("Scatter", d.scatter, 0, 1000, 0, 10);
  (void)brush_checkbox("Both Axes", d.both_axes);
  space(4);
  (void)int_slider_row("Count", d.count, ValueRange{1, 16}, "");
}

void color_dynamics_page(paint::BrushSettings& b) {
  paint::ColorDynamics& c = b.color_dynamics;
  // Built on the first call and kept, so the span handed to the slider points at colours that
  // outlive the frame.
  static const std::vector<Rgba8> kHueRamp = hue_ramp_colors();
  (void)brush_checkbox("Apply Per Tip", c.per_tip);
  space(6);
  jitter_block("brush-fgbg-ctl", "Foreground/Background Jitter", c.fg_bg, std::nullopt, false);
  (void)percent_slider_row("Hue Jitter", c.hue_jitter, 0, 100, 0, 1, kHueRamp);
  (void)percent_slider_row("Saturation Jitter", c.saturation_jitter, 0, 100, 0, 1);
  (void)percent_slider_row("Brightness Jitter", c.brightness_jitter, 0, 100, 0, 1);
  (void)percent_slider_row("Purity", c.purity, -100, 100, -1, 1);
}

void transfer_page(paint::BrushSettings& b) {
  paint::Transfer& t = b.transfer;
  // The four blocks share the label "Minimum". Control clients can still tell the rows apart
  // because jitter_block notes each with the block's own label in front, and each control box has
  // its own salt.
  jitter_block("brush-opacity-ctl", "Opacity Jitter", t.opacity, "Minimum", false);
  jitter_block("brush-flow-ctl", "Flow Jitter", t.flow, "Minimum", false);
  jitter_block("brush-wet-ctl", "Wetness Jitter", t.wetness, "Minimum", false);
  jitter_block("brush-mix-ctl", "Mix Jitter", t.mix, "Minimum", false);
  space(4);
  separator_line();
  space(4);
  sized_text(InterfaceFont::SemiBold, 11.5f, theme_palette().text, i18n::tr("Mixer Brush"));
  space(2);
  // These values lie in b.mixer, outside b.transfer, but share the page: section_page greys them
  // with the rest while the Transfer switch is off.
  paint::MixerSettings& m = b.mixer;
  (void)percent_slider_row("Wet", m.wet, 0, 100, 0, 1);
  (void)percent_slider_row("Load", m.load, 0, 100, 0, 1);
  (void)percent_slider_row("Mix", m.mix, 0, 100, 0, 1);
  (void)percent_slider_row("Flow", m.flow, 0, 100, 0, 1);
  (void)brush_checkbox("Sample All Layers", m.sample_all_layers);
}

void pose_page(paint::BrushSettings& b) {
  paint::Pose& p = b.pose;
  // Both tilts go through the same conversion: the brush stores degrees, the slider works on a
  // percentage, and ±90° is ±100 %. The pointer is written through only when the row changed.
  for (auto [label, degrees] : {std::pair{"Tilt X", &p.tilt_x}, std::pair{"Tilt Y", &p.tilt_y}}) {
    float shown = tilt_shown(*degrees);
    if (int_slider_row(label, shown, ValueRange{-100, 100}, "%")) *degrees = tilt_stored(shown);
  }
  (void)brush_checkbox("Override Tilt", p.override_tilt);
  space(8);
  (void)int_slider_row("Rotation", p.rotation, ValueRange{0, 360}, "\u00b0");
  (void)brush_checkbox("Override Rotation", p.override_rotation);
  space(8);
  (void)percent_slider_row("Pressure", p.pressure, 0, 100, 0, 1);
  (void)brush_checkbox("Override Pressure", p.override_pressure);
}

void smoothing_page(paint::BrushSettings& b) {
  // brush_section_switch gives nothing for this section, so section_page never greys these rows.
  paint::Smoothing& s = b.smoothing;
  (void)percent_slider_row("Smoothing", s.amount, 0, 100, 0, 1);
  (void)brush_checkbox("Pulled String Mode", s.pulled_string);
  (void)brush_checkbox("Stroke Catch-up", s.catch_up);
  (void)brush_checkbox("Catch-up on Stroke End", s.catch_up_on_end);
  (void)brush_checkbox("Adjust for Zoom", s.adjust_for_zoom);
}

}  // namespace

// The cases follow the order of kHeadings in the window's source, as do brush_section_switch and
// brush_section_lock; a section moved in one must move in all. section_page passes a clamped
// index, so from there the default stands for 12.
void brush_settings_page(AppState& state, paint::BrushSettings& b, uint8_t section) {
  switch (section) {
    case 0: return tip_shape_page(state, b);
    case 1: return shape_dynamics_page(b);
    case 2: return scattering_page(b);
    case 3: return texture_page(state, b);
    case 4: return dual_brush_page(state, b);
    case 5: return color_dynamics_page(b);
    case 6: return transfer_page(b);
    case 7: return pose_page(b);
    case 8:
      return note(i18n::tr(
          "Adds extra randomness to the soft edges of the brush tip. No options: turn it on in the list."));
    case 9:
      return note(i18n::tr(
          "Builds up paint along the edges of the stroke for a watercolour look. No options: turn it on in the list."));
    // This flag has a rate beside it, 1…200 a second, which section_page greys together with the
    // note while Build-up is off.
    case 10:
      note(i18n::tr("Airbrush: keeps depositing paint while the pointer rests."));
      space(6);
      (void)int_slider_row("Rate", b.build_up_rate, ValueRange{1, 200}, "/s");
      return;
    case 11: return smoothing_page(b);
    default:
      return note(
          i18n::tr("Keeps the current pattern and scale when you switch to another textured brush preset."));
  }
}

}  // namespace qv::ui
