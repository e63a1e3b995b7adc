// The pictures the brush panels show: one dab of a tip as a square thumbnail and a sample stroke of the
// whole settings, painted by the paint engine. Each finished picture is a texture of the one preview
// cache (`BrushPreviewCache`) under the name its caller gives, rendered again only when the key of what
// it shows changes. A sampled tip counts by its samples, never by the preset's name or the tile's
// address, so a preset redefined under the same name shows its new tip.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "paint/brush_settings.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The textures of tips and strokes live in the window's preview cache, beside the other previews; the
// Brushes tab drops those of presets that are gone (`prune_preset_previews`).
using BrushPreviewCache = PreviewTextureCache;

// How many pictures were rendered since the memory was made: a steady frame renders none.
struct BrushPreviewStats {
  uint64_t tip_renders = 0, stroke_renders = 0;
};
BrushPreviewStats brush_preview_stats(WidgetMemory& memory);

// One dab: side × side coverages in [0, 1], row by row, top row first.
struct TipMask {
  uint32_t side = 0;
  std::vector<float> values;
};
// The mask's side for a tip `size` pixels wide: 2 below 3, else the size, at most 512.
uint32_t tip_mask_side(uint32_t size);
// The tip at its hardness (the round tip only), angle (degrees, counter-clockwise) and roundness
// (0.01…1), mirrored as asked (a sampled tip only: the round one is symmetric), filling the square;
// each pixel the mean of four samples. A sampled tip whose sample count is not its width × height is
// empty. Numbers that are not finite count as hardness 1, angle 0, roundness 1.
TipMask render_tip_mask(const paint::TipShape& tip, float hardness, float angle, float roundness, bool mirror_x,
                        bool mirror_y, uint32_t size);
// The same, pixel by pixel on one thread: what the fast one is checked and measured against.
TipMask render_tip_mask_reference(const paint::TipShape& tip, float hardness, float angle, float roundness,
                                  bool mirror_x, bool mirror_y, uint32_t size);

// The keys (SipHash-1-3 under (0, 0), fed field by field): a bitmap by its sides, count and at most
// 8191 of its samples (every ⌊count / 4096⌋-th once the count reaches 4096); a tip picture by the tip,
// hardness, angle, roundness and mirror flags; a stroke picture by every setting that changes a stroke
// (not the colours, the mixer or the section locks).
uint64_t hash_tip_bitmap(const paint::GrayTile& tile);
uint64_t tip_preview_hash(const paint::TipShape& tip, float hardness, float angle, float roundness, bool mirror_x,
                          bool mirror_y);
uint64_t brush_preview_hash(const paint::BrushSettings& settings);

// The tip texture's pixels, straight RGBA8: the colour's red, green and blue with the mask as alpha.
// The side is the size kept within 3…512, so that the picture and its mask are the same square.
PreviewImage tip_texture_image(const paint::TipShape& tip, float hardness, float angle, float roundness,
                               uint32_t size, Rgba8 colour);
// The texture of that tip under `name` (the caller's, "brushes-tip:" and a preset's name, say).
gpu::gl::TextureHandle brush_tip_texture(WidgetMemory& memory, std::string_view name, const paint::TipShape& tip,
                                         float hardness, float angle, float roundness, uint32_t size, Rgba8 colour);

// One S-shaped sample stroke across `width` × `height` (each at most 4096) painted with the settings in
// `colour` (straight RGBA8 rows, width × height × 4 bytes): the brush fitted to 55 % of the height,
// erasing and build-up off and a fixed seed, so the same settings always give the same picture.
std::vector<uint8_t> render_stroke_preview(const paint::BrushSettings& settings, uint32_t width, uint32_t height,
                                           std::array<float, 4> colour);
// The texture of that stroke under `name` ("settings-strip", "brushes-stroke:" and a preset's name).
gpu::gl::TextureHandle brush_stroke_texture(WidgetMemory& memory, std::string_view name,
                                            const paint::BrushSettings& settings, uint32_t width, uint32_t height,
                                            Rgba8 colour);

// Straight RGBA8 to the premultiplied form the toolkit's textures hold, in place.
void premultiply_rgba8(std::vector<uint8_t>& rgba);

}  // namespace qv::ui
