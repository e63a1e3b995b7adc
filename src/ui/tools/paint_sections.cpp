// The options bar's sections of the painting tools (Brush, Pencil, Eraser) and of the Gradient and
// Paint Bucket tools.
#include <imgui.h>

#include <array>
#include <cmath>

#include "i18n/i18n.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/smoothing_field.hpp"
#include "ui/tools/gradient_picker.hpp"
#include "ui/tools/options_bar.hpp"

namespace qv::ui {

namespace {

// Draws a 24-point toggle centred on the row: with a frame height of 30 it starts 3 points lower.
// A zero-width item of full frame height is then placed at the icon's right edge and the starting
// height, so the next widget follows on the row's line and not on the shifted one.
Response row_icon(std::string_view icon, bool selected, std::string_view tooltip, std::string_view salt) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - 24) / 2));
  const Response r = icon_toggle_button(icon, 24, selected, tooltip);
  note_widget_rect(salt, r.rect);
  // The icon's right edge has to be read before the Dummy, which becomes ImGui's last item in its
  // place.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x, at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  ImGui::SameLine();
  return r;
}

// The airbrush, smoothing-options and symmetry buttons have nothing to open yet: they show faint, with
// the reason, and take no click.
void unavailable_icon(std::string_view icon, std::string_view tooltip, std::string_view salt) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - 24) / 2));
  const Response r = unavailable_icon_button(icon, 24, tooltip, i18n::tr("not available yet"));
  note_widget_rect(salt, r.rect);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x, at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  ImGui::SameLine();
}

// Reserves at least `width` for the field: started at x 100 with a width of 58, the row goes on at
// 158 if the field ends at 150, and at 170 if it ends there.
void smoothing(paint::BrushSettings& working, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - 24) / 2));
  (void)smoothing_percent_field(working.smoothing, width);
  note_last_item_rect("qv-brush-smoothing");
  const RectF r = last_item_rect();
  ImGui::SetCursorScreenPos(ImVec2(std::max(r.x1, at.x + width), at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  ImGui::SameLine();
}

// Works on a number copied from the brush's mode, so a mode the table lacks stays untouched until
// something is picked. `salt` is the combo's own, while `noted` is the name its place is reported
// under.
bool mode_combo(std::string_view salt, paint::BrushSettings& working, std::string_view noted) {
  int64_t mode = static_cast<int64_t>(working.mode);
  const bool picked = choice_combo_value(salt, mode, blend_mode_choices(), 96);
  note_last_item_rect(noted);
  ImGui::SameLine();
  // Only the table's numbers come back from a pick, never Pass Through.
  if (picked && mode >= 1 && mode <= 27) working.mode = static_cast<color::BlendMode>(mode);
  return picked;
}

bool bar_checkbox(bool& value, std::string_view label, std::string_view salt) {
  const Response r = translated_checkbox(value, i18n::tr(label));
  note_widget_rect(salt, r.rect);
  ImGui::SameLine();
  return r.changed;
}

}  // namespace

// The picker's action is held until the row is complete, so a choice there does not cut the row
// short for a frame. Edits go into `working`, except Auto Erase, which is kept in the tool
// options. Every tool but the Pencil takes the longer second row.
std::optional<BrushPickerAction> brush_tool_options(AppState& state, uint8_t tool, paint::BrushSettings& working,
                                                     const OptionsBarColours& colours) {
  const std::optional<BrushPickerAction> action = brush_preset_picker(state);
  brush_settings_toggle_button(state);
  bar_divider();
  if (static_cast<Tool>(tool) == Tool::Pencil) {
    const bool pro = colours.flat_lists;
    if (!pro) {
      option_label("Size", colours);
      number_field(working.size, 1, 5000, "px", 76, "qv-pencil-size");
      bar_divider();
    }
    option_label("Mode", colours);
    mode_combo("pencil-mode", working, "qv-brush-mode");
    option_label("Opacity", colours);
    percent_field(working.opacity, 0, 100, pro ? 62 : 66, "qv-brush-opacity");
    option_label("Smoothing", colours);
    smoothing(working, pro ? 58 : 66);
    bar_divider();
    bar_checkbox(state.ui.tool_options.pencil_auto_erase, "Auto Erase", "qv-pencil-auto-erase");
    return action;
  }
  option_label("Mode", colours);
  mode_combo("brush-mode", working, "qv-brush-mode");
  option_label("Opacity", colours);
  percent_field(working.opacity, 0, 100, 62, "qv-brush-opacity");
  // The button is drawn with the value from before the click, so the flipped state shows from the
  // next frame.
  if (row_icon("circle-dot", working.pressure_opacity, "Always use pressure for opacity", "qv-brush-pressure-opacity")
          .clicked)
    working.pressure_opacity = !working.pressure_opacity;
  option_label("Flow", colours);
  // Flow cannot be set below 1 % here, while opacity may reach 0; entering 25 stores 0.25.
  percent_field(working.flow, 1, 100, 62, "qv-brush-flow");
  unavailable_icon("sparkles", "Enable airbrush-style build-up effects", "qv-brush-airbrush");
  option_label("Smoothing", colours);
  smoothing(working, 58);
  unavailable_icon("settings", "Set additional smoothing options", "qv-brush-smoothing-options");
  bar_divider();
  if (row_icon("circle-dot", working.pressure_size, "Always use pressure for size", "qv-brush-pressure-size").clicked)
    working.pressure_size = !working.pressure_size;
  unavailable_icon("arrow-left-right", "Set painting symmetry options", "qv-brush-symmetry");
  return action;
}

// Each widget edits the options in place, and the last call compares the result with the copy
// taken at the top to find what a gradient fill layer must be told.
void gradient_tool_options(AppState& state, const OptionsBarColours& colours) {
  ToolOptions& o = state.ui.tool_options;
  static constexpr std::array<std::pair<bool, std::string_view>, 2> kModes{
      {{false, "Gradient"}, {true, "Classic gradient"}}};
  // The state before this frame's edits, for the fill layer's update: only the fields it compares are
  // copied, into a record kept between frames so the copy reuses its storage.
  thread_local ToolOptions before;
  // The copy must precede the first widget, or an edit would already be in it and go unnoticed.
  // The record's other fields are never filled, so a new comparison in `gradient_fill_sync` needs
  // its field copied here too.
  before.gradient_style = o.gradient_style;
  before.gradient_reverse = o.gradient_reverse;
  before.gradient_dither = o.gradient_dither;
  before.gradient_classic = o.gradient_classic;
  (void)choice_combo("gradient-mode", o.gradient_classic, std::span<const std::pair<bool, std::string_view>>(kModes), 118);
  note_last_item_rect("qv-gradient-mode");
  ImGui::SameLine();
  gradient_picker(state);
  ImGui::SameLine();
  bar_divider();

  struct Style {
    std::string_view text, icon, tooltip, salt;
  };
  // `text` is both the stored value and the test for the selected button; a stored style outside
  // these five selects none of them.
  static constexpr std::array<Style, 5> kStyles{{
      {"linear", "blend", "Linear Gradient", "qv-gradient-style.linear"},
      {"radial", "circle", "Radial Gradient", "qv-gradient-style.radial"},
      {"angle", "rotate-cw", "Angle Gradient", "qv-gradient-style.angle"},
      {"reflected", "arrow-left-right", "Reflected Gradient", "qv-gradient-style.reflected"},
      {"diamond", "diamond", "Diamond Gradient", "qv-gradient-style.diamond"},
  }};
  // `row_icon` ends in SameLine, which takes its gap from this spacing; popping it before the
  // divider gives the rest of the row its normal gap.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  for (const Style& s : kStyles)
    if (row_icon(s.icon, o.gradient_style == s.text, s.tooltip, s.salt).clicked) o.gradient_style = s.text;
  ImGui::PopStyleVar();
  bar_divider();
  option_label("Opacity", colours);
  // Stored as the number 1 to 100 itself, not as a fraction like the brush's opacity. The Paint
  // Bucket edits the same field, so both tools share one value.
  number_field(o.fill_opacity, 1, 100, "%", 62, "qv-fill-opacity");
  bar_checkbox(o.gradient_reverse, "Reverse", "qv-gradient-reverse");
  bar_checkbox(o.gradient_dither, "Dither", "qv-gradient-dither");
  // The classic switch itself is compared with its state after the pick: a frame that turns it on
  // carries nothing over.
  gradient_fill_sync(state, before);
}

void bucket_tool_options(AppState& state, const OptionsBarColours& colours) {
  ToolOptions& o = state.ui.tool_options;
  static constexpr std::array<ValueChoice, 2> kSources{{{0, "Foreground"}, {1, "Pattern"}}};
  option_label("Fill", colours);
  // The combo works on numbers, so the flag travels as 0 or 1 and is written back only on a pick.
  int64_t source = o.bucket_fill_pattern ? 1 : 0;
  if (choice_combo_value("bucket-src", source, kSources, 100)) o.bucket_fill_pattern = source == 1;
  note_last_item_rect("qv-bucket-source");
  ImGui::SameLine();
  option_label("Opacity", colours);
  number_field(o.fill_opacity, 1, 100, "%", 62, "qv-fill-opacity");
  option_label("Tolerance", colours);
  number_field(o.tolerance, 0, 255, "", 58, "qv-tolerance");
  bar_checkbox(o.anti_alias, "Anti-alias", "qv-antialias");
  bar_checkbox(o.contiguous, "Contiguous", "qv-contiguous");
  bar_checkbox(o.sample_all_layers, "All Layers", "qv-sample-all-layers");
}

}  // namespace qv::ui
