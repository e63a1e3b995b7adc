/*
 * Lays out and paints one preset tile for the brush panels and decides when a row of tiles wraps.
 * The size and placement functions are pure arithmetic on a look record and a rectangle, and
 * brush_tile uses them for its thumbnail and label. A tile first takes its place and senses the
 * pointer, then paints only if it is visible. wrap_next_tile has to run before each tile, because
 * it reads the rectangle of the item submitted last.
 */
#include "ui/panels/brushes/brush_tiles.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/tools/brush_previews.hpp"

namespace qv::ui {

float brush_thumb_side(float base, float size) {
  // std::clamp would hand a NaN straight back, so it is tested first. With base 38, size 20 gives
  // 19 points, size 12 or less 11.4, and size 40 or more the full 38.
  const float s = std::isnan(size) ? 0.3f : std::clamp(size / 40.0f, 0.3f, 1.0f);
  return base * s;
}

RectF brush_thumb_rect(const BrushTileLook& look, RectF tile, float size) {
  const float side = brush_thumb_side(look.thumb_base, size);
  const float cx = (tile.x0 + tile.x1) / 2, cy = tile.y0 + look.thumb_centre;
  return {cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
}

std::array<float, 2> brush_label_centre(const BrushTileLook& look, RectF tile) {
  return {(tile.x0 + tile.x1) / 2, tile.y1 - look.label_above};
}

bool command_registered(const AppState& state, std::string_view id) {
  return engine::find_command_spec(state.engine, id) != nullptr;
}

Response brush_tile(AppState& state, const BrushTileLook& look, std::string_view id, std::string_view texture_key,
                    const paint::BrushSettings& preset, bool chosen, bool drags) {
  Response r;
  // A string_view need not end in a zero byte, so the ID is hashed from its two ends.
  ImGui::PushID(id.data(), id.data() + id.size());
  r.clicked = ImGui::InvisibleButton("##tile", ImVec2(look.width, look.height));
  // Taken before PopID, so that it names the same item as the button above.
  r.id = ImGui::GetID("##tile");
  ImGui::PopID();
  r.hovered = ImGui::IsItemHovered();
  r.pressed = ImGui::IsItemActive();
  r.dragged = drags && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  r.rect = last_item_rect();
  // Tiles the scroll area does not show cost their place only.
  if (!ImGui::IsItemVisible()) return r;
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a(r.rect.x0, r.rect.y0), b(r.rect.x1, r.rect.y1);
  // The palette's button colour is the control fill; a hovered tile takes the hover shade so that it
  // shows against it.
  if (chosen) {
    dl->AddRectFilled(a, b, toolkit_colour(p.accent_wash), 3);
    dl->AddRect(a, b, toolkit_colour(p.accent), 3, 0, 1);
  } else if (r.hovered) {
    dl->AddRectFilled(a, b, toolkit_colour(p.hover_fill), 3);
  } else if (look.plain_fill) {
    dl->AddRectFilled(a, b, toolkit_colour(p.control_fill), 3);
  }
  const gpu::gl::TextureHandle tex = brush_tip_texture(state.widget_memory, texture_key, preset.tip, preset.hardness,
                                                       preset.angle, preset.roundness, look.thumb_px, p.text);
  if (tex) {
    // The frame's draw list points at the texture until the renderer has run it.
    state.frame_keep.push_back(tex);
    premultiplied_image(tex->id(), brush_thumb_rect(look, r.rect, preset.size));
  }
  const std::string label = brush_size_label(preset.size);
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const ImVec2 extent = font->CalcTextSizeA(9.5f, FLT_MAX, 0.0f, label.c_str());
  const auto c = brush_label_centre(look, r.rect);
  dl->AddText(font, 9.5f, ImVec2(c[0] - extent.x / 2, c[1] - extent.y / 2), toolkit_colour(p.text_secondary),
              label.c_str());
  return r;
}

void wrap_next_tile(float width, float spacing, bool first) {
  if (first) return;
  // The right edge of the content in screen coordinates, to match the item rectangle it is
  // compared with.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine(0, spacing);
}

}  // namespace qv::ui
