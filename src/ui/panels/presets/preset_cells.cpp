/*
 * Paints preset cells and the clone caption straight into the current ImGui window's draw list, so
 * each call belongs inside an open window. A gradient is first realized into stops with the
 * current colours, then drawn as a strip. A style takes two steps: the caller fetches a cached
 * texture with `style_preset_texture`, then hands its id to `preset_style_cell`. Cached swatches
 * live in the caller's `WidgetMemory`, which has to outlast the frame for the cache to be of use.
 */
#include "ui/panels/presets/preset_cells.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "color/display_convert.hpp"
#include "edit/style_thumbnail.hpp"
#include "engine/engine.hpp"
#include "vector/coverage.hpp"
#include "vector/path.hpp"

namespace qv::ui {

namespace {

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// Alpha is packed beside the colour without multiplying it in, unlike the style swatches below,
// which are premultiplied.
uint32_t straight_colour(const std::array<float, 4>& rgba) {
  return IM_COL32(unit_byte(rgba[0]), unit_byte(rgba[1]), unit_byte(rgba[2]), unit_byte(rgba[3]));
}

}  // namespace

void paint_gradient_strip(ImDrawList* dl, RectF r, std::span<const edit::RenderStop> stops) {
  // Written as negated comparisons so that a NaN edge is turned away along with an empty or
  // inverted rectangle.
  if (stops.empty() || !(r.x1 > r.x0) || !(r.y1 > r.y0)) return;
  if (std::any_of(stops.begin(), stops.end(), [](const edit::RenderStop& s) { return s.rgba[3] < 0.999f; }))
    paint_checkerboard(r, std::clamp((r.y1 - r.y0) / 4, 3.0f, 8.0f));
  const float width = r.x1 - r.x0;
  const auto x_at = [&](float location) { return r.x0 + std::clamp(location, 0.0f, 1.0f) * width; };
  // The first stop's colour reaches back to the left edge, the last one's on to the right edge.
  float left = r.x0;
  // Walks the stops with `left` as the edge painted so far and `before` as the colour there. For a
  // strip from 10 to 110 with stops at 0.25 and 0.75, it paints 10 to 35 flat, 35 to 85 blended,
  // and the line after the loop fills 85 to 110 flat.
  uint32_t before = straight_colour(stops.front().rgba);
  for (const edit::RenderStop& s : stops) {
    const float x = x_at(s.location);
    const uint32_t now = straight_colour(s.rgba);
    // Two stops at one location give no quad here, but `before` still changes, which makes a hard
    // edge.
    if (x > left) dl->AddRectFilledMultiColor(v2(left, r.y0), v2(x, r.y1), before, now, now, before);
    left = std::max(left, x);
    before = now;
  }
  if (r.x1 > left) dl->AddRectFilled(v2(left, r.y0), v2(r.x1, r.y1), before);
}

void preset_gradient_cell(const doc::GradientPreset& preset, const std::array<float, 4>& foreground,
                          const std::array<float, 4>& background, RectF cell) {
  const std::vector<edit::RenderStop> stops = edit::realize_gradient(preset, foreground, background);
  paint_gradient_strip(ImGui::GetWindowDrawList(), cell, stops);
}

void preset_style_cell(uint32_t preview_texture, Rgba8 background, RectF cell) {
  ImGui::GetWindowDrawList()->AddRectFilled(v2(cell.x0, cell.y0), v2(cell.x1, cell.y1), toolkit_colour(background), 2);
  if (preview_texture != 0) premultiplied_image(preview_texture, cell);
}

namespace {

// A style cell's texture and what it was made from.
struct StyleSwatch {
  // Zero marks a record not filled yet, so a signature that happens to be 0 is never taken as a
  // match.
  uint64_t made_from = 0;
  gpu::gl::TextureHandle texture;
};

}  // namespace

gpu::gl::TextureHandle style_preset_texture(WidgetMemory& memory, const engine::Engine& engine, size_t group,
                                            size_t index) {
  if (group >= engine.style_groups.size() || index >= engine.style_groups[group].items.size()) return {};
  const presets::StylePreset& preset = engine.style_groups[group].items[index];
  PreviewSignature made;
  made.add(engine.preset_library_revision).add_text(preset.name).add(engine.patterns.size());
  if (const engine::DocumentSlot* slot = engine::active_slot(engine); slot && slot->document)
    made.add(slot->document->id).add(slot->document->patterns.size());
  const uint64_t signature = made.finish();
  // One record per cell, replaced when what it shows changes, so a long session keeps one texture a cell.
  const uint64_t key = PreviewSignature().add_text("style-cell").add(group).add(index).finish();
  StyleSwatch& kept = memory.get_or_default<StyleSwatch>(key);
  // Tried once per change even when the upload gave nothing (no window context).
  if (kept.made_from == signature && signature != 0) return kept.texture;
  constexpr uint32_t kSide = 64;
  PreviewImage image{kSide, kSide, edit::style_preset_thumbnail(engine, preset, kSide)};
  // `preset_style_cell` draws the swatch as a premultiplied image, so each colour byte is scaled
  // by its alpha before the upload.
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) image.rgba[i + c] = premultiply_byte(image.rgba[i + c], image.rgba[i + 3]);
  kept.made_from = signature;
  kept.texture = upload_window_texture("preset-style-" + std::to_string(key), image);
  return kept.texture;
}

void preset_shape_cell(WidgetMemory& memory, const presets::CustomShape& shape, Rgba8 tint, RectF cell) {
  const gpu::gl::TextureHandle t = shape_preset_texture(memory, shape);
  if (!t) return;
  ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t->id())),
                                       v2(cell.x0 + 2, cell.y0 + 2), v2(cell.x1 - 2, cell.y1 - 2), v2(0, 0), v2(1, 1),
                                       toolkit_colour(tint));
}

void clone_field_caption(std::string_view caption, Rgba8 colour) {
  // Read before `Dummy` moves the cursor; the text is then drawn over the reserved slot, centred
  // in its height.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = std::max(ImGui::GetFrameHeight(), 11.5f);
  ImGui::Dummy(v2(18, height));
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const char* begin = caption.data();
  // The view need not end in a zero byte, so both text calls get an explicit end.
  const char* end = begin + caption.size();
  const ImVec2 e = font->CalcTextSizeA(11.5f, FLT_MAX, 0, begin, end);
  ImGui::GetWindowDrawList()->AddText(font, 11.5f, v2(at.x, at.y + (height - e.y) / 2), toolkit_colour(colour), begin,
                                      end);
}

}  // namespace qv::ui
