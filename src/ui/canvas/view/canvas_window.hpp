// The view window of a document too large to hold whole: which part at which level a canvas texture
// holds for a view, and the composite of that part. Both canvases (the GPU canvas and the CPU canvas)
// keep such documents through these rules, so they show the same texels.
#pragma once

#include <cstdint>
#include <optional>

#include "compose/proxy.hpp"
#include "compose/records.hpp"
#include "doc/document.hpp"
#include "geom/geom.hpp"

namespace qv::ui {

// Documents past this many pixels are never held whole: their texture is a window on the part the
// view shows, at the view's scale, so its size follows the screen and not the document.
inline constexpr uint64_t kCanvasWindowPixels = uint64_t{1} << 26;  // 8192 × 8192
// The longest edge of a window's texture, in texels.
inline constexpr uint32_t kCanvasWindowEdge = 4096;
bool canvas_uses_window(uint32_t width, uint32_t height);

// What a canvas view asks of a windowed texture: the document pixels it shows and how many device
// pixels one document pixel takes (the smaller of the two axes).
struct CanvasViewRequest {
  geom::Rect visible;
  float scale = 1.0f;
};
// A window: `region` of the document (inside it, its corner on the level's grid) held at level
// `level`, one texel for 2^level × 2^level document pixels (a point sample at the block's corner), in
// a texture of width × height texels.
struct CanvasWindow {
  geom::Rect region;
  uint32_t level = 0;
  uint32_t width = 0, height = 0;
  uint32_t factor() const { return uint32_t{1} << level; }
  friend bool operator==(const CanvasWindow&, const CanvasWindow&) = default;
};
// The mip level a view at `scale` (device pixels per document pixel) reads first: the coarsest level
// whose texel still covers no more than one device pixel; 0 above a scale of one half (and for a scale
// that is no positive number), at most 30. The canvas's trilinear filter blends it with the next.
uint32_t canvas_view_level(double scale);
// The window for a view of a width × height document: the finest level whose texels are no smaller
// than a device pixel (level 0 from a scale of one up), the visible part grown by half its size on
// every side so a scroll of less than that recomposites nothing, both within the document, coarser
// levels taken while the texture would pass `max_edge`. Without a view, the whole document.
CanvasWindow canvas_view_window(uint32_t width, uint32_t height, const std::optional<CanvasViewRequest>& view,
                                uint32_t max_edge = kCanvasWindowEdge);
// Whether a window already held shows `view` as canvas_view_window would: the same level and the
// visible part (within the document) inside its region.
bool canvas_window_serves(const CanvasWindow& held, uint32_t width, uint32_t height,
                          const std::optional<CanvasViewRequest>& view,
                          uint32_t max_edge = kCanvasWindowEdge);

// The texels of `window` (its own coordinates, 0..width × 0..height) whose sample points, their
// blocks' corners, the document rectangle `part` touches; empty when none.
geom::Rect canvas_window_texels(const CanvasWindow& window, const geom::Rect& part);

// The document pixels the window's texels cover, held within the document: the texture's last
// texels may span past the page's edge, which bounds what they draw.
geom::Rect canvas_window_cover(const CanvasWindow& window, uint32_t width, uint32_t height);

// A reduced copy of `document` at 1 / `factor` for composites at a window's level, holding pixels only
// where they sample `only`. Pixel surfaces are point-sampled; effects, vector masks and their
// feathers, shape outlines and strokes (their stored renderings made again from them over the part),
// text and smart-object placements are scaled with it, so a
// document whose look is not its pixels alone is drawn at the reduced scale as that scale's own
// document would be, never from a full-resolution composite. None when the document holds something
// whose look cannot be scaled that way (a smart object drawn from its source): the caller
// box-filters its full-resolution composite then. With `kept`, the reduced surfaces whose sources did not
// change since the last copy made with it are taken from it (see compose::ReducedCopies).
std::optional<doc::Document> canvas_window_document(const doc::Document& document, uint32_t factor,
                                                    const geom::Rect& only, compose::ReducedCopies* kept = nullptr);

// Composites the texels of a window part by part (bands of rows), from one reduced copy and one
// composite context made for all of them: level 0 composites the document itself (so 100 % shows
// its exact pixels), a reduced level the reduced copy of canvas_window_document.
class CanvasWindowComposite {
 public:
  // `texels` as canvas_window_texels gives them; `kept` as canvas_window_document takes it, for a caller
  // that composites the same document again after edits.
  CanvasWindowComposite(const doc::Document& document, const CanvasWindow& window, const geom::Rect& texels,
                        compose::ReducedCopies* kept = nullptr);
  // The straight-alpha display pixels of `band` (window texels, inside the texels given at
  // construction), exactly the band: what the composite lacks is transparent.
  compose::RgbaBuffer band(const geom::Rect& band) const;
  // Whether the reduced level is drawn from a box filter of the full-resolution composite.
  bool box_filtered() const { return box_; }

 private:
  const doc::Document& document_;
  CanvasWindow window_;
  std::optional<doc::Document> reduced_;
  std::optional<compose::CompositeContext> context_;
  bool box_ = false;
};

}  // namespace qv::ui
