#include "ui/panels/brushes/brush_page_controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr std::array<std::string_view, 4> kStyleNames = {"noise", "canvas", "paper", "dots"};

// Whole numbers, halves away from zero, within lo…hi.
float whole_within(float v, float lo, float hi) { return std::clamp(std::round(v), lo, hi); }

}  // namespace

std::vector<std::pair<uint8_t, std::string_view>> texture_source_choices(bool custom) {
  std::vector<std::pair<uint8_t, std::string_view>> out = {{2, "Paper"}, {1, "Canvas"}, {0, "Noise"}, {3, "Dots"}};
  if (custom) out.emplace_back(kCustomTextureSource, i18n::tr("Custom"));
  return out;
}

std::optional<uint8_t> texture_source_value(const paint::Texture& texture) {
  if (texture.pattern.tile) return kCustomTextureSource;
  for (size_t i = 0; i < kStyleNames.size(); ++i)
    if (texture.pattern.procedural.style == kStyleNames[i]) return static_cast<uint8_t>(i);
  return std::nullopt;
}

void pick_texture_source(paint::Texture& texture, uint8_t value) {
  if (value >= kStyleNames.size()) return;  // "Custom" keeps the pattern it has
  const bool procedural = !texture.pattern.tile;
  paint::ProceduralPattern p;
  p.style = std::string(kStyleNames[value]);
  p.size = procedural ? texture.pattern.procedural.size : 128;
  p.seed = 1;
  texture.pattern.procedural = std::move(p);
  texture.pattern.tile.reset();
}

void texture_source_column(paint::Texture& texture) {
  const std::optional<uint8_t> value = texture_source_value(texture);
  const auto choices = texture_source_choices(value == kCustomTextureSource);
  // A style the table lacks shows "—" and matches no row: 254 stands for it, as no choice has it.
  uint8_t current = value.value_or(254);
  if (choice_combo<uint8_t, std::string_view>("brush-texture-source", current, choices, 110))
    pick_texture_source(texture, current);
  ImGui::Dummy(ImVec2(0, 4));
  (void)translated_checkbox(texture.invert, i18n::tr("Invert"));
}

float stored_brush_size(float entered, float current, float maximum) {
  if (std::isnan(entered)) return current;
  return whole_within(entered, 1, std::max(1.0f, maximum));
}

std::optional<float> sampled_tip_size(const paint::TipShape& tip) {
  if (!tip.sampled) return std::nullopt;
  return static_cast<float>(std::max(tip.sampled->width, tip.sampled->height));
}

void brush_size_row(float& size, float maximum, float field_width, std::string_view field_salt,
                    const std::function<void(RightToLeftRow&)>& after_field) {
  const ThemePalette& p = theme_palette();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x, row = 24;
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row - ImGui::GetTextLineHeight()) / 2));
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::tr("Size")).c_str());
  ImGui::PopStyleColor();
  RightToLeftRow r{right, start.y, start.y + row};
  r.place(field_width, row);
  float shown = size;
  if (numeric_unit_field(shown, ValueRange{1, maximum}, "px", field_width, field_salt).changed)
    size = stored_brush_size(shown, size, maximum);
  if (after_field) after_field(r);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row));
  ImGui::Dummy(ImVec2(0, 0));
}

void brush_size_field(float& size, float maximum, std::optional<float> sampled, std::string_view salt) {
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  brush_size_row(size, maximum, 74, std::string(salt) + "-field", [&](RightToLeftRow& r) {
    if (!sampled) return;
    r.space(ImGui::GetStyle().ItemSpacing.x);
    r.place(22, 22);
    if (icon_toggle_button("undo-2", 22, false, "Restore original size").clicked)
      size = stored_brush_size(*sampled, size, maximum);
  });
  ImGui::PopID();
}

void brush_size_log_slider(float& size, float maximum, std::string_view salt) {
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  const float top = std::log(std::max(maximum, 1.0f));
  float t = std::isfinite(size) && size >= 1 ? std::log(size) : 0.0f;
  const std::string id = "##log-size";
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  if (ImGui::SliderFloat(id.c_str(), &t, 0.0f, top, "", ImGuiSliderFlags_AlwaysClamp))
    size = stored_brush_size(std::exp(t), size, maximum);
  ImGui::PopID();
}

float stored_tip_angle(float entered, float current) {
  if (std::isnan(entered)) return current;
  return whole_within(entered, -180, 180);
}

float stored_tip_roundness(float percent, float current) {
  if (std::isnan(percent)) return current;
  return std::clamp(std::round(percent) / 100.0f, 0.01f, 1.0f);
}

void tip_angle_roundness_column(float& angle, float& roundness) {
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 10));
  const auto row = [](std::string_view caption, float& shown, ValueRange range, std::string_view unit,
                      std::string_view salt) {
    (void)sized_label(72, 24, i18n::tr(caption));
    ImGui::SameLine();
    return numeric_unit_field(shown, range, unit, 70, salt).changed;
  };
  float a = angle;
  if (row("Angle:", a, {-180, 180}, "\u00b0", "brush-tip-angle")) angle = stored_tip_angle(a, angle);
  ImGui::Dummy(ImVec2(0, 6));
  float percent = std::isfinite(roundness) ? std::round(roundness * 100.0f) : 100.0f;
  if (row("Roundness:", percent, {1, 100}, "%", "brush-tip-roundness")) roundness = stored_tip_roundness(percent, roundness);
  ImGui::EndGroup();
}

}  // namespace qv::ui
