/*
 * Draws the option rows of a gradient fill layer and turns what the user changes into small JSON
 * objects with one option key each. The row functions leave the layer alone: they take its stored
 * values, draw them and append to a shared GradientFillChanges list. gradient_fill_properties owns
 * that list for one frame, lets the rows draw first, and only then adds the layer id to each entry
 * and runs it. The stop ramp stands apart: gradient_editor gets the application state and adds
 * nothing to the list.
 */
#include "ui/panels/properties/gradient_fill_props.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "edit/gradients/gradient_fill_edit.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/properties/gradient_editor.hpp"
#include "ui/panels/properties/layer_props_ui.hpp"
#include "ui/panels/properties/properties_rows.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/named_rects.hpp"

namespace qv::ui {

namespace {

constexpr float kLabelWidth = 38, kLabelHeight = 22;

// Null unless the content is a fill and that fill holds a gradient. The pointer points into
// `layer`, so it must not outlive the layer's content.
const vector::Fill::Gradient* gradient_of(const doc::Layer& layer) {
  const auto* fill = std::get_if<vector::Fill>(&layer.content);
  return fill ? std::get_if<vector::Fill::Gradient>(&fill->value) : nullptr;
}

// The digits of `v` without a terminating null; the view is good only while `buffer` lives. The
// largest uint64_t has 20 digits, so 24 characters hold any value and the conversion's error code
// needs no check.
std::string_view decimal(char (&buffer)[24], uint64_t v) {
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return {buffer, static_cast<size_t>(end - buffer)};
}

}  // namespace

void gradient_option_label(std::string_view english) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The Dummy alone takes part in the layout. The text is painted over it through the draw list,
  // so a long translation runs past the cell instead of pushing the field along.
  ImGui::Dummy(ImVec2(kLabelWidth, kLabelHeight));
  const std::string_view text = i18n::tr(english);
  constexpr float kSize = 12;
  ImFont* font = ImGui::GetFont();
  const float y = at.y + (kLabelHeight - kSize) / 2;
  ImGui::GetWindowDrawList()->AddText(font, kSize, ImVec2(at.x, y), toolkit_colour(theme_palette().text_secondary),
                                      text.data(), text.data() + text.size());
}

GradientFieldEdit gradient_fill_field(std::string_view key, float value, ValueRange range, std::string_view unit,
                                      float width) {
  thread_local std::string id;
  // The "qv-" prefix also names the field to the control port's clients.
  (void)join_id(id, {"qv-gradient-fill-field.", key});
  // The numeric id is 0 because the angle and scale row has already joined the layer id into
  // `key`. A caller that leaves it out would share one edit in progress between layers.
  const FieldCommit c = deferred_unit_field(id, 0, value, range, unit, width, 0.001);
  return {c.commit, c.value};
}

// For example, 292 points give two fields of 100, while 150 would give 29 and is raised to 36.
float gradient_fill_field_width(float available) { return std::max((available - 84 - 8) / 2, 36.0f); }

void gradient_fill_style_row(vector::GradientStyle style, GradientFillChanges& changes) {
  using vector::GradientStyle;
  static constexpr std::array<std::pair<GradientStyle, std::string_view>, 5> kStyles{{
      {GradientStyle::Linear, "Linear"},
      {GradientStyle::Radial, "Radial"},
      {GradientStyle::Angle, "Angle"},
      {GradientStyle::Reflected, "Reflected"},
      {GradientStyle::Diamond, "Diamond"},
  }};
  gradient_option_label("Style");
  ImGui::SameLine();
  // The combo works on a copy, so the stored style stays as it is until the command has run.
  GradientStyle picked = style;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
  if (choice_combo("gradient-fill-style", picked, std::span<const std::pair<GradientStyle, std::string_view>>(kStyles), width))
    changes.push_back({{"style", std::string(edit::gradient_style_name(picked))}});
  note_last_item_rect("qv-gradient-fill-style");
}

void gradient_fill_angle_scale_row(uint64_t layer, float angle, float scale, float field_width,
                                   GradientFillChanges& changes) {
  char digits[24];
  const std::string_view id = decimal(digits, layer);
  thread_local std::string key;
  gradient_option_label("Angle");
  ImGui::SameLine();
  if (const auto e = gradient_fill_field(join_id(key, {"angle", id}), angle, ValueRange{-180, 180}, "\u00b0", field_width);
      e.changed)
    changes.push_back({{"angle", e.value}});
  ImGui::SameLine();
  gradient_option_label("Scale");
  ImGui::SameLine();
  // The field and the command both work in percent, while the layer stores a fraction: a stored
  // 0.5 shows as 50, and an edit to 75 sends 75, not 0.75.
  if (const auto e = gradient_fill_field(join_id(key, {"scale", id}), scale * 100, ValueRange{10, 150}, "%", field_width);
      e.changed)
    changes.push_back({{"scale", e.value}});
}

void gradient_fill_flags_row(bool reverse, bool dither, bool align, GradientFillChanges& changes) {
  // `key` is the command's parameter name, `label` the English text to translate, `salt` the name
  // under which the checkbox's rectangle is noted.
  struct Flag {
    bool value;
    std::string_view label, key, salt;
  };
  const std::array<Flag, 3> flags{{{reverse, "Reverse", "reverse", "qv-gradient-fill-reverse"},
                                   {dither, "Dither", "dither", "qv-gradient-fill-dither"},
                                   {align, "Align with layer", "align", "qv-gradient-fill-align"}}};
  for (size_t i = 0; i < flags.size(); ++i) {
    if (i) ImGui::SameLine();
    // The checkbox flips this copy; comparing it with the stored flag afterwards is what detects a
    // click.
    bool v = flags[i].value;
    const Response r = translated_checkbox(v, i18n::tr(flags[i].label));
    note_widget_rect(flags[i].salt, r.rect);
    if (v != flags[i].value) changes.push_back({{std::string(flags[i].key), v}});
  }
}

void gradient_fill_properties(AppState& state, const doc::Layer& layer) {
  const vector::Fill::Gradient* g = gradient_of(layer);
  if (!g) return;
  if (props_section("gradient-fill", i18n::tr("Gradient"))) {
    gradient_editor(state, layer);
    ImGui::Dummy(ImVec2(0, 4));
  }
  GradientFillChanges changes;
  if (props_section("gradient-fill-options", i18n::tr("Gradient Options"))) {
    gradient_fill_style_row(g->style, changes);
    ImGui::Dummy(ImVec2(0, 4));
    gradient_fill_angle_scale_row(layer.id, g->angle, g->scale,
                                  gradient_fill_field_width(ImGui::GetContentRegionAvail().x), changes);
    ImGui::Dummy(ImVec2(0, 4));
    gradient_fill_flags_row(g->reverse, g->dither, g->align, changes);
    ImGui::Dummy(ImVec2(0, 4));
    const ThemePalette& p = theme_palette();
    const Response reset =
        sized_button(i18n::tr("Reset Alignment"), ImGui::GetContentRegionAvail().x, p.control_fill, p.text, false);
    note_widget_rect("qv-gradient-fill-reset-alignment", reset.rect);
    // The translation is a string view, which need not end in a null, so it is copied into a
    // string for the "%s".
    if (reset.hovered) ImGui::SetTooltip("%s", std::string(i18n::tr("Centre the gradient (offset 0, 0)")).c_str());
    if (reset.clicked) changes.push_back({{"offset", nlohmann::json::array({0, 0})}});
    ImGui::Dummy(ImVec2(0, 4));
  }
  // Each change is a command of its own, so each is one undo step; a refusal leaves the layer as it
  // was and the rows show its stored values again next frame.
  for (nlohmann::json& change : changes) {
    // An angle set to 45 on layer 7 thus goes out with "angle" 45 and "layer" 7.
    change["layer"] = layer.id;
    (void)run_ui_command(state, "gradient.fill.set", std::move(change));
  }
}

}  // namespace qv::ui
