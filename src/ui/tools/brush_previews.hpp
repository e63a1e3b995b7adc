// The pictures the brush panels show: a tip rendered at a thumbnail's size and a sample stroke of the
// whole settings, each cached as a named preview texture and rendered again only when what it shows
// changes. A sampled tip counts by its samples, never by the preset's name or the tile's address, so
// a preset redefined under the same name shows its new tip.
#pragma once

#include <cstdint>
#include <string_view>

#include "paint/brush_settings.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// How many previews were rendered since the memory was made: the steady frame renders none.
struct BrushPreviewStats {
  uint64_t tip_renders = 0, stroke_renders = 0;
};
BrushPreviewStats brush_preview_stats(WidgetMemory& memory);

// A tip's content hash: its samples and sides (0 for the round tip). Remembered per tile while the
// tile lives, so a steady frame hashes nothing.
uint64_t tip_content_hash(WidgetMemory& memory, const paint::TipShape& tip);

// The tip alone, `px` × `px` premultiplied RGBA8 in `tint`: the dab at its hardness, angle (degrees)
// and roundness filling the square. A side of 0 is taken as 1, one above 512 as 512.
PreviewImage render_brush_tip_image(const paint::TipShape& tip, float hardness, float angle, float roundness,
                                    uint32_t px, Rgba8 tint);
// The texture of that tip under `key` ("brushes-tip:" and a preset's name): cached under a hash of the
// tip's samples, the numbers, the size and the tint.
gpu::gl::TextureHandle brush_tip_texture(WidgetMemory& memory, std::string_view key, const paint::TipShape& tip,
                                         float hardness, float angle, float roundness, uint32_t px, Rgba8 tint);

// A sample stroke with the settings across `width` × `height` (each at most 2048), premultiplied RGBA8
// in `tint`; the brush is drawn no larger than the strip allows.
PreviewImage render_brush_stroke_image(const paint::BrushSettings& settings, uint32_t width, uint32_t height,
                                       Rgba8 tint);
gpu::gl::TextureHandle render_brush_stroke_preview(WidgetMemory& memory, std::string_view id,
                                                   const paint::BrushSettings& settings, uint32_t width,
                                                   uint32_t height, Rgba8 tint);

}  // namespace qv::ui
