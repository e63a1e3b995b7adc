#include "ui/tools/shape_appearance.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "engine/params.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/custom_shape_drag.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui {

namespace {

constexpr float kWidthField = 58;
constexpr ValueRange kWidthRange{0, 288};

uint8_t channel_byte(float c) {
  if (!std::isfinite(c)) c = 0;
  return static_cast<uint8_t>(std::clamp(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f), 0L, 255L));
}

// The caption label: 12 points, centred on the row's frame height.
void caption_label(Rgba8 colour, std::string_view text) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = interface_font(InterfaceFont::Proportional)->CalcTextSizeA(12, 1e9f, 0, text.data(), text.data() + text.size()).y;
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - h) / 2));
  sized_text(InterfaceFont::Proportional, 12, colour, text);
}

// A colour-edit button over a colour text; true when a colour was picked (the text is then rewritten).
bool swatch(const char* id, std::string& text, std::array<uint8_t, 3> fallback, std::string_view tooltip) {
  const std::array<uint8_t, 3> shown = swatch_rgb(text, fallback);
  float rgb[3] = {shown[0] / 255.0f, shown[1] / 255.0f, shown[2] / 255.0f};
  const bool picked = ImGui::ColorEdit3(id, rgb,
                                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                            ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoAlpha);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::tr(tooltip)).c_str());
  if (picked) text = hex_rgb_text({rgb[0], rgb[1], rgb[2]});
  return picked;
}

}  // namespace

std::array<uint8_t, 3> swatch_rgb(std::string_view text, std::array<uint8_t, 3> fallback) {
  const std::optional<engine::Rgb> c = engine::parse_hex_rgb(text);
  if (!c) return fallback;
  return {channel_byte((*c)[0]), channel_byte((*c)[1]), channel_byte((*c)[2])};
}

std::string hex_rgb_text(const std::array<float, 3>& rgb) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (float c : rgb) {
    const uint8_t b = channel_byte(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<nlohmann::json> shape_appearance_changes(const ToolOptions& o, bool fill_changed, bool stroke_changed) {
  // Most frames change nothing: no object is made for them.
  if (!fill_changed && !stroke_changed) return std::nullopt;
  nlohmann::json out = nlohmann::json::object();
  if (fill_changed) out["fill"] = shape_tool_fill(o);
  if (stroke_changed) out["stroke"] = shape_tool_stroke(o);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<nlohmann::json> shape_appearance_row(ToolOptions& o, Rgba8 caption) {
  ImGui::PushID("shape-appearance");
  caption_label(caption, i18n::tr("Fill:"));
  ImGui::SameLine();
  ImGui::PushID("shape-fill-on");
  const float box_top = ImGui::GetCursorPosY();
  ImGui::SetCursorPosY(box_top + (ImGui::GetFrameHeight() - std::max(14.0f, ImGui::GetTextLineHeight())) / 2);
  const bool toggled = translated_checkbox(o.shape_fill, "").changed;
  note_last_item_rect("qv-shape-fill-on");
  ImGui::PopID();
  ImGui::SameLine();
  ImGui::SetCursorPosY(box_top);
  const bool fill_picked = swatch("##shape-fill", o.shape_fill_color, {0, 0, 0}, "Fill Color");
  note_last_item_rect("qv-shape-fill");
  ImGui::SameLine(0, 12);
  caption_label(caption, i18n::tr("Stroke:"));
  ImGui::SameLine();
  ImGui::SetCursorPosY(box_top);
  const bool stroke_picked = swatch("##shape-stroke", o.shape_stroke_color, {255, 255, 255}, "Stroke Color");
  note_last_item_rect("qv-shape-stroke");
  ImGui::SameLine();
  ImGui::SetCursorPosY(box_top);
  float width = o.stroke_width;
  const Response field = numeric_unit_field(width, kWidthRange, "px", kWidthField, "qv-shape-stroke-width");
  note_widget_rect("qv-shape-stroke-width", field.rect);
  if (field.changed && std::isfinite(width)) o.stroke_width = std::clamp(width, kWidthRange.min, kWidthRange.max);
  ImGui::PopID();
  return shape_appearance_changes(o, fill_picked || toggled, stroke_picked || field.changed);
}

}  // namespace qv::ui
