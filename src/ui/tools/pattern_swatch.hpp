// A pattern's swatch: made once per pattern id and kept in the widget memory. The preset lists and the
// shape paint popup draw it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "doc/document.hpp"
#include "gpu/gl/texture.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// A unit value as a byte: clamped to 0..1, rounded; what is not a number counts as 0.
inline uint8_t unit_byte(float v) {
  const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  return static_cast<uint8_t>(std::lround(c * 255.0f));
}
// A byte colour scaled by a byte alpha, rounded.
inline uint8_t premultiply_byte(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

inline constexpr uint32_t kPatternSwatchSide = 64;

// The swatch of a pattern, 64 × 64 premultiplied RGBA: output pixel (j, i) shows the source pixel at
// column ⌊j × F⌋ mod width and row ⌊i × F⌋ mod height, F = max(max(width, height) / 64, 1) (a size of 0
// counts as 1). A large pattern shrinks by point sampling until its longer side fits; a small one
// repeats. Only the pixels sampled are read, so no pattern's size decides what is allocated.
PreviewImage pattern_swatch_image(const doc::Pattern& pattern);
// The widget-memory key of a pattern's swatch: a fixed-key hash of its id text, 1 standing for 0.
uint64_t pattern_swatch_key(std::string_view id);
// The swatch's texture: the one kept under the key, else made (named "preset-{key}") and kept. A
// pattern whose id is unchanged keeps its swatch.
gpu::gl::TextureHandle pattern_swatch_texture(WidgetMemory& memory, const doc::Pattern& pattern);

// The pattern's swatch over the whole cell.
void preset_pattern_cell(WidgetMemory& memory, const doc::Pattern& pattern, RectF cell);
}  // namespace qv::ui
