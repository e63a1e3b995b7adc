// The Layers panel's picture of a gradient fill layer: the gradient rendered into 64 × 64 pixels
// (without dither, so the picture does not flicker with noise), kept as a texture per layer and
// rendered again only when the fill changes, drawn over a checkerboard so transparent parts show.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"
#include "vector/fill.hpp"

namespace qv::ui {

// 64 × 64 premultiplied RGBA8 of the gradient over {0, 0, 64, 64}; none for a fill that is no gradient.
std::optional<PreviewImage> render_gradient_thumbnail(const vector::Fill& fill);

// What the panel keeps per key: the fill the texture shows (compared field by field, so a NaN never
// matches) and the texture.
struct GradientThumbnailEntry {
  vector::Fill fill;
  gpu::gl::TextureHandle texture;
};
// The entry's place in the widget memory: an id made from "gradient-thumb" and the key.
uint64_t gradient_thumbnail_id(uint64_t key);

// Draws the thumbnail of `fill` over `rect` and returns true, or returns false (drawing nothing) when
// the fill is no gradient, so the caller paints its own swatch. `key` is the layer id.
bool gradient_fill_thumbnail(WidgetMemory& memory, uint64_t key, const vector::Fill& fill, RectF rect,
                             const TextureUploader& upload = upload_window_texture);

}  // namespace qv::ui
