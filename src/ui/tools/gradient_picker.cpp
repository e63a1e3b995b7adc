#include "ui/tools/gradient_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/named_rects.hpp"

namespace qv::ui {

namespace {

constexpr float kWidth = 114, kHeight = 20, kSwatch = 96;

Rgba8 premultiplied(const std::array<float, 4>& c) {
  const auto byte = [](float v) {
    return static_cast<uint8_t>(std::lround((std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)) * 255.0f));
  };
  const uint8_t a = byte(c[3]);
  const auto pre = [&](float v) { return static_cast<uint8_t>(std::lround(byte(v) * a / 255.0)); };
  return {pre(c[0]), pre(c[1]), pre(c[2]), a};
}

}  // namespace

std::array<float, 4> gradient_thumb_color(std::span<const edit::RenderStop> stops, float t) {
  if (stops.empty()) return {0, 0, 0, 0};
  if (stops.size() == 1 || !(t > stops.front().location)) return stops.front().rgba;
  for (size_t i = 1; i < stops.size(); ++i) {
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

Response gradient_thumb_button(std::span<const edit::RenderStop> stops) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  Response r;
  r.clicked = ImGui::InvisibleButton("##gradient-thumb", ImVec2(kWidth, kHeight));
  r.rect = {at.x, at.y, at.x + kWidth, at.y + kHeight};
  r.hovered = ImGui::IsItemHovered();
  r.pressed = ImGui::IsItemActive();
  const ThemePalette& p = theme_palette();
  const RectF swatch{at.x, at.y, at.x + kSwatch, at.y + kHeight};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_checkerboard(swatch, 5);
  constexpr int kStrips = 64;
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  dl->PrimReserve(kStrips * 6, (kStrips + 1) * 2);
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (int i = 0; i <= kStrips; ++i) {
    const float t = static_cast<float>(i) / kStrips;
    const uint32_t c = toolkit_colour(premultiplied(gradient_thumb_color(stops, t)));
    const float x = swatch.x0 + t * kSwatch;
    dl->PrimWriteVtx(ImVec2(x, swatch.y0), uv, c);
    dl->PrimWriteVtx(ImVec2(x, swatch.y1), uv, c);
  }
  for (int k = 1; k <= kStrips; ++k) {
    const auto a = static_cast<ImDrawIdx>(base + (k - 1) * 2), b = static_cast<ImDrawIdx>(base + k * 2);
    for (const ImDrawIdx idx : {a, static_cast<ImDrawIdx>(a + 1), b, b, static_cast<ImDrawIdx>(a + 1),
                                static_cast<ImDrawIdx>(b + 1)})
      dl->PrimWriteIdx(idx);
  }
  dl->AddRect(ImVec2(swatch.x0 - 1, swatch.y0 - 1), ImVec2(swatch.x1 + 1, swatch.y1 + 1),
              toolkit_colour(r.hovered ? p.accent : p.border), 0, 0, 1);
  const float cx = r.rect.x1 - 7, cy = (r.rect.y0 + r.rect.y1) / 2;
  dl->AddTriangleFilled(ImVec2(cx - 4, cy - 2), ImVec2(cx + 4, cy - 2), ImVec2(cx, cy + 3), toolkit_colour(p.text));
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", std::string(i18n::tr("Click to pick a gradient")).c_str());
  }
  return r;
}

void gradient_picker_popup_body(AppState& state) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 300.0f);
  if (ImGui::BeginChild("gradient-picker-body", ImVec2(width, 340), false)) {
    if (state.panel_bodies.preset_list) state.panel_bodies.preset_list(state, "gradients");
    else not_available_yet_line();
  }
  ImGui::EndChild();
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
  thread_local Resolved kept;
  if (!kept.valid || !(kept.preset == e.current_gradient) || kept.foreground != e.foreground_color ||
      kept.background != e.background_color) {
    kept = {e.current_gradient, e.foreground_color, e.background_color,
            edit::realize_gradient(e.current_gradient, e.foreground_color, e.background_color), true};
  }
  const Response thumb = gradient_thumb_button(kept.stops);
  note_widget_rect("qv-gradient-picker", thumb.rect);
  if (!place_anchored_popup(thumb, "gradient-picker-popup")) return;
  gradient_picker_popup_body(state);
  end_anchored_popup();
}

}  // namespace qv::ui
