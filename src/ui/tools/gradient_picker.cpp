#include "ui/tools/gradient_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui {

namespace {

constexpr float kThumbWidth = 114, kThumbHeight = 20, kSwatchWidth = 96;
constexpr int kStrips = 64;
constexpr std::string_view kSelect = "gradient.presets.select";

uint32_t premultiplied(const std::array<float, 4>& c) {
  const auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  const float a = std::clamp(c[3], 0.0f, 1.0f);
  return IM_COL32(byte(c[0] * a), byte(c[1] * a), byte(c[2] * a), byte(a));
}

// The current gradient's stops, resolved again only when the gradient or the two colours change: the
// bar draws every frame and resolving allocates.
std::span<const edit::RenderStop> current_stops(const engine::Engine& e) {
  struct Cached {
    std::optional<doc::GradientPreset> preset;
    std::array<float, 4> fg{}, bg{};
    std::vector<edit::RenderStop> stops;
  };
  thread_local Cached c;
  if (!c.preset || *c.preset != e.current_gradient || c.fg != e.foreground_color || c.bg != e.background_color) {
    c.preset = e.current_gradient;
    c.fg = e.foreground_color;
    c.bg = e.background_color;
    c.stops = edit::realize_gradient(e.current_gradient, c.fg, c.bg);
  }
  return c.stops;
}

void paint_strip(ImDrawList* dl, RectF r, std::span<const edit::RenderStop> stops) {
  paint_checkerboard(r, 5);
  const float w = r.x1 - r.x0;
  std::array<float, 4> left = gradient_sample(stops, 0);
  for (int i = 0; i < kStrips; ++i) {
    const float t1 = static_cast<float>(i + 1) / kStrips;
    const std::array<float, 4> right = gradient_sample(stops, t1);
    const float x0 = r.x0 + w * static_cast<float>(i) / kStrips, x1 = r.x0 + w * t1;
    const uint32_t a = premultiplied(left), b = premultiplied(right);
    dl->AddRectFilledMultiColor(ImVec2(x0, r.y0), ImVec2(x1, r.y1), a, b, b, a);
    left = right;
  }
}

// The library's presets as rows: the gradient and its name; a pick selects it.
void library_popup(AppState& state) {
  ImGui::Dummy(ImVec2(300, 0));
  const bool known = engine::find_command_spec(state.engine, kSelect) != nullptr;
  const auto& library = state.engine.gradient_library;
  if (library.empty()) {
    const std::string_view none = i18n::tr("No gradient presets.");
    ImGui::TextDisabled("%.*s", static_cast<int>(none.size()), none.data());
    return;
  }
  if (!ImGui::BeginChild("##gradient-library", ImVec2(300, 340))) {
    ImGui::EndChild();
    return;
  }
  std::optional<std::string> chosen;
  for (size_t g = 0; g < library.size(); ++g) {
    if (!library[g].name.empty()) ImGui::TextDisabled("%s", library[g].name.c_str());
    for (size_t i = 0; i < library[g].presets.size(); ++i) {
      const doc::GradientPreset& preset = library[g].presets[i];
      ImGui::PushID(static_cast<int>(g * 100000 + i));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::BeginDisabled(!known);
      const bool picked = ImGui::Selectable("##preset", false, 0, ImVec2(0, 22));
      ImGui::EndDisabled();
      if (!known) needs_command_tooltip(kSelect);
      const std::vector<edit::RenderStop> stops =
          edit::realize_gradient(preset, state.engine.foreground_color, state.engine.background_color);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      paint_strip(dl, RectF{at.x + 2, at.y + 3, at.x + 62, at.y + 19}, stops);
      dl->AddText(ImVec2(at.x + 70, at.y + 4), toolkit_colour(theme_palette().text), preset.name.c_str());
      note_last_item_rect("qv-gradient-preset:" + preset.name);
      if (picked && known) chosen = preset.name;
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  if (chosen) {
    (void)run_ui_command(state, kSelect, nlohmann::json{{"preset", *chosen}});
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace

std::array<float, 4> gradient_sample(std::span<const edit::RenderStop> stops, float t) {
  if (stops.empty()) return {0, 0, 0, 0};
  const auto clamped = [](std::array<float, 4> c) {
    for (float& v : c) v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return c;
  };
  if (stops.size() == 1 || t <= stops.front().location) return clamped(stops.front().rgba);
  for (size_t i = 1; i < stops.size(); ++i) {
    if (stops[i].location < t) continue;
    const edit::RenderStop& a = stops[i - 1];
    const edit::RenderStop& b = stops[i];
    const float span = b.location - a.location;
    const float f = span > 0 ? std::clamp((t - a.location) / span, 0.0f, 1.0f) : 1.0f;
    std::array<float, 4> out{};
    for (size_t c = 0; c < 4; ++c) out[c] = a.rgba[c] + (b.rgba[c] - a.rgba[c]) * f;
    return clamped(out);
  }
  return clamped(stops.back().rgba);
}

Response gradient_thumb_button(std::span<const edit::RenderStop> stops, std::string_view salt) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool pressed = ImGui::InvisibleButton("##gradient-thumb", ImVec2(kThumbWidth, kThumbHeight));
  Response r;
  r.rect = RectF{at.x, at.y, at.x + kThumbWidth, at.y + kThumbHeight};
  r.hovered = ImGui::IsItemHovered();
  r.clicked = pressed;
  note_widget_rect(salt, r.rect);
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const RectF swatch{at.x, at.y, at.x + kSwatchWidth, at.y + kThumbHeight};
  paint_strip(dl, swatch, stops);
  dl->AddRect(ImVec2(swatch.x0 - 1, swatch.y0 - 1), ImVec2(swatch.x1 + 1, swatch.y1 + 1),
              toolkit_colour(r.hovered ? p.accent : p.border));
  const float cx = r.rect.x1 - 7, cy = (r.rect.y0 + r.rect.y1) / 2;
  dl->AddTriangleFilled(ImVec2(cx - 4, cy - 2), ImVec2(cx + 4, cy - 2), ImVec2(cx, cy + 3), toolkit_colour(p.text));
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const std::string_view tip = i18n::tr("Click to pick a gradient");
    ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
  }
  return r;
}

void gradient_picker(AppState& state) {
  constexpr const char* kPopup = "gradient-picker-popup";
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - kThumbHeight) / 2));
  const Response thumb = gradient_thumb_button(current_stops(state.engine), "qv-gradient-picker");
  ImGui::SetCursorScreenPos(ImVec2(thumb.rect.x1, at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  ImGui::SameLine();
  const bool open = ImGui::IsPopupOpen(kPopup);
  if (thumb.clicked && !open) ImGui::OpenPopup(kPopup);
  ImGui::SetNextWindowPos(ImVec2(thumb.rect.x0, thumb.rect.y1 + 2));
  if (ImGui::BeginPopup(kPopup)) {
    if (thumb.clicked && open) ImGui::CloseCurrentPopup();
    library_popup(state);
    ImGui::EndPopup();
  }
}

}  // namespace qv::ui
