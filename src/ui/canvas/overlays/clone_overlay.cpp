/*
 * Draws a preview of the clone source over the canvas in two stages. First the tool, source,
 * stroke and pointer state are reduced to a view: a linear map, an anchor, a layer and the drawing
 * options. Then a reduced picture of that layer is made, or the kept one reused, and placed
 * through the map as a textured mesh. The picture lives in the canvas state between frames and
 * depends only on the content, so moving the pointer changes the mesh but not the picture.
 */
#include "ui/canvas/overlays/clone_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/render/transform_textures.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

// Upper limit for the picture's longer side in texels; the store's own limit can lower it further.
constexpr uint32_t kPictureSide = 2048;
constexpr int kCircleSegments = 64;

bool is_clone_tool(Tool t) {
  return t == Tool::Healing || t == Tool::CloneStamp;
}

// The picture's area: the canvas and round it a margin of at least one whole reduction step, so the
// texels past its edge are transparent and the clamped sampling of a point beyond it shows nothing.
geom::Rect picture_bounds(const doc::Document& d, uint32_t side) {
  const int64_t longest = std::max<int64_t>({int64_t{d.width}, int64_t{d.height}, 1});
  // The division rounds up to the document pixels one texel may cover, and one more is added. For
  // a side of 2048, a document 4096 long gives 2 + 1 = 3 pixels of margin and one 1000 long gives
  // 1 + 1 = 2.
  const auto margin = static_cast<int32_t>((longest + side - 1) / side + 1);
  return {-margin, -margin, static_cast<int32_t>(d.width) + margin, static_cast<int32_t>(d.height) + margin};
}

// A name not listed here, normal included, draws as plain Over.
OverlayShape::Blend blend_of(std::string_view mode) {
  if (mode == "darken") return OverlayShape::Blend::Darker;
  if (mode == "lighten") return OverlayShape::Blend::Lighter;
  if (mode == "difference") return OverlayShape::Blend::Exclusion;
  return OverlayShape::Blend::Over;
}

// Opacity counts only for the darken picture, which has it baked in. For the other blends it is
// applied as a tint, so dragging the opacity reuses the same picture.
bool picture_fits(const CloneOverlayPicture& p, const engine::DocumentPtr& document,
                  const CloneOverlayView& v) {
  const bool over_white = v.blend == OverlayShape::Blend::Darker;
  return p.document == document && p.layer == v.layer && p.inverted == v.invert &&
         p.over_white == over_white && (!over_white || p.faded == v.opacity);
}

CloneOverlayPicture make_picture(CanvasTextureStore& store, const engine::DocumentPtr& document,
                                 const CloneOverlayView& v) {
  CloneOverlayPicture p;
  // The picture holds the document it was made from, which is what the next frame compares
  // against.
  p.document = document;
  p.layer = v.layer;
  p.inverted = v.invert;
  p.over_white = v.blend == OverlayShape::Blend::Darker;
  p.faded = v.opacity;
  const bool invert = v.invert, over_white = p.over_white;
  const float faded = v.opacity;
  const uint64_t layer = v.layer;
  // At least 1, since the margin calculation divides by it.
  const uint32_t side = std::max<uint32_t>(1, std::min(store.max_texture_side(), kPictureSide));
  p.bounds = picture_bounds(*document, side);
  const std::optional<doc::Document> isolated = isolated_layer_document(*document, layer, nullptr);
  // The picture is returned without a texture but with its keys filled in. The caller keeps it, so
  // the attempt is not repeated each frame until a key changes.
  if (!isolated) return p;
  auto [image, uv] = reduced_image(p.bounds, side, [&](const geom::Rect& strip) {
    const compose::RgbaBuffer buffer = compose::composite_region(*isolated, strip);
    std::vector<float> px(buffer.pixels.begin(), buffer.pixels.end());
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
      // Inversion must come before the blend over white. Done after it, the white of the empty
      // parts would turn black, and a minimum would paint that over the canvas.
      if (invert)
        for (size_t c = 0; c < 3; ++c) px[i + c] = 1.0f - std::clamp(px[i + c], 0.0f, 1.0f);
      if (over_white) {
        // White is what the smaller of two leaves alone: the transparent part and the faded share.
        const float a = std::clamp(px[i + 3], 0.0f, 1.0f);
        // At opacity 0.5, an opaque channel of 0.2 becomes 1 - 0.5 * 0.8 = 0.6. With alpha 0 the
        // result is 1, whatever the colour.
        for (size_t c = 0; c < 3; ++c)
          px[i + c] = 1.0f - faded * a * (1.0f - std::clamp(px[i + c], 0.0f, 1.0f));
        // Alpha is already accounted for in the colour, so the texel becomes opaque.
        px[i + 3] = 1.0f;
      }
    }
    return px;
  });
  p.uv = uv;
  p.texture = store.create("clone-overlay", image.width, image.height, std::move(image.bytes));
  return p;
}

}  // namespace

// With an identity matrix, anchor (10, 10) and source (100, 50), the destination (13, 14) reads
// from (103, 54).
std::array<double, 2> CloneOverlayView::source_of(std::array<double, 2> d) const {
  const double dx = d[0] - anchor[0], dy = d[1] - anchor[1];
  return {source[0] + m[0] * dx + m[1] * dy, source[1] + m[2] * dx + m[3] * dy};
}

// Solves the same map for the destination with the inverse of the 2 by 2 matrix. The determinant
// test is written as a negation so that NaN fails it too.
std::array<double, 2> CloneOverlayView::destination_of(std::array<double, 2> s) const {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!(std::abs(det) > 1e-300) || !std::isfinite(det)) return anchor;
  const double sx = s[0] - source[0], sy = s[1] - source[1];
  return {anchor[0] + (m[3] * sx - m[1] * sy) / det, anchor[1] + (m[0] * sy - m[2] * sx) / det};
}

std::optional<CloneOverlayView> clone_overlay_view(const AppState& state) {
  if (!is_clone_tool(current_tool(state))) return std::nullopt;
  const engine::CloneOverlay& o = state.engine.clone_overlay;
  if (!o.show) return std::nullopt;
  const auto& sources = state.engine.clone_sources;
  const engine::CloneSource& slot =
      sources[std::min<size_t>(state.engine.active_clone_source, sources.size() - 1)];
  if (!slot.source) return std::nullopt;
  const engine::DocumentSlot* active = engine::active_slot(state.engine);
  if (!active || !active->document) return std::nullopt;

  CloneOverlayView v;
  // A layer id stored with the source may no longer exist in the active document, so it is looked
  // up before use, and the active layer stands in when it is gone.
  if (slot.layer && doc::find_layer(*active->document, *slot.layer))
    v.layer = *slot.layer;
  else if (active->active_layer_id && doc::find_layer(*active->document, *active->active_layer_id))
    v.layer = *active->active_layer_id;
  else
    return std::nullopt;

  const auto& stroke = state.canvas.tools.stroke;
  // A stroke counts only if a clone tool made it and it has points, which makes the front and back
  // reads below valid.
  const bool stroking = stroke && is_clone_tool(stroke->tool) && !stroke->points.empty();
  if (stroking && o.auto_hide) return std::nullopt;
  std::optional<std::array<double, 2>> pointer = state.canvas.pointer_doc;
  // While stroking, the last recorded point replaces the pointer, so the clip circle follows the
  // stroke even if no pointer position is known.
  if (stroking) pointer = std::array<double, 2>{stroke->points.back().x, stroke->points.back().y};

  const bool aligned = state.ui.tool_options.clone_aligned;
  if (aligned && slot.anchor)
    v.anchor = {slot.anchor->x, slot.anchor->y};
  else if (stroking)
    v.anchor = {stroke->points.front().x, stroke->points.front().y};
  else if (pointer)
    v.anchor = *pointer;
  else
    return std::nullopt;

  if (o.clipped) {
    if (!pointer) return std::nullopt;
    // Half the brush size, but at least half a pixel: size 30 gives 15, size 0 gives 0.5. An
    // infinite size also falls back to 0.5.
    const double radius = std::max(0.5, double(state.engine.tool_settings.settings.size) * 0.5);
    v.clip = std::array<double, 3>{(*pointer)[0], (*pointer)[1], std::isfinite(radius) ? radius : 0.5};
  }
  v.source = {slot.source->x, slot.source->y};
  v.m = engine::clone_transform_matrix(slot.width, slot.height, slot.rotation, slot.flip_h, slot.flip_v);
  // NaN is tested first because clamping would let it through. A setting of 60 becomes 0.6.
  v.opacity = std::isnan(o.opacity) ? 0.0f : std::clamp(o.opacity, 0.0f, 100.0f) / 100.0f;
  v.invert = o.invert;
  v.blend = blend_of(o.blend);
  return v;
}

// Both `out` and the drawn record are cleared before any early return, so a frame that draws
// nothing never reports an old overlay.
void clone_source_overlay(AppState& state, CanvasTextureStore& store, const CanvasMapping& map,
                          OverlayShapes& out) {
  out.clear();
  state.canvas.clone_overlay_drawn.reset();
  const std::optional<CloneOverlayView> v = clone_overlay_view(state);
  std::optional<CloneOverlayPicture>& kept = state.canvas.clone_overlay;
  if (!v) {
    kept.reset();  // nor does it keep a document alive that may since have closed
    return;
  }
  // Nothing is visible at zero opacity, but the kept picture stays for when the opacity rises
  // again.
  if (!(v->opacity > 0)) return;
  // The slot and its document are known to exist, since a view is made only with both.
  const engine::DocumentPtr& document = engine::active_slot(state.engine)->document;
  if (!kept || !picture_fits(*kept, document, *v)) kept = make_picture(store, document, *v);
  if (!kept->texture) return;

  const geom::Rect& b = kept->bounds;
  // Never zero: the margin is at least 2 on each side, so the divisions below are defined.
  const double bw = b.width(), bh = b.height();
  OverlayShape s;
  s.kind = OverlayShape::Kind::TexturedMesh;
  s.texture = kept->texture;
  // Each vertex samples the picture where the destination point maps: exact for the map's affine
  // placement, since the painter interpolates the coordinates linearly across each triangle.
  const auto vertex = [&](std::array<double, 2> d) {
    const std::array<double, 2> at = v->source_of(d);
    const auto screen = map.doc_to_screen(d[0], d[1]);
    s.points.push_back({static_cast<float>(screen[0]), static_cast<float>(screen[1])});
    s.uvs.push_back({static_cast<float>((at[0] - b.x0) / bw) * kept->uv[0],
                     static_cast<float>((at[1] - b.y0) / bh) * kept->uv[1]});
  };
  // The circle is a triangle fan with the centre at index 0 and the rim at 1 to 64. The cut
  // happens in destination space, so the brush's circle stays a circle in the document however the
  // source is turned or scaled.
  if (v->clip) {
    const auto [cx, cy, r] = *v->clip;
    vertex({cx, cy});
    for (int i = 0; i < kCircleSegments; ++i) {
      const double t = 2 * 3.14159265358979323846 * i / kCircleSegments;
      vertex({cx + r * std::cos(t), cy + r * std::sin(t)});
      // The last rim point joins back to the first: for i = 63 the triangle is 0, 64, 1.
      const auto next = static_cast<uint32_t>(i + 1 == kCircleSegments ? 1 : i + 2);
      s.indices.insert(s.indices.end(), {0u, static_cast<uint32_t>(i + 1), next});
    }
  } else {
    // Without a clip the whole picture is shown. Its corners are taken back to the destination
    // points that display them, and `vertex` then maps those forward again for the texture
    // coordinates. A map with no inverse puts all four on the anchor, giving a mesh with no area.
    for (const auto& corner : {std::array<double, 2>{double(b.x0), double(b.y0)},
                               {double(b.x1), double(b.y0)},
                               {double(b.x1), double(b.y1)},
                               {double(b.x0), double(b.y1)}})
      vertex(v->destination_of(corner));
    s.indices = {0, 1, 2, 0, 2, 3};
  }
  // One vertex that is not finite drops the whole mesh, since its triangles could not be placed.
  for (const auto& p : s.points)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
  // A premultiplied tint fades the picture; the darken picture is faded already.
  const auto a = kept->over_white ? uint8_t{255} : static_cast<uint8_t>(std::lround(v->opacity * 255.0f));
  // All four channels carry the same factor because the tint is premultiplied. Opacity 0.5 gives
  // 127.5, which rounds to 128.
  s.colours.assign(s.points.size(), Rgba8{a, a, a, a});
  s.blend = v->blend;
  out.push_back(std::move(s));
  // Recorded only once the shape is in `out`, so the record matches what was handed over.
  state.canvas.clone_overlay_drawn = CloneOverlayDrawn{
      v->layer, v->source, v->anchor, v->clip, v->opacity, v->invert, state.engine.clone_overlay.blend};
}

}  // namespace qv::ui
