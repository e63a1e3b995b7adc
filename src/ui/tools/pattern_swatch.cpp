/*
 * Turns a pattern into a small square image, uploads it as a texture and draws that in a list
 * cell. Drawing asks for the texture, which is looked up in the widget memory by a key made from
 * the pattern's id; only a miss samples and uploads.
 */
#include "ui/tools/pattern_swatch.hpp"

#include <array>
#include <limits>
#include <string>

#include "color/display_convert.hpp"

namespace qv::ui {

namespace {

// Source coordinate of output index `i`: ⌊i × F⌋ mod size, within what the surface's reads take.
int32_t swatch_sample_coordinate(uint32_t i, double f, uint64_t size) {
  const auto at = static_cast<uint64_t>(std::floor(static_cast<double>(i) * f)) % size;
  // A size may exceed what a signed coordinate holds, so the value is capped before it is
  // narrowed.
  return static_cast<int32_t>(std::min<uint64_t>(at, std::numeric_limits<int32_t>::max()));
}

}  // namespace

PreviewImage pattern_swatch_image(const doc::Pattern& pattern) {
  // Raising 0 to 1 keeps the modulo from dividing by zero.
  const uint64_t w = std::max<uint32_t>(pattern.width, 1), h = std::max<uint32_t>(pattern.height, 1);
  // A 256 × 128 pattern gives 4, so output column 10 reads source column 40; a 16 × 16 one gives
  // 1, so column 20 wraps to 4.
  const double f = std::max(static_cast<double>(std::max(w, h)) / kPatternSwatchSide, 1.0);
  PreviewImage out{kPatternSwatchSide, kPatternSwatchSide, {}};
  out.rgba.resize(size_t{kPatternSwatchSide} * kPatternSwatchSide * 4);
  // The columns are the same for every row, so they are worked out once.
  std::array<int32_t, kPatternSwatchSide> columns{};
  for (uint32_t j = 0; j < kPatternSwatchSide; ++j) columns[j] = swatch_sample_coordinate(j, f, w);
  for (uint32_t i = 0; i < kPatternSwatchSide; ++i) {
    const int32_t y = swatch_sample_coordinate(i, f, h);
    for (uint32_t j = 0; j < kPatternSwatchSide; ++j) {
      const color::Rgba c = color::pixel_rgba_at(pattern.surface, columns[j], y);
      const uint8_t a = unit_byte(c[3]);
      uint8_t* px = out.rgba.data() + (size_t{i} * kPatternSwatchSide + j) * 4;
      px[0] = premultiply_byte(unit_byte(c[0]), a);
      px[1] = premultiply_byte(unit_byte(c[1]), a);
      px[2] = premultiply_byte(unit_byte(c[2]), a);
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
  // An empty handle from an upload that gave nothing leaves the cell undrawn.
  if (const gpu::gl::TextureHandle t = pattern_swatch_texture(memory, pattern)) premultiplied_image(t->id(), cell);
}

}  // namespace qv::ui
