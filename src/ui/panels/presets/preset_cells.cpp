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

uint8_t byte_of(float v) {
  const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  return static_cast<uint8_t>(std::lround(c * 255.0f));
}

uint8_t premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

// Source coordinate of output index `i`: ⌊i × F⌋ mod size, within what the surface's reads take.
int32_t sample_coordinate(uint32_t i, double f, uint64_t size) {
  const auto at = static_cast<uint64_t>(std::floor(static_cast<double>(i) * f)) % size;
  return static_cast<int32_t>(std::min<uint64_t>(at, std::numeric_limits<int32_t>::max()));
}

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

uint32_t straight_colour(const std::array<float, 4>& rgba) {
  return IM_COL32(byte_of(rgba[0]), byte_of(rgba[1]), byte_of(rgba[2]), byte_of(rgba[3]));
}

}  // namespace

PreviewImage pattern_swatch_image(const doc::Pattern& pattern) {
  const uint64_t w = std::max<uint32_t>(pattern.width, 1), h = std::max<uint32_t>(pattern.height, 1);
  const double f = std::max(static_cast<double>(std::max(w, h)) / kPatternSwatchSide, 1.0);
  PreviewImage out{kPatternSwatchSide, kPatternSwatchSide, {}};
  out.rgba.resize(size_t{kPatternSwatchSide} * kPatternSwatchSide * 4);
  std::array<int32_t, kPatternSwatchSide> columns{};
  for (uint32_t j = 0; j < kPatternSwatchSide; ++j) columns[j] = sample_coordinate(j, f, w);
  for (uint32_t i = 0; i < kPatternSwatchSide; ++i) {
    const int32_t y = sample_coordinate(i, f, h);
    for (uint32_t j = 0; j < kPatternSwatchSide; ++j) {
      const color::Rgba c = color::pixel_rgba_at(pattern.surface, columns[j], y);
      const uint8_t a = byte_of(c[3]);
      uint8_t* px = out.rgba.data() + (size_t{i} * kPatternSwatchSide + j) * 4;
      px[0] = premultiply(byte_of(c[0]), a);
      px[1] = premultiply(byte_of(c[1]), a);
      px[2] = premultiply(byte_of(c[2]), a);
      px[3] = a;
    }
  }
  return out;
}

uint64_t pattern_swatch_key(std::string_view id) {
  const uint64_t key = PreviewSignature().add_text(id).finish();
  return key == 0 ? 1 : key;
}

gpu::gl::TextureHandle pattern_swatch_texture(WidgetMemory& memory, const doc::Pattern& pattern) {
  const uint64_t key = pattern_swatch_key(pattern.id);
  if (const auto* kept = memory.find<gpu::gl::TextureHandle>(key)) return *kept;
  gpu::gl::TextureHandle texture = upload_window_texture("preset-" + std::to_string(key), pattern_swatch_image(pattern));
  // Kept even when the upload gave nothing (no window context): a swatch is tried once per pattern id.
  memory.store(key, texture);
  return texture;
}

void preset_pattern_cell(WidgetMemory& memory, const doc::Pattern& pattern, RectF cell) {
  if (const gpu::gl::TextureHandle t = pattern_swatch_texture(memory, pattern)) premultiplied_image(t->id(), cell);
}

void paint_gradient_strip(ImDrawList* dl, RectF r, std::span<const edit::RenderStop> stops) {
  if (stops.empty() || !(r.x1 > r.x0) || !(r.y1 > r.y0)) return;
  if (std::any_of(stops.begin(), stops.end(), [](const edit::RenderStop& s) { return s.rgba[3] < 0.999f; }))
    paint_checkerboard(r, std::clamp((r.y1 - r.y0) / 4, 3.0f, 8.0f));
  const float width = r.x1 - r.x0;
  const auto x_at = [&](float location) { return r.x0 + std::clamp(location, 0.0f, 1.0f) * width; };
  // The first stop's colour reaches back to the left edge, the last one's on to the right edge.
  float left = r.x0;
  uint32_t before = straight_colour(stops.front().rgba);
  for (const edit::RenderStop& s : stops) {
    const float x = x_at(s.location);
    const uint32_t now = straight_colour(s.rgba);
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
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) image.rgba[i + c] = premultiply(image.rgba[i + c], image.rgba[i + 3]);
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
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = std::max(ImGui::GetFrameHeight(), 11.5f);
  ImGui::Dummy(v2(18, height));
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const char* begin = caption.data();
  const char* end = begin + caption.size();
  const ImVec2 e = font->CalcTextSizeA(11.5f, FLT_MAX, 0, begin, end);
  ImGui::GetWindowDrawList()->AddText(font, 11.5f, v2(at.x, at.y + (height - e.y) / 2), toolkit_colour(colour), begin,
                                      end);
}

}  // namespace qv::ui
