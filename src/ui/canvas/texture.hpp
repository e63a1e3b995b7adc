// The CPU canvas: one texture per document holding the displayed picture composited on the CPU,
// recomposited only when the revision or the display key changed, and then only in the changed
// rectangle when that is known. Documents longer than 4096 pixels on a side are composited reduced.
#pragma once

#include <cstdint>
#include <optional>

#include "compose/preview.hpp"
#include "ui/state/canvas_state.hpp"
#include "ui/canvas/gpu_canvas.hpp"

namespace qv::ui {

struct AppState;

struct CpuCanvasTexture {
  CanvasTextureRef texture;
  float scale = 1;  // texture pixels per document pixel
};
// The slot's texture, refreshed as needed; none for an index beyond the slots or a slot without a
// document.
std::optional<CpuCanvasTexture> cpu_canvas_texture(AppState& state, CanvasTextureStore& store, size_t index);

// A composite as the 8-bit straight-alpha RGBA the painter shows: the composite is display RGB already,
// so it is the compositor's own rounding.
compose::Rgba8Image display_image(const compose::RgbaBuffer& buffer);

// The colour management the CPU canvas bakes into its texture, as the GPU canvas applies it per
// fragment: the 32-bit preview, then the display table (mode 0 none, 1 the table, 2 with the gamut
// warning).
struct CanvasColorManagement {
  CanvasPreview32 preview;
  std::span<const uint8_t> lut;
  uint32_t lut_edge = 0;
  uint8_t mode = 0;
  CanvasDisplaySettings settings;
  bool active() const { return preview.gain > 0 || mode != 0; }
};
compose::Rgba8Image display_image(const compose::RgbaBuffer& buffer, const CanvasColorManagement& color);

// Textures made in the window's GL context.
class GlTextureStore final : public CanvasTextureStore {
 public:
  CanvasTextureRef create(std::string_view name, uint32_t width, uint32_t height, std::vector<uint8_t> rgba,
                          gpu::gl::Sampling sampling = {}) override;
  bool update(CanvasTexture& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
              std::span<const uint8_t> rgba) override;
};

// The channel view's picture (ui/canvas/channel_view.hpp) of the part of document `index` in view, as
// a straight-alpha texture the canvas draws over the document at `rect`: `visible` (document pixels)
// is clipped to the document, sampled every step ≥ 1/`device_per_doc` pixels (the step grows until
// the texture is at most 4096 × 4096) and made again only when the slot's revision, its channel view,
// the colour-display preference or the rectangle changed. None while the plain composite shows or the
// picture cannot be made.
struct ChannelViewTexture {
  CanvasTextureRef texture;
  geom::Rect rect;
};
std::optional<ChannelViewTexture> channel_view_texture(AppState& state, CanvasTextureStore& store, size_t index,
                                                       const geom::Rect& visible, float device_per_doc);
// The sampling step of the channel view for `rect` at `device_per_doc` device pixels per document
// pixel: a sample per device pixel or fewer, and at most 4096 samples a side.
uint32_t channel_view_step(const geom::Rect& rect, float device_per_doc);

// After a committed brush stroke whose live preview the texture shows: the texture counts as showing
// the document at the preview's revision, so the commit refreshes only the stroke's rectangle.
void adopt_committed_preview(AppState& state, uint64_t document_key, uint64_t preview_key, uint64_t revision);

// Drops the textures and edit previews of documents that are no longer open.
void prune_canvas_textures(AppState& state);

}  // namespace qv::ui
