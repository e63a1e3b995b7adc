/*
 * Draws a control for choosing a vector shape: a small box with the current shape's silhouette,
 * and a popup grid of the engine's grouped shapes and custom shapes. The selection is held as a
 * name in the app state; a click on a cell overwrites that name, and the box looks it up again on
 * the next frame. A silhouette is rasterised from its path into a white image, uploaded as a
 * texture and kept in the widget memory under a hash of the outline, so later frames only look it
 * up. Since the image is white, one texture serves whatever tint the theme asks for.
 */
#include "ui/tools/shape_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/engine.hpp"
#include "presets/preset_lookup.hpp"
#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "vector/coverage.hpp"
#include "vector/path.hpp"

namespace qv::ui {

namespace {

constexpr int32_t kShapeSide = 64, kShapeMargin = 4;
constexpr float kBoxWidth = 36, kBoxHeight = 22, kPopupWidth = 232, kPopupMaxHeight = 320, kCell = 32, kGap = 3;

// Maps 0…1 to the nearest byte, so 0.5 gives 127.5 and then 128. A NaN or infinity becomes 0,
// since clamp would let a NaN through to the rounding.
uint8_t byte_of(float v) {
  const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  return static_cast<uint8_t>(std::lround(c * 255.0f));
}

// Dereferences the handle, so it must not be empty; `paint_shape` tests that before calling.
ImTextureID texture_id(const gpu::gl::TextureHandle& t) {
  return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t->id()));
}

void paint_shape(ImDrawList* dl, WidgetMemory& memory, const presets::CustomShape& shape, RectF r, Rgba8 tint) {
  const gpu::gl::TextureHandle t = shape_preset_texture(memory, shape);
  if (!t) return;
  dl->AddImage(texture_id(t), ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), ImVec2(0, 0), ImVec2(1, 1), toolkit_colour(tint));
}

const presets::CustomShape* shape_named(const engine::Engine& e, std::string_view name) {
  // The groups are searched in order before the custom shapes, so when a name occurs twice the
  // first group holding it wins.
  for (const presets::ShapeGroup& g : e.shape_groups)
    if (const presets::CustomShape* s = presets::find_custom_shape(g.items, name)) return s;
  return presets::find_custom_shape(e.custom_shapes, name);
}

// One group of the popup: its name, then its shapes in rows that wrap at the popup's width.
void shape_group_cells(AppState& state, std::string_view group, const std::vector<presets::CustomShape>& shapes,
                       std::string_view current) {
  const ThemePalette& p = theme_palette();
  sized_text(InterfaceFont::Proportional, 11, p.text_secondary, group);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float left = ImGui::GetCursorScreenPos().x;
  // At least one cell wide, so a very narrow region still gets one shape per row.
  const float right = left + std::max(ImGui::GetContentRegionAvail().x, kCell);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, kGap));
  for (size_t i = 0; i < shapes.size(); ++i) {
    const presets::CustomShape& shape = shapes[i];
    if (i > 0) {
      ImGui::SameLine(0, kGap);
      // SameLine has already moved the cursor to the next cell's place, so the test is whether
      // that cell would cross the right edge. With 232 points the sixth cell ends at 5 × 35 + 32 =
      // 207 and fits; the seventh would end at 242 and wraps.
      if (ImGui::GetCursorScreenPos().x + kCell > right) ImGui::NewLine();
    }
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##shape-cell", ImVec2(kCell, kCell));
    const bool hovered = ImGui::IsItemHovered();
    const RectF r{at.x, at.y, at.x + kCell, at.y + kCell};
    note_widget_rect("qv-shape-cell." + shape.name, r);
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(shape_picker_cell_fill(shape.name == current, hovered)),
                      2);
    paint_shape(dl, state.widget_memory, shape, {r.x0 + 4, r.y0 + 4, r.x1 - 4, r.y1 - 4}, p.text);
    if (hovered) ImGui::SetTooltip("%s", shape.name.c_str());
    ImGui::PopID();
    if (clicked) {
      state.preset_panels.current_shape = shape.name;
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::PopStyleVar();
  // Placed after the pop, so it adds the gap plus the normal item spacing that `shape_grid_height`
  // counts for each group.
  ImGui::Dummy(ImVec2(0, kGap));
}

// The grid's height for its content, scrolling past the popup's limit.
float shape_grid_height(const engine::Engine& e) {
  // The scrollbar's width is taken off first, so the row count still holds once the grid scrolls.
  // The added gap makes up for the last cell having none after it: with a 14-point scrollbar, (232
  // - 14 + 3) / 35 gives 6 per row, and 13 shapes need 3 rows.
  const float per_row = std::max(1.0f, std::floor((kPopupWidth - ImGui::GetStyle().ScrollbarSize + kGap) / (kCell + kGap)));
  const float caption = ImGui::GetTextLineHeightWithSpacing();
  float h = 0;
  const auto add = [&](size_t count) {
    h += caption + std::ceil(static_cast<float>(count) / per_row) * (kCell + ImGui::GetStyle().ItemSpacing.y) + kGap +
         ImGui::GetStyle().ItemSpacing.y;
  };
  // Counts the same groups the picker draws: a shape group even when empty, for its caption, but
  // the custom shapes only when there are some. Change both together.
  for (const presets::ShapeGroup& g : e.shape_groups) add(g.items.size());
  if (!e.custom_shapes.empty()) add(e.custom_shapes.size());
  // The lower bound also matters with nothing to list, because ImGui reads a child height of 0 as
  // all the remaining space.
  return std::clamp(h, kCell, kPopupMaxHeight);
}

}  // namespace

// Scales the path evenly so its longer side fills the 56 pixels inside the margins, and centres
// the shorter one. A 100 × 50 path gets the scale 0.56 and becomes 56 × 28, starting at x 4 and y
// 18. A path without bounds, or whose longer side is zero or not finite, gives a fully transparent
// image of the same size.
PreviewImage shape_silhouette_image(const vector::Path& path) {
  PreviewImage image{kShapeSide, kShapeSide, std::vector<uint8_t>(size_t{kShapeSide} * kShapeSide * 4, 0)};
  const std::optional<vector::PathBox> box = vector::path_bounds(path);
  if (!box) return image;
  const double w = box->x1 - box->x0, h = box->y1 - box->y0;
  const double inner = kShapeSide - 2 * kShapeMargin;
  const double longest = std::max(w, h);
  if (std::isfinite(longest) && longest > 0) {
    const double s = inner / longest;
    // Subtracting the scaled box origin lets a path lying anywhere in its own coordinates land
    // inside the image.
    const double ox = kShapeMargin + (inner - w * s) / 2 - box->x0 * s, oy = kShapeMargin + (inner - h * s) / 2 - box->y0 * s;
    const vector::Path fitted = vector::transform_path(path, geom::Affine{{s, 0, 0, s, ox, oy}});
    const vector::CoverageBuffer cover = vector::path_coverage(fitted, geom::Rect{0, 0, kShapeSide, kShapeSide});
    for (size_t i = 0; i < cover.size() && i * 4 + 3 < image.rgba.size(); ++i) {
      // Straight alpha: the image is drawn tinted by the toolkit's own blending.
      for (size_t c = 0; c < 3; ++c) image.rgba[i * 4 + c] = 255;
      image.rgba[i * 4 + 3] = byte_of(cover[i]);
    }
  }
  return image;
}

// Returns an empty handle for a path without bounds, which `paint_shape` skips; otherwise the kept
// texture, or a new one made and stored on first use.
gpu::gl::TextureHandle shape_preset_texture(WidgetMemory& memory, const presets::CustomShape& shape) {
  const std::optional<vector::PathBox> box = vector::path_bounds(shape.path);
  if (!box) return {};
  // Keyed by the whole outline, so a shape redefined under its name gets a new silhouette.
  PreviewSignature sig;
  sig.add_text(shape.name).add(static_cast<uint64_t>(shape.path.fill_rule)).add(shape.path.subpaths.size());
  const auto add_point = [&](const geom::Point& p) {
    for (double v : {p.x, p.y}) {
      uint64_t bits = 0;
      // Hashes the exact bits of each coordinate, so even the smallest change of a point gives
      // different input to the key.
      std::memcpy(&bits, &v, sizeof bits);
      sig.add(bits);
    }
  };
  for (const vector::Subpath& sub : shape.path.subpaths) {
    // The knot count goes in ahead of the knots, so the same points split differently between
    // subpaths don't feed the hash the same sequence.
    sig.add(sub.closed ? 1 : 0).add(sub.knots.size());
    for (const vector::Knot& k : sub.knots) {
      add_point(k.anchor);
      add_point(k.in_ctrl);
      add_point(k.out_ctrl);
    }
  }
  uint64_t key = sig.finish();
  // Keeps 0 from being used as a key; a hash of 0 shares the key 1.
  key = key == 0 ? 1 : key;
  if (const auto* kept = memory.find<gpu::gl::TextureHandle>(key)) return *kept;
  const PreviewImage image = shape_silhouette_image(shape.path);
  gpu::gl::TextureHandle texture = upload_window_texture("preset-" + std::to_string(key), image);
  memory.store(key, texture);
  return texture;
}

Rgba8 shape_picker_cell_fill(bool current, bool hovered) {
  const ThemePalette& p = theme_palette();
  // The current shape's fill takes precedence over the hover fill.
  return current ? p.accent_wash : hovered ? p.hover_fill : p.control_fill;
}

void shape_preset_picker(AppState& state) {
  const ThemePalette& p = theme_palette();
  const std::string_view current = current_shape_name(state);
  ImGui::PushID("shape-preset-picker");
  caption_label("Shape:");
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  Response box;
  box.clicked = ImGui::InvisibleButton("##shape-box", ImVec2(kBoxWidth, kBoxHeight));
  box.hovered = ImGui::IsItemHovered();
  box.rect = {at.x, at.y, at.x + kBoxWidth, at.y + kBoxHeight};
  note_widget_rect("qv-shape-picker", box.rect);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const RectF& r = box.rect;
  dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(p.control_fill), 3);
  dl->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(p.control_border), 3, 0, 1);
  // Shifted 5 points left of the middle to make room for the chevron: in the 36-point box the
  // silhouette spans 4 to 22 and the chevron is placed at 23.5.
  const float cx = (r.x0 + r.x1) / 2 - 5, cy = (r.y0 + r.y1) / 2;
  if (const presets::CustomShape* shape = shape_named(state.engine, current))
    paint_shape(dl, state.widget_memory, *shape, {cx - 9, cy - 9, cx + 9, cy + 9}, p.text);
  paint_icon("chevron-down", r.x1 - 8 - 4.5f, cy - 4.5f, 9, p.text_secondary);
  // The length is passed along because a string view need not end in a null character.
  if (box.hovered) ImGui::SetTooltip("%.*s", static_cast<int>(current.size()), current.data());
  if (place_anchored_popup(box, "shape-picker-popup")) {
    const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
    // Escape is looked for both in the application's own key state and in ImGui's. The index is
    // checked first, as ImGui gives a negative one for a key that isn't mapped.
    if (key_pressed_this_frame(state, Key::Escape) || (escape >= 0 && ImGui::IsKeyPressed(escape, false)))
      ImGui::CloseCurrentPopup();
    const engine::Engine& e = state.engine;
    if (ImGui::BeginChild("shape-picker-grid", ImVec2(kPopupWidth, shape_grid_height(e)), false)) {
      for (const presets::ShapeGroup& g : e.shape_groups) shape_group_cells(state, g.name, g.items, current);
      if (!e.custom_shapes.empty()) shape_group_cells(state, "Custom Shapes", e.custom_shapes, current);
    }
    // ImGui requires EndChild whatever BeginChild returned, so it stays outside the condition,
    // unlike `end_anchored_popup`, which runs only for an open popup.
    ImGui::EndChild();
    end_anchored_popup();
  }
  ImGui::PopID();
}

}  // namespace qv::ui
