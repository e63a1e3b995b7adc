// The CPU canvas: one texture per document holding the displayed picture composited on the CPU,
// recomposited only when the revision or the display key changed, and then only in the changed
// rectangle when that is known. Documents longer than 4096 pixels on a side are composited reduced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "compose/preview.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"
#include "ui/state/canvas_state.hpp"

namespace qv::ui {

struct AppState;

struct CpuCanvasTexture {
  CpuCanvasTexture() = default;
  CpuCanvasTexture(CanvasTextureRef t, float s) : texture(std::move(t)), scale(s) {}
  CanvasTextureRef texture;
  float scale = 1;  // texture pixels per document pixel
  // A window's texture (a document too large to hold whole): the document pixels it shows, and how
  // far across and down the texture they reach (its last texels may pass the page's edge).
  std::optional<geom::Rect> cover;
  float u1 = 1.0f, v1 = 1.0f;
};
// The slot's texture, refreshed as needed; none for an index beyond the slots or a slot without a
// document. A document past kCanvasWindowPixels is held as the window `view` needs, with the GPU
// canvas's rules (the whole document at a reduced level without a view): a new window recomposites
// all of it ("window"), a held one that serves the view only the changed part inside it
// ("window-rect").
std::optional<CpuCanvasTexture> cpu_canvas_texture(
    AppState& state, CanvasTextureStore& store, size_t index,
    const std::optional<CanvasViewRequest>& view = std::nullopt);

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

// Brings `table` to the document's display look, built again only when the document's display
// fingerprint moved; a failed build is shown once as "Color management: {error}" and leaves no table.
// True when the table was made again.
bool refresh_display_table(AppState& state, DisplayTable& table, const doc::Document& document);
// What a picture of the document's own values goes through to look as the canvas shows them: the
// document's 32-bit preview, then `table`.
CanvasColorManagement display_color_management(const AppState& state, const doc::Document& document,
                                               const DisplayTable& table);

// Textures made in the window's GL context.
class GlTextureStore final : public CanvasTextureStore {
 public:
  CanvasTextureRef create(std::string_view name, uint32_t width, uint32_t height, std::vector<uint8_t> rgba,
                          gpu::gl::Sampling sampling = {}) override;
  bool update(CanvasTexture& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
              std::span<const uint8_t> rgba) override;
  // The context's GL_MAX_TEXTURE_SIZE, read once.
  uint32_t max_texture_side() const override;
};

// The channel view's picture (ui/canvas/render/channel_view.hpp) of the whole of document `index`, as a
// straight-alpha texture the canvas draws over the document rectangle `rect`. Documents longer than the
// store's texture side allows are made at 1/V of their size (`channel_view_factor`). The texture is made
// again only when the revision, the settings' key or V changed; the edit right after the one it shows,
// with a known changed region, redraws only that region widened to whole texels. None while the plain
// composite shows, for an index out of range, or when the picture cannot be made.
struct ChannelViewTexture {
  CanvasTextureRef texture;
  geom::Rect rect;
};
std::optional<ChannelViewTexture> channel_view_texture(AppState& state, CanvasTextureStore& store, size_t index);
// V for a document: m = the maximum texture side held within 256..4096, V = ceil(longer side / m), at
// least 1.
uint32_t channel_view_factor(uint32_t max_texture_side, uint32_t width, uint32_t height);
// The settings as the cache's key text, compact JSON: {"target", "colorHidden", "alphaVisible",
// "quickMaskHidden", "layerMask"} and the colour-display preference as "colorDisplay" (it changes the
// picture too).
std::string channel_view_key_text(const engine::ChannelViewState& view, bool color_display);
// h = 1, then h = h × 0x100000001b3 + byte for every byte (wrapping).
uint64_t channel_view_key_hash(std::string_view text);

// After a committed brush stroke whose live preview the texture shows: the texture counts as showing
// the document at the preview's revision, so the commit refreshes only the stroke's rectangle.
void adopt_committed_preview(AppState& state, uint64_t document_key, uint64_t preview_key, uint64_t revision);

// The slot revision of document `document_id` whose picture the canvas's texture holds, as its last
// refresh left it (the GPU canvas's where it draws, else the CPU canvas's); none before its first refresh.
// What a frame drawn after an edit shows of it: a revision before the edit's is a picture from before.
std::optional<uint64_t> canvas_shown_revision(const AppState& state, uint64_t document_id);

// Drops the textures and edit previews of documents that are no longer open.
void prune_canvas_textures(AppState& state);

}  // namespace qv::ui
