/*
 * Chooses which part of a large document a texture holds for a view and at which reduced level,
 * then composites that part. canvas_view_window makes the choice, canvas_window_serves tells
 * whether a held window still suffices, and canvas_window_texels turns a document rectangle into
 * the texels to redraw. A CanvasWindowComposite built for those texels prepares its source once, a
 * reduced copy where one can be made, and then renders bands from it. Coordinates pass between
 * document pixels, the level's grid (document pixels divided by 2^level) and window texels (that
 * grid counted from the window's corner), with 64-bit steps in between.
 */
#include "ui/canvas/view/canvas_window.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "compose/proxy.hpp"
#include "compose/shape.hpp"
#include "doc/pixel_sizes.hpp"
#include "edit/documents/vectors.hpp"
#include "edit/layers/walk.hpp"
#include "ui/canvas/view/display.hpp"

namespace qv::ui {

// Widened before the multiplication so large sizes cannot overflow. A document of exactly 8192 ×
// 8192 is still held whole.
bool canvas_uses_window(uint32_t width, uint32_t height) {
  return uint64_t{width} * height > kCanvasWindowPixels;
}

// Climbs while the next level's texel would still fit in one device pixel: at scale 0.3, 2 × 0.3 =
// 0.6 passes and 4 × 0.3 = 1.2 does not, so the level is 1.
uint32_t canvas_view_level(double scale) {
  uint32_t level = 0;
  if (std::isfinite(scale) && scale > 0)
    while (level < 30 && std::ldexp(1.0, static_cast<int>(level) + 1) * scale <= 1.0) ++level;
  return level;
}

CanvasWindow canvas_view_window(uint32_t width, uint32_t height, const std::optional<CanvasViewRequest>& view,
                                uint32_t max_edge) {
  CanvasWindow out;
  if (width == 0 || height == 0) return out;
  max_edge = std::max(max_edge, 1u);
  const int64_t W = width, H = height;
  int64_t x0 = 0, y0 = 0, x1 = W, y1 = H;
  uint32_t level = 0;
  if (view) {
    const geom::Rect seen =
        geom::rect_intersect(view->visible, {0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)});
    // A view that misses the page keeps the whole document as its region; only its scale still
    // counts.
    if (!seen.empty()) {
      // A visible span of 3000 to 5000 has a margin of 1000 and becomes 2000 to 6000, cut at the
      // page's edges.
      const int64_t mx = seen.width() / 2, my = seen.height() / 2;
      x0 = std::max<int64_t>(0, seen.x0 - mx);
      y0 = std::max<int64_t>(0, seen.y0 - my);
      x1 = std::min<int64_t>(W, int64_t{seen.x1} + mx);
      y1 = std::min<int64_t>(H, int64_t{seen.y1} + my);
    }
    level = canvas_view_level(view->scale);
  }
  // Each pass moves the corner down to the level's grid and rounds the texel count up. With an
  // edge limit of 4096, a span of 1001 to 9000 needs 7999 texels at level 0; at level 1 it starts
  // at 1000 and fits in 4000. Level 30 is accepted whatever its size, which ends the loop.
  for (;; ++level) {
    const int64_t f = int64_t{1} << level;
    const int64_t ax = x0 / f * f, ay = y0 / f * f;
    const int64_t tw = (x1 - ax + f - 1) / f, th = (y1 - ay + f - 1) / f;
    if ((tw <= max_edge && th <= max_edge) || level >= 30) {
      // The far edges are not moved to the grid, so the last texel's block may reach past the
      // region.
      out.region = {static_cast<int32_t>(ax), static_cast<int32_t>(ay), static_cast<int32_t>(x1),
                    static_cast<int32_t>(y1)};
      out.level = level;
      out.width = static_cast<uint32_t>(tw);
      out.height = static_cast<uint32_t>(th);
      return out;
    }
  }
}

// The wanted region itself is not compared, only its level: a scroll that uses up part of the
// margin keeps the held window. The level comes from canvas_view_window because `max_edge` may
// have pushed it above the one the scale asks for.
bool canvas_window_serves(const CanvasWindow& held, uint32_t width, uint32_t height,
                          const std::optional<CanvasViewRequest>& view, uint32_t max_edge) {
  const CanvasWindow wanted = canvas_view_window(width, height, view, max_edge);
  if (held.level != wanted.level) return false;
  const geom::Rect whole{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  geom::Rect seen = view ? geom::rect_intersect(view->visible, whole) : whole;
  // Matches canvas_view_window, which takes the whole document for a view that misses it.
  if (seen.empty()) seen = whole;
  return held.region.x0 <= seen.x0 && held.region.y0 <= seen.y0 && held.region.x1 >= seen.x1 &&
         held.region.y1 >= seen.y1;
}

geom::Rect canvas_window_texels(const CanvasWindow& window, const geom::Rect& part) {
  if (window.width == 0 || window.height == 0) return {};
  const int64_t f = window.factor();
  const geom::Rect r = geom::rect_intersect(part, window.region);
  if (r.empty()) return {};
  // Starts round down and ends round up, so each block the part touches is included: with a factor
  // of 4 and a region starting at 0, pixels 5 to 9 give texels 1 to 3 (the end excluded).
  const int64_t tx0 = (r.x0 - window.region.x0) / f, ty0 = (r.y0 - window.region.y0) / f;
  const int64_t tx1 = std::min<int64_t>(window.width, (r.x1 - window.region.x0 + f - 1) / f);
  const int64_t ty1 = std::min<int64_t>(window.height, (r.y1 - window.region.y0 + f - 1) / f);
  if (tx0 >= tx1 || ty0 >= ty1) return {};
  return {static_cast<int32_t>(tx0), static_cast<int32_t>(ty0), static_cast<int32_t>(tx1),
          static_cast<int32_t>(ty1)};
}

// Goes by the texel count rather than the region: 3 texels at a factor of 4 from 0 cover 12 pixels
// even when the region ends at 10, unless the page ends sooner.
geom::Rect canvas_window_cover(const CanvasWindow& window, uint32_t width, uint32_t height) {
  const int64_t f = window.factor();
  return {window.region.x0, window.region.y0,
          static_cast<int32_t>(std::min<int64_t>(window.region.x0 + int64_t{window.width} * f, width)),
          static_cast<int32_t>(std::min<int64_t>(window.region.y0 + int64_t{window.height} * f, height))};
}

namespace {

// What a scaled copy cannot draw as its own size would: a smart object rendered from its source
// (its filters' radii are the source's own).
bool window_scale_refuses(std::span<const doc::Layer> layers) {
  for (const doc::Layer& l : layers) {
    // A smart object with a stored cache does not refuse; one without it does, at any depth of
    // groups.
    if (const auto* smart = std::get_if<doc::SmartObject>(&l.content); smart && !smart->cache) return true;
    if (const doc::GroupContent* g = l.group(); g && window_scale_refuses(g->children)) return true;
  }
  return false;
}

// The order of the walk matters: canvas_window_document puts the rectangles back by their index in
// the same walk.
void collect_artboards(std::span<doc::Layer> layers, std::vector<geom::Rect>& out) {
  edit::for_each_layer(layers, [&](doc::Layer& l) {
    if (const doc::GroupContent* g = l.group(); g && g->artboard) out.push_back(g->artboard->rect);
  });
}

}  // namespace

std::optional<doc::Document> canvas_window_document(const doc::Document& document, uint32_t factor,
                                                    const geom::Rect& only, compose::ReducedCopies* kept) {
  // Here the plain proxy is already the answer, and none of the rescaling below is needed.
  if (factor < 2 || compose::is_proxy_safe(document))
    return compose::build_proxy_document(document, factor, only, kept);
  // Checked before the proxy is built, so a refusal costs no copy.
  if (window_scale_refuses(document.layers)) return std::nullopt;
  doc::Document d = compose::build_proxy_document(document, factor, only, kept);
  const double s = 1.0 / factor;
  // The proxy has its artboards on the reduced grid already: the vectors' map leaves them there.
  std::vector<geom::Rect> boards;
  collect_artboards(d.layers, boards);
  const geom::Affine scale{{s, 0, 0, s, 0, 0}};
  const int64_t f = factor;
  // The part on the reduced grid, rounded outward: 10 to 21 at a factor of 4 becomes 2 to 6.
  const geom::Rect reduced_only =
      geom::rect_intersect(geom::Rect{static_cast<int32_t>(only.x0 / f), static_cast<int32_t>(only.y0 / f),
                                      static_cast<int32_t>((int64_t{only.x1} + f - 1) / f),
                                      static_cast<int32_t>((int64_t{only.y1} + f - 1) / f)},
                           doc::canvas_rect(d));
  for (doc::Layer& l : d.layers) edit::transform_layer_vectors(l, scale, true, d.resolution_dpi);
  size_t board = 0;
  for (doc::Layer& l : d.layers) doc::scale_layer_pixel_sizes(l, static_cast<float>(s));
  // Has to follow the two loops above: the shapes are rasterized from what those have scaled, and
  // the artboard rectangles are restored after the vectors' map.
  edit::for_each_layer(d.layers, [&](doc::Layer& l) {
    if (doc::GroupContent* g = l.group(); g && g->artboard && board < boards.size())
      g->artboard->rect = boards[board++];
    // A shape without a stored rendering is not given one here.
    if (auto* shape = std::get_if<vector::ShapeContent>(&l.content)) {
      // Its stored rendering again from the scaled outline, over the reduced part: edges covered as
      // the reduced document's own, where point samples of the full rendering would be jagged.
      if (shape->cache && !reduced_only.empty())
        shape->cache = compose::rasterize_shape(*shape, shape->cache->format, reduced_only, d.patterns);
    }
  });
  return d;
}

// `document` is kept by reference and must outlive this object. Level 0 composites it directly, a
// reduced level composites the reduced copy, and when that copy is refused `box_` is set and no
// context is made.
CanvasWindowComposite::CanvasWindowComposite(const doc::Document& document, const CanvasWindow& window,
                                             const geom::Rect& texels, compose::ReducedCopies* kept)
    : document_(document), window_(window) {
  const int64_t f = window.factor();
  if (f > 1 && !texels.empty()) {
    // The region's corner lies on the level's grid, so these divisions are exact.
    const int64_t ox = window.region.x0 / f, oy = window.region.y0 / f;
    // The samples of this part, and those whose effects reach into it.
    const int64_t reach = std::max(0, tree_effects_reach(document.layers));
    // With a factor of 4, `ox` = 100, texels 10 to 20 and a reach of 8, the source runs from 110 ×
    // 4 - 8 = 432 to 120 × 4 + 8 = 488.
    const geom::Rect source{
        static_cast<int32_t>(std::max<int64_t>(0, (ox + texels.x0) * f - reach)),
        static_cast<int32_t>(std::max<int64_t>(0, (oy + texels.y0) * f - reach)),
        static_cast<int32_t>(std::min<int64_t>((ox + texels.x1) * f + reach, document.width)),
        static_cast<int32_t>(std::min<int64_t>((oy + texels.y1) * f + reach, document.height))};
    reduced_ = canvas_window_document(document, static_cast<uint32_t>(f), source, kept);
    box_ = !reduced_;
  }
  if (!box_) context_ = compose::new_composite_context(reduced_ ? *reduced_ : document, nullptr);
}

// Moves the band from window texels to the level's grid for compositing, and returns the result in
// window texels again.
compose::RgbaBuffer CanvasWindowComposite::band(const geom::Rect& band) const {
  const int64_t f = window_.factor();
  const int64_t ox = window_.region.x0 / f, oy = window_.region.y0 / f;  // the window's corner on the level
  const geom::Rect at_level{static_cast<int32_t>(ox + band.x0), static_cast<int32_t>(oy + band.y0),
                            static_cast<int32_t>(ox + band.x1), static_cast<int32_t>(oy + band.y1)};
  compose::RgbaBuffer px;
  if (!box_) {
    // The document passed must be the one the context was made from in the constructor.
    px = compose::composite_with_context(reduced_ ? *reduced_ : document_, at_level,
                                         compose::kCompositeTileEdge, *context_);
  } else {
    // Rounded up like the window's texel count, so a page 10 pixels wide at a factor of 4 is 3
    // texels wide and its last partial block is kept.
    const uint32_t dw = static_cast<uint32_t>((int64_t{document_.width} + f - 1) / f);
    const uint32_t dh = static_cast<uint32_t>((int64_t{document_.height} + f - 1) / f);
    const geom::Rect source{
        static_cast<int32_t>(at_level.x0 * f), static_cast<int32_t>(at_level.y0 * f),
        static_cast<int32_t>(std::min<int64_t>(int64_t{at_level.x1} * f, document_.width)),
        static_cast<int32_t>(std::min<int64_t>(int64_t{at_level.y1} * f, document_.height))};
    px = compose::composite_downscaled(document_, dw, dh, source);
  }
  // The composite may cover a little more or less than the band (a box filter's own grid): what it
  // lacks stays transparent, what passes is left out. The result is in window texels. A composite of
  // exactly the band (the reduced copy's always is) is the result as it stands, without a copy.
  if (px.rect == at_level && px.pixels.size() == static_cast<size_t>(band.area()) * 4) {
    // Only the rectangle changes, from the level's grid to window texels; the pixels stay in
    // place.
    px.rect = band;
    return px;
  }
  compose::RgbaBuffer fitted(band);
  const geom::Rect common = geom::rect_intersect(px.rect, at_level);
  // Source and target rows have different widths and origins, so each offset is worked out from
  // its own rectangle. `fitted` is addressed through `at_level`, which has the band's size but
  // shares its coordinates with `px.rect`.
  for (int32_t yy = common.y0; yy < common.y1; ++yy)
    std::copy_n(px.px(static_cast<size_t>(yy - px.rect.y0) * static_cast<size_t>(px.rect.width()) +
                      static_cast<size_t>(common.x0 - px.rect.x0)),
                static_cast<size_t>(common.width()) * 4,
                fitted.px(static_cast<size_t>(yy - at_level.y0) * static_cast<size_t>(at_level.width()) +
                          static_cast<size_t>(common.x0 - at_level.x0)));
  return fitted;
}

}  // namespace qv::ui
