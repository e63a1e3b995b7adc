#include "ui/panels/brushes/brush_page_controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/hash.hpp"
#include "i18n/i18n.hpp"
#include "paint/procedural.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/tools/brush_previews.hpp"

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

PreviewImage texture_swatch_image(const paint::Pattern& pattern, uint32_t side) {
  side = std::clamp<uint32_t>(side, 1, 512);
  PreviewImage image{side, side, std::vector<uint8_t>(size_t{side} * side * 4, 255)};
  // The procedural tile is made at its own size, as the brush uses it.
  paint::FloatTile made;
  const paint::GrayTile* tile = pattern.tile.get();
  if (!tile) made = paint::procedural_texture(pattern.procedural.style, pattern.procedural.size, pattern.procedural.seed);
  const uint32_t w = tile ? tile->width : made.width, h = tile ? tile->height : made.height;
  const bool valid = tile ? tile->valid() : (w > 0 && h > 0 && made.samples.size() == size_t{w} * h);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      float v = 0;
      if (valid) {
        const size_t sx = std::min<size_t>(w - 1, size_t{x} * w / side), sy = std::min<size_t>(h - 1, size_t{y} * h / side);
        v = tile ? tile->data[sy * w + sx] / 65535.0f : made.samples[sy * w + sx];
      }
      const auto g = static_cast<uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
      uint8_t* px = image.rgba.data() + (size_t{y} * side + x) * 4;
      px[0] = px[1] = px[2] = g;
    }
  return image;
}

void texture_pattern_row(AppState& state, paint::Texture& texture) {
  constexpr uint32_t kSwatch = 56;
  const paint::Pattern& pattern = texture.pattern;
  base::SipHasher13 h(0, 0);
  if (pattern.tile) {
    h.write_u64(1);
    h.write_u64(hash_tip_bitmap(*pattern.tile));
  } else {
    h.write_u64(0);
    h.write(pattern.procedural.style.data(), pattern.procedural.style.size());
    h.write_u64(pattern.procedural.size);
    h.write_u64(pattern.procedural.seed);
  }
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(kSwatch, kSwatch));
  const RectF r = last_item_rect();
  note_widget_rect("qv-brush-texture-swatch", r);
  if (auto tex = cached_preview_texture(
          state.widget_memory, "texture-swatch", h.finish(), [&] { return texture_swatch_image(pattern, kSwatch); },
          upload_window_texture)) {
    state.frame_keep.push_back(tex);
    premultiplied_image(tex->id(), r);
  }
  ImGui::SameLine(0, 8);
  ImGui::BeginGroup();
  texture_source_column(texture);
  ImGui::EndGroup();
  ImGui::EndGroup();
}

std::optional<float> dial_angle(float right, float up) {
  if (!std::isfinite(right) || !std::isfinite(up) || !(std::hypot(right, up) > 1)) return std::nullopt;
  return std::clamp(std::round(std::atan2(up, right) * 57.29578f), -180.0f, 180.0f);
}

float dial_roundness(float right, float up, float angle) {
  const float a = std::isfinite(angle) ? angle * 0.017453292f : 0;
  // The short axis runs at the angle plus 90 degrees.
  const float across = std::fabs(-std::sin(a) * right + std::cos(a) * up) / kDialAxis;
  return std::isfinite(across) ? std::clamp(across, 0.01f, 1.0f) : 1.0f;
}

bool dial_on_dot(float right, float up, float angle, float roundness) {
  const float a = std::isfinite(angle) ? angle * 0.017453292f : 0;
  const float reach = kDialAxis * std::clamp(std::isfinite(roundness) ? roundness : 1.0f, 0.0f, 1.0f);
  const float nx = -std::sin(a), ny = std::cos(a);
  for (const float side : {1.0f, -1.0f})
    if (std::hypot(right - side * reach * nx, up - side * reach * ny) <= kDialDotReach) return true;
  return false;
}

void angle_roundness_editor(float& angle, float& roundness) {
  const ThemePalette& p = theme_palette();
  ImGui::BeginGroup();
  ImGui::PushID("brush-angle-dial");
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##dial", ImVec2(84, 84));
  note_last_item_rect("qv-brush-angle-dial");
  const ImVec2 c(origin.x + 42, origin.y + 42);
  const ImGuiID drag_id = ImGui::GetID("dot-drag");
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const float right = mouse.x - c.x, up = c.y - mouse.y;
  if (ImGui::IsItemActivated()) memory->SetBool(drag_id, dial_on_dot(right, up, angle, roundness));
  if (ImGui::IsItemActive()) {
    if (memory->GetBool(drag_id, false)) {
      const float r = dial_roundness(right, up, angle);
      if (!(std::fabs(r - roundness) <= 0.0001f)) roundness = r;
    } else if (auto a = dial_angle(right, up)) {
      angle = *a;
    }
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(i18n::tr("Drag the arrow to set the angle, the dots to set the roundness")).c_str());

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(c, 40, toolkit_colour(p.control_fill), 48);
  dl->AddCircle(c, 40, toolkit_colour(p.control_border), 48, 1);
  dl->AddLine(ImVec2(c.x - 40, c.y), ImVec2(c.x + 40, c.y), toolkit_colour(p.separator), 1);
  dl->AddLine(ImVec2(c.x, c.y - 40), ImVec2(c.x, c.y + 40), toolkit_colour(p.separator), 1);
  const float a = (std::isfinite(angle) ? angle : 0) * 0.017453292f;
  const float ca = std::cos(a), sa = std::sin(a);
  const float r = std::clamp(std::isfinite(roundness) ? roundness : 1.0f, 0.01f, 1.0f);
  // A point of the tip's frame (x along the angle, y across it, both up-positive) on the screen.
  const auto screen = [&](float x, float y) { return ImVec2(c.x + ca * x - sa * y, c.y - (sa * x + ca * y)); };
  std::array<ImVec2, 48> outline;
  for (size_t k = 0; k < outline.size(); ++k) {
    const float phi = 6.2831853f * static_cast<float>(k) / 48;
    outline[k] = screen(kDialAxis * std::cos(phi), kDialAxis * r * std::sin(phi));
  }
  dl->AddConvexPolyFilled(outline.data(), 48, toolkit_colour(scale_color(p.text, 0.18f)));
  dl->AddPolyline(outline.data(), 48, toolkit_colour(p.text), ImDrawFlags_Closed, 1.5f);
  const ImU32 accent = toolkit_colour(p.accent);
  const ImVec2 tip = screen(39, 0);
  dl->AddLine(c, tip, accent, 1.5f);
  dl->AddTriangleFilled(tip, screen(32, 4), screen(32, -4), accent);
  const float reach = kDialAxis * std::clamp(std::isfinite(roundness) ? roundness : 1.0f, 0.0f, 1.0f);
  for (const float side : {1.0f, -1.0f}) {
    const ImVec2 dot = screen(0, side * reach);
    dl->AddCircleFilled(dot, 4, IM_COL32_WHITE, 16);
    dl->AddCircle(dot, 4, accent, 16, 1);
  }
  ImGui::PopID();
  ImGui::SameLine(0, 8);
  tip_angle_roundness_column(angle, roundness);
  ImGui::EndGroup();
}

}  // namespace qv::ui
