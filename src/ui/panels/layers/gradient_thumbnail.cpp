/*
 * Draws a gradient fill's small picture from a cached texture. Each draw looks up the entry for
 * the key in the widget memory and compares its fill with the current one; a missing or differing
 * entry is rendered on the CPU, uploaded and stored before painting.
 */
#include "ui/panels/layers/gradient_thumbnail.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "compose/gradient.hpp"

namespace qv::ui {

namespace {

constexpr int32_t kSide = 64;

}  // namespace

std::optional<PreviewImage> render_gradient_thumbnail(const vector::Fill& fill) {
  if (!std::holds_alternative<vector::Fill::Gradient>(fill.value)) return std::nullopt;
  vector::Fill plain = fill;
  std::get<vector::Fill::Gradient>(plain.value).dither = false;
  const geom::Rect area{0, 0, kSide, kSide};
  const compose::RgbaBuffer pixels = compose::render_gradient_fill(plain, area, area);
  PreviewImage image{kSide, kSide, std::vector<uint8_t>(size_t{kSide} * kSide * 4)};
  for (size_t j = 0; j < pixels.pixel_count(); ++j) {
    const float* px = pixels.px(j);
    const Rgba8 c = premultiplied_rgba8({px[0], px[1], px[2], px[3]});
    // Four bytes per pixel: pixel 65, the second of the second row, starts at byte 260.
    uint8_t* out = image.rgba.data() + 4 * j;
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
  }
  return image;
}

uint64_t gradient_thumbnail_id(uint64_t key) {
  // The tag's hash seeds the key's hash; 14 is the tag's length without its terminating zero.
  return base::fnv1a64(std::span(reinterpret_cast<const uint8_t*>(&key), sizeof key),
                       base::fnv1a64(std::span(reinterpret_cast<const uint8_t*>("gradient-thumb"), 14)));
}

bool gradient_fill_thumbnail(WidgetMemory& memory, uint64_t key, const vector::Fill& fill, RectF rect,
                             const TextureUploader& upload) {
  if (!std::holds_alternative<vector::Fill::Gradient>(fill.value)) return false;
  const uint64_t id = gradient_thumbnail_id(key);
  GradientThumbnailEntry* entry = memory.find<GradientThumbnailEntry>(id);
  if (!entry || !(entry->fill == fill)) {
    std::optional<PreviewImage> image = render_gradient_thumbnail(fill);
    // The gradient check above is the renderer's own, so the image holds a value here.
    gpu::gl::TextureHandle texture = upload("gradient-thumb-" + std::to_string(key), *image);
    // Replacing the entry lets go of the old texture.
    memory.store(id, GradientThumbnailEntry{fill, std::move(texture)});
    // The old pointer may be null or stale after the store.
    entry = memory.find<GradientThumbnailEntry>(id);
  }
  if (ImGui::IsRectVisible(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1))) {
    paint_checkerboard(rect, 5);
    // An empty handle leaves just the checkerboard, and no new upload is tried while the stored
    // fill still matches.
    if (entry->texture) premultiplied_image(entry->texture->id(), rect);
  }
  return true;
}

}  // namespace qv::ui
