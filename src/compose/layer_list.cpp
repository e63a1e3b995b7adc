// The layer walk.
#include "compose/layer_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "color/display_convert.hpp"
#include "compose/adjust.hpp"
#include "compose/blend_if.hpp"
#include "compose/bounds.hpp"
#include "compose/coverage.hpp"
#include "compose/effects.hpp"
#include "compose/normal_over.hpp"
#include "compose/pixel.hpp"
#include "vector/coverage.hpp"

namespace qv::compose {

namespace {

using doc::Layer;
using doc::LayerKind;

Rgba load(const float* p) { return {p[0], p[1], p[2], p[3]}; }
void store(float* p, const Rgba& v) { std::memcpy(p, v.data(), sizeof v); }

// Text layers blend at text_gamma(), all others at 1. A gamma other than 1 rules out both
// plain_normal and the vector rows, so such text reaches blend_span's scalar path.
float layer_gamma(const Layer& l) { return doc::layer_kind(l.content) == LayerKind::Text ? text_gamma() : 1.0f; }

bool is_adjustment(const Layer& l) { return doc::layer_kind(l.content) == LayerKind::Adjustment; }

// A null coverage, or an index past its end, counts as full coverage, so callers can multiply by
// the result without testing whether the layer has a mask.
float cov_at(const Coverage& c, size_t j) { return c && j < c->size() ? (*c)[j] : 1.0f; }

// Weight 1 keeps the composited channel and weight 0 brings back the backdrop B. With b = 0.2, d =
// 0.8 and w = 0.25 the channel becomes 0.35. Alpha is left as composited.
void restore_channels(RgbaBuffer& dst, const RgbaBuffer& B, const std::array<float, 3>& w) {
  const size_t n = std::min(dst.pixel_count(), B.pixel_count());
  for (size_t j = 0; j < n; ++j) {
    float* d = dst.px(j);
    const float* b = B.px(j);
    for (int c = 0; c < 3; ++c) d[c] = b[c] + w[c] * (d[c] - b[c]);
  }
}

// Rounds each value, alpha included, to the nearest step of the document's integer depth: 0.5 in 8
// bits becomes floor(128.0) / 255 = 128/255. Sixteen-bit samples use 32768 steps, not 65535. Float
// documents pass through unchanged.
void quantise(RgbaBuffer& buf, raster::SampleType st) {
  if (st == raster::SampleType::F32 || buf.pixels.empty()) return;
  const float s = st == raster::SampleType::U8 ? 255.0f : 32768.0f;
  for (float& v : buf.pixels) v = std::floor(v * s + 0.5f) / s;
}

// The adjusted backdrop mixed back into `dst` by the layer's opacity and coverage; alpha is kept.
void apply_adjustment_layer(const Layer& l, std::span<const Layer> run, RgbaBuffer& dst, const CompositeContext& ctx) {
  // The adjustment runs on a copy because dst must stay as the unadjusted backdrop for the mix at
  // the end.
  RgbaBuffer A = dst;
  const bool integer = ctx.sample_type != raster::SampleType::F32;
  const float step = ctx.sample_type == raster::SampleType::U8 ? 255.0f
                     : ctx.sample_type == raster::SampleType::U16 ? 32768.0f
                                                                   : 0.0f;
  apply_adjustment(std::get<doc::Adjustment>(l.content), A, ctx.exposure_gamma_set, ctx.exposure_gamma, integer, step);
  // Clipped layers paint on the adjusted copy before the mix, so this layer's opacity, mask and
  // blend mode limit them as well.
  for (const Layer& c : run)
    if (c.visible) composite_clipped_layer(c, A, ctx);
  const Coverage cov = layer_coverage(l, dst.rect, ctx);
  const float k = l.opacity * l.fill_opacity;
  const size_t n = std::min(dst.pixel_count(), A.pixel_count());
  for (size_t j = 0; j < n; ++j) {
    const float w = k * cov_at(cov, j);
    // Written as a negated test so that a NaN weight is skipped along with zero, and the pixel
    // keeps its exact bits.
    if (!(w > 0.0f)) continue;
    float* d = dst.px(j);
    const float* a = A.px(j);
    // The backdrop pixel is the lower colour and its adjusted version the upper one, so an
    // adjustment layer's blend mode acts between the picture before and after the adjustment.
    const Rgb b = blend_with_edge(l.blend, {d[0], d[1], d[2]}, {a[0], a[1], a[2]});
    for (int c = 0; c < 3; ++c) d[c] = d[c] + w * (b[c] - d[c]);
  }
}

}  // namespace

// The frame comes from the path or the layer's bounds, not from the rectangle being drawn, so an
// effect placed against it does not shift when only part of the picture is composited. A shape
// with no path bounds, or an empty box, falls back to layer_bounds.
geom::Rect effect_frame(const Layer& l, const CompositeContext& ctx) {
  if (const auto* shape = std::get_if<vector::ShapeContent>(&l.content)) {
    if (auto pb = vector::path_bounds(shape->path)) {
      const geom::Rect f = floor_box(pb->x0, pb->y0, pb->x1, pb->y1);
      if (!f.empty()) return f;
    }
  }
  return layer_bounds(l, ctx.canvas);
}

namespace {

// Content and the extra stroke input of a layer with effects; none when it has no content.
struct EffectInput {
  // For a shape this is the fill alone, with the stroke and coverage kept in `extra`; for other
  // layers it is the finished content and `extra` stays empty. Clipped layers are painted into
  // this buffer before the effects are drawn.
  RgbaBuffer content;
  ShapeStrokePart extra;
};

// Shapes are tried first because render_layer_content would hand back one merged picture, and the
// effects need fill and stroke apart. The result is empty when neither route yields content, as
// for an adjustment layer.
std::optional<EffectInput> effect_input(const Layer& l, const geom::Rect& rect, const CompositeContext& ctx) {
  if (auto s = render_shape_parts(l, rect, ctx)) {
    EffectInput in{std::move(s->fill), {}};
    in.extra.stroke = std::move(s->stroke);
    in.extra.mask = std::move(s->coverage);
    return in;
  }
  auto c = render_layer_content(l, rect, ctx);
  if (!c) return std::nullopt;
  return EffectInput{std::move(*c), {}};
}

void draw_with_effects(const Layer& l, EffectInput& in, RgbaBuffer& target, const CompositeContext& ctx) {
  // The local keeps the maps alive for the whole call below, which receives only a raw pointer to
  // them.
  const auto maps = layer_fx_maps(l, ctx);
  composite_with_effects(l, in.content, target, maps.get(), effect_frame(l, ctx), ctx.patterns, in.extra);
}

// The caller must have checked that the group carries an artboard, since it is dereferenced here
// untested. Drawing into a buffer cut to the board's rectangle is what clips the children to it.
void composite_artboard(const Layer& group, std::span<const Layer> run, RgbaBuffer& dst, const CompositeContext& ctx) {
  const doc::Artboard& ab = *group.group()->artboard;
  const geom::Rect I = geom::rect_intersect(ab.rect, dst.rect);
  if (I.empty()) return;
  // Stays empty for any other background kind and for a custom colour with zero alpha; what lies
  // below the board then shows through.
  std::optional<Rgba> bg;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, doc::ArtboardBackground::White>) {
          bg = Rgba{1, 1, 1, 1};
        } else if constexpr (std::is_same_v<T, doc::ArtboardBackground::Black>) {
          bg = Rgba{0, 0, 0, 1};
        } else if constexpr (std::is_same_v<T, doc::ArtboardBackground::Custom>) {
          if (v.color.alpha > 0.0f) {
            const color::Rgb c = color::color_to_rgb(v.color);
            bg = Rgba{c[0], c[1], c[2], v.color.alpha};
          }
        }
      },
      ab.background.value);
  // An opaque background over Normal is the background itself, whatever lies below (outside a Lab
  // document, whose blend goes through Lab and back).
  const bool covers = bg && (*bg)[3] >= 1.0f && !lab_document_flag();
  const auto paint_background = [&](RgbaBuffer& area) {
    if (!bg) return;
    // This branch writes every pixel without reading it, which is what allows the sub-buffer below
    // to start with unset contents.
    if (covers) {
      for (size_t j = 0; j < area.pixel_count(); ++j) store(area.px(j), *bg);
      return;
    }
    for (size_t j = 0; j < area.pixel_count(); ++j)
      store(area.px(j), composite(BlendMode::Normal, load(area.px(j)), *bg, 1.0f));
  };
  // A board covering the whole area is drawn in place: its copy would be the area itself.
  if (I == dst.rect) {
    paint_background(dst);
    composite_layer(group, run, dst, ctx);
    return;
  }
  const int64_t dw = dst.width();
  const int64_t sw = I.width();
  // The pixels start out unset. Either the backdrop is copied in just below, or `covers` holds and
  // paint_background overwrites them all; a change to one condition must keep this pairing.
  RgbaBuffer sub(I, RgbaBuffer::Unfilled{});
  // What lies below is read only where the background lets it show.
  if (!covers)
    for (int64_t y = 0; y < sub.height(); ++y) {
      // Index in dst of the first pixel of this board row. With dst at (0, 0) and 100 wide, and
      // the board at (10, 20), row 0 starts at 20 * 100 + 10 = 2010.
      const size_t from = static_cast<size_t>((y + I.y0 - dst.rect.y0) * dw + (I.x0 - dst.rect.x0));
      std::memcpy(sub.px(static_cast<size_t>(y * sw)), dst.px(from),
                  static_cast<size_t>(sw) * 4 * sizeof(float));
    }
  paint_background(sub);
  composite_layer(group, run, sub, ctx);
  for (int64_t y = 0; y < sub.height(); ++y) {
    const size_t to = static_cast<size_t>((y + I.y0 - dst.rect.y0) * dw + (I.x0 - dst.rect.x0));
    std::memcpy(dst.px(to), sub.px(static_cast<size_t>(y * sw)), static_cast<size_t>(sw) * 4 * sizeof(float));
  }
}

// The children blend straight onto dst, so they see the real backdrop. Opacity and masks are then
// applied by mixing the result with a copy of the old backdrop, and clipped layers are added last
// as a difference between two renderings of the group.
void composite_pass_through(const Layer& l, std::span<const Layer> run, RgbaBuffer& dst, const CompositeContext& ctx) {
  const float k = l.opacity * l.fill_opacity;
  const bool needs_mix = k < 1.0f || l.mask.has_value() || l.vector_mask.has_value();
  const bool has_clips = std::any_of(run.begin(), run.end(), [](const Layer& c) { return c.visible; });
  std::optional<RgbaBuffer> B0;
  // The copy has to be taken before the children write to dst; both the mix and the clipped-layer
  // step need the untouched backdrop.
  if (needs_mix || has_clips) B0 = dst;
  composite_layer_list(l.group()->children, dst, ctx);
  if (needs_mix) {
    const Coverage c = layer_coverage(l, dst.rect, ctx);
    for (size_t j = 0; j < dst.pixel_count(); ++j) {
      const float w = k * cov_at(c, j);
      const float* b = B0->px(j);
      float* d = dst.px(j);
      // Colours are weighted by alpha, so a transparent side adds no colour. With w = 0.5, an
      // opaque backdrop of 0.2 and a result of 0.8 at alpha 0.5, the weights are 0.5 and 0.25,
      // giving colour 0.4 and alpha 0.75.
      const float wa = b[3] * (1.0f - w);
      const float wb = d[3] * w;
      if (wa + wb > 0.0f) {
        for (int i = 0; i < 3; ++i) d[i] = (b[i] * wa + d[i] * wb) / (wa + wb);
        d[3] = wa + wb;
      } else {
        // Both weights are zero here, so a division would give NaN; the pixel is stored as fully
        // transparent instead.
        store(d, {0, 0, 0, 0});
      }
    }
  }
  if (!has_clips) return;
  // The group rendered on its own, apart from the backdrop. Its coverage is already multiplied
  // into its alpha, so only k remains to be applied when it is composited below.
  auto G = render_layer_content(l, dst.rect, ctx);
  if (!G) return;
  // G stays the group without its clipped layers and G2 receives them; the loop below needs both.
  RgbaBuffer G2 = *G;
  for (const Layer& c : run)
    if (c.visible) composite_clipped_layer(c, G2, ctx);
  for (size_t j = 0; j < dst.pixel_count(); ++j) {
    const Rgba b0 = load(B0->px(j));
    const Rgba g1 = load(G->px(j));
    const Rgba g2 = load(G2.px(j));
    // a1 is the backdrop under the plain group and a2 the backdrop under the group with its
    // clipped layers. Their difference is what the clipped layers changed, and it is added to dst,
    // which still holds the children's true blending.
    const Rgba a1 = g1[3] > 0.0f ? composite(BlendMode::Normal, b0, g1, k) : b0;
    const Rgba a2 = g2[3] > 0.0f ? composite(BlendMode::Normal, b0, g2, k) : b0;
    float* d = dst.px(j);
    const float p = d[3] + a2[3] - a1[3];
    const float alpha = std::clamp(p, 0.0f, 1.0f);
    if (alpha > 0.0f) {
      // The sum is done on alpha-weighted colours and divided back afterwards. With all alphas 1,
      // d = 0.5, a1 = 0.4 and a2 = 0.6 give 0.7. d[3] must still be the old alpha here, so it is
      // overwritten only after the loop.
      for (int i = 0; i < 3; ++i) d[i] = std::clamp((d[i] * d[3] + a2[i] * a2[3] - a1[i] * a1[3]) / alpha, 0.0f, 1.0f);
      d[3] = alpha;
    } else {
      store(d, {0, 0, 0, 0});
    }
  }
}

// The value depends only on the pixel's coordinates, so the dissolve pattern stays the same
// however the picture is cut into rectangles. The casts to unsigned make negative coordinates and
// the multiplications wrap in a defined way.
uint32_t dissolve_hash(int32_t x, int32_t y) {
  uint32_t h = (static_cast<uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<uint32_t>(y) * 0xD8163841u) ^ 0x9E3779B9u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

}  // namespace

namespace {

// Normal in a Lab document is excluded because its blend goes through Lab; PassThrough is accepted
// there as well. Blending at another gamma also needs the general path.
bool plain_normal(BlendMode mode, float gamma) {
  return (mode == BlendMode::Normal || mode == BlendMode::PassThrough) && gamma == 1.0f &&
         !(mode == BlendMode::Normal && lab_document_flag());
}

// Whether composite() blends the mode with the shared formula alone: Normal and its kin take their own
// paths, and four modes add edge rules (blend_with_edge).
constexpr bool lane_blended(BlendMode m) {
  // A mode not listed falls to the default and gets vector rows, so a new mode with rules of its
  // own in composite() has to be added to this list.
  switch (m) {
    case BlendMode::Normal:
    case BlendMode::PassThrough:
    case BlendMode::Dissolve:
    case BlendMode::ColorBurn:
    case BlendMode::ColorDodge:
    case BlendMode::VividLight:
    case BlendMode::HardMix:
      return false;
    default:
      return true;
  }
}

using color::formula::transpose4;

// composite(M, ...) on four pixels, one pixel per lane, channels as vectors: the same operations in the
// same order as the scalar formula, so every pixel gets its bits. The result replaces `b`.
template <BlendMode M>
inline void blend_four(Lane4 (&b)[4], const Lane4 (&c)[4], float opacity) {
  const Lane4 as = opacity * c[3];
  // ab is kept and the blend term computed before the loop, because the loop overwrites the colour
  // channels in place.
  const Lane4 ab = b[3];
  const Lane4 ar = as + ab * (1.0f - as);
  const auto bl = color::formula::blend<Lane4>(M, {b[0], b[1], b[2]}, {c[0], c[1], c[2]});
  const auto drawn = c[3] > 0.0f && as > 0.0f;
  const auto visible = ar > 0.0f;
  for (int i = 0; i < 3; ++i) {
    // The three weights add up to ar: source and backdrop overlapping, source alone, backdrop
    // alone. With ab = as = 0.5 each is 0.25 and ar is 0.75.
    const Lane4 mixed = (ab * as * bl[i] + (1.0f - ab) * as * c[i] + ab * (1.0f - as) * b[i]) / ar;
    // All lanes are computed, including those whose division is meaningless; the selection then
    // discards them. A lane with nothing to draw keeps its backdrop, and one with zero resulting
    // alpha becomes zero.
    b[i] = drawn ? (visible ? mixed : Lane4{}) : b[i];
  }
  b[3] = drawn ? (visible ? ar : Lane4{}) : ab;
}

// One pixel the scalar way, for the remainder of a row.
template <BlendMode M>
inline void blend_one(float* d, const Rgba& s, float opacity) {
  // The same test as `drawn` in blend_four: a transparent source leaves the destination bits alone
  // instead of passing them through the formula.
  if (!(s[3] > 0.0f)) return;
  store(d, composite(M, load(d), s, opacity));
}

// composite(M, ...) over a row of float pixels, four at a time.
template <BlendMode M>
[[gnu::flatten]] void blend_lanes(float* d, const float* s, size_t n, float opacity) {
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    Lane4 b[4], c[4];
    std::memcpy(b, d + 4 * j, sizeof b);
    std::memcpy(c, s + 4 * j, sizeof c);
    // After the copy each vector holds one pixel; the transpose turns that into one vector per
    // channel, as blend_four expects. The second transpose turns the result back into pixels
    // before it is stored.
    transpose4(b[0], b[1], b[2], b[3]);
    transpose4(c[0], c[1], c[2], c[3]);
    blend_four<M>(b, c, opacity);
    transpose4(b[0], b[1], b[2], b[3]);
    std::memcpy(d + 4 * j, b, sizeof b);
  }
  // The last n % 4 pixels go through the scalar formula, so nothing beyond the row is read or
  // written.
  for (; j < n; ++j) blend_one<M>(d + 4 * j, load(s + 4 * j), opacity);
}

// As blend_lanes over a row of stored 8-bit RGBA, each byte decoded as decode_u8 does (q / 255), the
// four pixels' bytes gathered straight into channel vectors.
template <BlendMode M>
[[gnu::flatten]] void blend_lanes_rgba8(float* d, const uint8_t* s, size_t n, float opacity) {
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    Lane4 b[4], c[4];
    std::memcpy(b, d + 4 * j, sizeof b);
    Bytes16 q;
    std::memcpy(&q, s + 4 * j, sizeof q);
    // Bytes 0, 4, 8 and 12 are the red values of the four pixels; the following lines step by one
    // byte for green, blue and alpha. This gives channel vectors at once, so only `b` needs a
    // transpose.
    c[0] = __builtin_convertvector(__builtin_shufflevector(q, q, 0, 4, 8, 12), Lane4) / 255.0f;
    c[1] = __builtin_convertvector(__builtin_shufflevector(q, q, 1, 5, 9, 13), Lane4) / 255.0f;
    c[2] = __builtin_convertvector(__builtin_shufflevector(q, q, 2, 6, 10, 14), Lane4) / 255.0f;
    c[3] = __builtin_convertvector(__builtin_shufflevector(q, q, 3, 7, 11, 15), Lane4) / 255.0f;
    transpose4(b[0], b[1], b[2], b[3]);
    blend_four<M>(b, c, opacity);
    transpose4(b[0], b[1], b[2], b[3]);
    std::memcpy(d + 4 * j, b, sizeof b);
  }
  // Used for the remainder only. The table must hold exactly q / 255, or a pixel's value would
  // depend on its place in the row.
  const auto& lut = u8_table();
  for (; j < n; ++j) {
    const uint8_t* p = s + 4 * j;
    blend_one<M>(d + 4 * j, {lut[p[0]], lut[p[1]], lut[p[2]], lut[p[3]]}, opacity);
  }
}

using LaneSpan = void (*)(float*, const float*, size_t, float);
using LaneSpanRgba8 = void (*)(float*, const uint8_t*, size_t, float);

// Both pointers are set or both are null. blend_rgba8_span_rows relies on this, as it tests one or
// the other at different steps.
struct LaneSpans {
  LaneSpan floats = nullptr;
  LaneSpanRgba8 bytes = nullptr;
};

template <size_t... I>
constexpr std::array<LaneSpans, sizeof...(I)> make_lane_spans(std::index_sequence<I...>) {
  return {(lane_blended(static_cast<BlendMode>(I))
               ? LaneSpans{&blend_lanes<static_cast<BlendMode>(I)>, &blend_lanes_rgba8<static_cast<BlendMode>(I)>}
               : LaneSpans{})...};
}

constexpr auto kLaneSpans = make_lane_spans(std::make_index_sequence<color::kBlendModeCount>{});

// The vector rows of a mode blended at `gamma`; none where the scalar path is the only one.
LaneSpans lane_spans(BlendMode mode, float gamma) {
  const auto index = static_cast<size_t>(mode);
  return gamma == 1.0f && index < kLaneSpans.size() ? kLaneSpans[index] : LaneSpans{};
}

// blend_into over n pixels of two rows; Dissolve is handled by the caller.
void blend_span(float* d, const float* s, size_t n, BlendMode mode, float opacity, float gamma) {
  // The paths run from the most special to the most general. What reaches the scalar loop at the
  // end is a mode with edge rules, a gamma other than 1, or Normal in a Lab document.
  if (plain_normal(mode, gamma)) {
    for (size_t j = 0; j < n; ++j) {
      Lane4 sp;
      std::memcpy(&sp, s + 4 * j, sizeof sp);
      normal_over(d + 4 * j, sp, opacity);
    }
    return;
  }
  if (const LaneSpans lanes = lane_spans(mode, gamma); lanes.floats) {
    lanes.floats(d, s, n, opacity);
    return;
  }
  GammaComposite blend(mode, gamma);
  for (size_t j = 0; j < n; ++j) {
    const float* sp = s + 4 * j;
    if (!(sp[3] > 0.0f)) continue;
    store(d + 4 * j, blend(load(d + 4 * j), load(sp), opacity));
  }
}

// Normal over of an 8-bit RGBA surface straight from its tiles, one row of each tile at a time.
void blend_rgba8_rows(const raster::Surface& surface, RgbaBuffer& dst, float opacity) {
  // The surface must be 8-bit RGBA, as rgba8_normal checks: bytes are read four to a pixel with no
  // further test of the format.
  const auto& lut = u8_table();
  const int64_t w = dst.width();
  const uint8_t* def = surface.default_pixel.data();
  const Lane4 def4{lut[def[0]], lut[def[1]], lut[def[2]], lut[def[3]]};
  for (int32_t y = dst.rect.y0; y < dst.rect.y1; ++y) {
    float* drow = dst.px(static_cast<size_t>((y - dst.rect.y0) * w));
    for (int32_t x = dst.rect.x0; x < dst.rect.x1;) {
      const raster::TileKey key = raster::tile_key_of(x, y);
      // Computed in 64 bits so that the end of a tile near the top of the int32 range does not
      // overflow. The segment ends at the tile or the rectangle, whichever comes first; with
      // 256-pixel tiles, x from 200 to 600 splits at 256 and 512.
      const int64_t tile_end = (int64_t{key.tx} + 1) * raster::kTileSize;
      const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(tile_end, dst.rect.x1));
      const auto it = surface.tiles.find(key);
      float* dp = drow + 4 * static_cast<size_t>(x - dst.rect.x0);
      const size_t n = static_cast<size_t>(x1 - x);
      // An absent tile and a null tile pointer both mean that the area holds the surface's default
      // pixel, which is blended like any stored pixel.
      if (it == surface.tiles.end() || !it->second) {
        for (size_t j = 0; j < n; ++j) normal_over(dp + 4 * j, def4, opacity);
      } else {
        // Masking gives the position inside the tile for negative coordinates too, provided
        // kTileSize is a power of two.
        const uint8_t* src = it->second->data() +
                             (static_cast<size_t>(y & (raster::kTileSize - 1)) * raster::kTileSize +
                              static_cast<size_t>(x & (raster::kTileSize - 1))) * 4;
        normal_over_rgba8(dp, src, n, opacity);
      }
      x = x1;
    }
  }
}

// An 8-bit RGBA surface blended in any mode row by row, its bytes decoded as read_region_rgba decodes
// them, the tiles of a tile row looked up once for all its rows.
void blend_rgba8_span_rows(const raster::Surface& surface, RgbaBuffer& dst, float* row, BlendMode mode, float opacity,
                           float gamma) {
  const auto& lut = u8_table();
  const size_t w = static_cast<size_t>(dst.width());
  const uint8_t* def = surface.default_pixel.data();
  const Lane4 def4{lut[def[0]], lut[def[1]], lut[def[2]], lut[def[3]]};
  // The right shift rounds down, so negative coordinates fall in the correct tile. x1 is
  // exclusive, hence the minus one. The rectangle must not have zero width; blend_surface_rows
  // returns before calling in that case.
  const int32_t tx0 = dst.rect.x0 >> raster::kTileShift, tx1 = (dst.rect.x1 - 1) >> raster::kTileShift;
  // Kept per thread to reuse the allocation. The assign below clears pointers left from an earlier
  // call, which may belong to another surface.
  thread_local std::vector<const uint8_t*> tiles;
  tiles.assign(static_cast<size_t>(tx1 - tx0 + 1), nullptr);
  // With vector rows for the mode, stored segments blend straight from the tile bytes and only empty
  // tiles' default pixels go through `row`; otherwise the whole row is decoded, then blended.
  const LaneSpans lanes = lane_spans(mode, gamma);
  int32_t tiles_ty = 0;
  // A separate flag is needed because 0 is itself a valid tile row and could not mark "not looked
  // up yet".
  bool tiles_set = false;
  for (int32_t y = dst.rect.y0; y < dst.rect.y1; ++y) {
    const int32_t ty = y >> raster::kTileShift;
    if (!tiles_set || ty != tiles_ty) {
      for (int32_t tx = tx0; tx <= tx1; ++tx) {
        const auto it = surface.tiles.find({tx, ty});
        tiles[static_cast<size_t>(tx - tx0)] = it == surface.tiles.end() || !it->second ? nullptr : it->second->data();
      }
      tiles_ty = ty;
      tiles_set = true;
    }
    const size_t in_tile = static_cast<size_t>(y & (raster::kTileSize - 1)) * raster::kTileSize;
    float* const drow = dst.px(static_cast<size_t>(y - dst.rect.y0) * w);
    for (int32_t x = dst.rect.x0; x < dst.rect.x1;) {
      const int32_t tx = x >> raster::kTileShift;
      const int32_t x1 = static_cast<int32_t>(std::min<int64_t>((int64_t{tx} + 1) * raster::kTileSize, dst.rect.x1));
      const size_t at = 4 * static_cast<size_t>(x - dst.rect.x0);
      float* out = row + at;
      const size_t n = static_cast<size_t>(x1 - x);
      if (const uint8_t* tile = tiles[static_cast<size_t>(tx - tx0)]) {
        const uint8_t* src = tile + (in_tile + static_cast<size_t>(x & (raster::kTileSize - 1))) * 4;
        if (lanes.bytes) {
          lanes.bytes(drow + at, src, n, opacity);
        } else {
          for (size_t i = 0; i < 4 * n; ++i) out[i] = lut[src[i]];
        }
      } else {
        for (size_t j = 0; j < n; ++j) std::memcpy(out + 4 * j, &def4, sizeof def4);
        // Default pixels are blended segment by segment when vector rows exist, because the
        // whole-row blend below is then skipped.
        if (lanes.floats) lanes.floats(drow + at, out, n, opacity);
      }
      x = x1;
    }
    // Without vector rows the segments have only been decoded into `row`, so the row is blended
    // once here. With them every segment is already in dst, and a second pass would apply the
    // layer twice.
    if (!lanes.bytes) blend_span(drow, row, w, mode, opacity, gamma);
  }
}

// A plain pixel layer (no mask, no clipped layers, not Dissolve) read and blended row by row through a
// small per-thread row, so the layer never needs a buffer of the whole rectangle. Same bits as
// render_layer_content followed by blend_into.
// The clipped layers that follow layers[i], its base. A clipped layer with nothing unclipped below it
// stands alone, as if it were not clipped.
std::span<const Layer> clipped_run(std::span<const Layer> layers, size_t i) {
  // For base, clipped, clipped, base the run from index 0 holds two layers, and callers advance by
  // 1 + run.size() = 3 to the next base. If layers[i] is itself clipped the run is empty, so the
  // layers after it are taken one at a time too.
  size_t end = i + 1;
  if (!layers[i].clipped)
    while (end < layers.size() && layers[end].clipped) ++end;
  return layers.subspan(i + 1, end - i - 1);
}

// The surface of a layer blend_surface_rows can draw row by row; none for other layers.
const raster::Surface* row_surface(const Layer& l) {
  // Dissolve needs each pixel's coordinates and masks need a coverage buffer, neither of which the
  // row path has. A disabled pixel mask does not matter, but any vector mask does.
  if (l.blend == BlendMode::Dissolve || (l.mask && l.mask->enabled) || l.vector_mask) return nullptr;
  if (doc::layer_kind(l.content) == LayerKind::Group || doc::layer_kind(l.content) == LayerKind::Fill) return nullptr;
  return layer_surface(l);
}

// Shared by blend_surface_rows and plain_rgba8_stack, so that both send the same layers down the
// 8-bit Normal path.
bool rgba8_normal(const Layer& l, const raster::Surface& surface) {
  return surface.format == raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true} &&
         plain_normal(l.blend, layer_gamma(l));
}

// Returns false with dst untouched when the layer does not qualify, so the caller can fall back to
// a full buffer. The caller must also have ruled out visible clipped layers and effects, which are
// not checked here.
bool blend_surface_rows(const Layer& l, RgbaBuffer& dst) {
  const raster::Surface* surface = row_surface(l);
  const int64_t w = dst.width();
  if (!surface || w == 0) return false;
  const float k = l.opacity * l.fill_opacity;
  const float gamma = layer_gamma(l);
  if (rgba8_normal(l, *surface)) {
    blend_rgba8_rows(*surface, dst, k);
    return true;
  }
  // One row per thread, reused between calls. Nothing called while it is in use may enter this
  // function again on the same thread, or the row would be overwritten.
  thread_local std::vector<float> row;
  row.resize(static_cast<size_t>(w) * 4);
  if (surface->format == raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true}) {
    blend_rgba8_span_rows(*surface, dst, row.data(), l.blend, k, gamma);
    return true;
  }
  for (int32_t y = dst.rect.y0; y < dst.rect.y1; ++y) {
    color::read_region_rgba(*surface, {dst.rect.x0, y, dst.rect.x1, y + 1}, row);
    blend_span(dst.px(static_cast<size_t>((y - dst.rect.y0) * w)), row.data(), static_cast<size_t>(w), l.blend, k,
               gamma);
  }
  return true;
}

}  // namespace

// An empty vector means that no layer is visible and is a valid answer; nullopt means that some
// visible layer needs the general path. The entries point into `layers` and its surfaces, so these
// must outlive the stack and stay unchanged.
std::optional<std::vector<Rgba8Layer>> plain_rgba8_stack(std::span<const Layer> layers, const CompositeContext& ctx) {
  // The same tests, in the same order, that lead composite_layer_list and composite_layer to
  // blend_rgba8_rows for every visible layer.
  std::vector<Rgba8Layer> stack;
  for (size_t i = 0; i < layers.size();) {
    const Layer& l = layers[i];
    const std::span<const Layer> run = clipped_run(layers, i);
    i += 1 + run.size();
    // Comes after the run has been stepped over, so a hidden base takes its clipped layers with it
    // and none of them can disqualify the stack.
    if (!l.visible) continue;
    if (std::any_of(run.begin(), run.end(), [](const Layer& c) { return c.visible; })) return std::nullopt;
    if (channel_restriction_weights(l, ctx.color_mode) || layer_has_blend_if(l, ctx.color_mode)) return std::nullopt;
    if (l.is_group() || is_adjustment(l) || effects_active(l)) return std::nullopt;
    const raster::Surface* surface = row_surface(l);
    if (!surface || !rgba8_normal(l, *surface)) return std::nullopt;
    stack.push_back({&l, surface, l.opacity * l.fill_opacity});
  }
  return stack;
}

// The block must lie inside a single tile, since the key is taken from its top left corner alone.
// The output is overwritten, not blended onto; `stride` counts pixels, and the origin is the
// document position of out[0].
void composite_rgba8_block(std::span<const Rgba8Layer> stack, const geom::Rect& block, float* out, int32_t origin_x,
                           int32_t origin_y, int64_t stride) {
  // The tile of each layer is looked up once for the block; rows then go through every layer while
  // the output row is still in cache, the first drawn layer writing it without reading it.
  struct Source {
    const uint8_t* tile = nullptr;  // null: the surface's default pixel
    Lane4 fill{};
    float opacity = 1.0f;
  };
  std::vector<Source> sources;
  sources.reserve(stack.size());
  const auto& lut = u8_table();
  const raster::TileKey key = raster::tile_key_of(block.x0, block.y0);
  for (const Rgba8Layer& s : stack) {
    // Tested against the block, so a layer that can be skipped here costs nothing in the row loop.
    if (layer_can_be_skipped(*s.layer, block)) continue;
    Source src;
    src.opacity = s.opacity;
    const auto it = s.surface->tiles.find(key);
    if (it != s.surface->tiles.end() && it->second) {
      src.tile = it->second->data();
    } else {
      const uint8_t* def = s.surface->default_pixel.data();
      src.fill = Lane4{lut[def[0]], lut[def[1]], lut[def[2]], lut[def[3]]};
    }
    sources.push_back(src);
  }
  const size_t n = static_cast<size_t>(block.width());
  const size_t x_in_tile = static_cast<size_t>(block.x0 & (raster::kTileSize - 1));
  // Each row is built in a cache-resident planar row (normal_over.hpp), one plane per channel, and
  // streamed out interleaved once finished: the output is far larger than the caches, and writing it in
  // place would first read every line of it from memory.
  const size_t plane_stride = (n + 15) & ~size_t{15};
  thread_local std::vector<float> row_buffer;
  row_buffer.resize(4 * plane_stride);
  float* const row = row_buffer.data();
  for (int32_t y = block.y0; y < block.y1; ++y) {
    // With origin (0, 0), a stride of 1000, block.x0 = 256 and y = 2, the row starts at float 4 *
    // (2000 + 256) = 9024. The 64-bit casts keep the product from overflowing.
    float* const out_row = out + 4 * ((int64_t{y} - origin_y) * stride + (int64_t{block.x0} - origin_x));
    const size_t tile_offset = (static_cast<size_t>(y & (raster::kTileSize - 1)) * raster::kTileSize + x_in_tile) * 4;
    bool first = true;
    for (const Source& src : sources) {
      if (src.tile) {
        if (first) {
          normal_first_rgba8_planar(row, plane_stride, src.tile + tile_offset, n, src.opacity);
        } else {
          normal_over_rgba8_planar(row, plane_stride, src.tile + tile_offset, n, src.opacity);
        }
      } else {
        // The row buffer still holds the previous row. The first stored tile overwrites it, but a
        // default pixel is blended over what is there, so the row must be cleared to transparent
        // first.
        if (first) std::fill_n(row, 4 * plane_stride, 0.0f);
        normal_over_planar_pixel(row, plane_stride, src.fill, n, src.opacity);
      }
      first = false;
    }
    // No layer touched the block, so the output still has to be written as transparent.
    if (first) std::fill_n(row, 4 * plane_stride, 0.0f);
    stream_planes(out_row, row, plane_stride, n);
  }
  // Streamed writes may become visible out of order, so one fence after the last row orders them
  // before the caller goes on.
  stream_fence();
}

// Pixels are paired by index, so both buffers should cover the same rectangle; the shorter one
// sets the limit.
void blend_into(RgbaBuffer& dst, const RgbaBuffer& src, BlendMode mode, float opacity, float gamma) {
  const size_t n = std::min(dst.pixel_count(), src.pixel_count());
  float* d = dst.pixels.data();
  const float* s = src.pixels.data();
  if (mode == BlendMode::Dissolve) {
    // Keeps the division and remainder below defined when the width is zero.
    const int64_t w = std::max<int64_t>(dst.width(), 1);
    for (size_t j = 0; j < n; ++j) {
      const float* sp = s + 4 * j;
      if (!(sp[3] > 0.0f)) continue;
      const int32_t x = static_cast<int32_t>(dst.rect.x0 + static_cast<int64_t>(j) % w);
      const int32_t y = static_cast<int32_t>(dst.rect.y0 + static_cast<int64_t>(j) / w);
      // The low 16 bits give a value from 0 up to 65535/65536, always below 1, so a source with
      // alpha times opacity of 1 is drawn everywhere. At alpha 0.5 and opacity 0.5 the limit is
      // 0.25: noise 0.2 draws the pixel opaque and 0.3 drops it.
      const float noise = static_cast<float>(dissolve_hash(x, y) & 0xFFFFu) / 65536.0f;
      const Rgba src_px{sp[0], sp[1], sp[2], noise < sp[3] * opacity ? 1.0f : 0.0f};
      store(d + 4 * j, composite(BlendMode::Normal, load(d + 4 * j), src_px, 1.0f));
    }
    return;
  }
  blend_span(d, s, n, mode, opacity, gamma);
}

// Gives the layer's own pixels with masks multiplied into alpha, but without its opacity, fill
// opacity or blend mode; the caller applies those. Adjustment layers have no pixels and return
// nothing.
std::optional<RgbaBuffer> render_layer_content(const Layer& l, const geom::Rect& rect, const CompositeContext& ctx) {
  RgbaBuffer out;
  switch (doc::layer_kind(l.content)) {
    case LayerKind::Adjustment: return std::nullopt;
    case LayerKind::Group:
      // The children are composited into a buffer of their own, so their blend modes do not see
      // what lies below the group.
      out = RgbaBuffer(rect);
      composite_layer_list(l.group()->children, out, ctx);
      break;
    case LayerKind::Fill: {
      const auto& fill = std::get<vector::Fill>(l.content);
      // The cached surface is used only if it was made from an equal fill; otherwise it is stale
      // and the fill is rendered anew.
      if (l.fill_cache && vector::compare_fill(l.fill_cache->fill, fill)) {
        out = RgbaBuffer(rect);
        if (!out.pixels.empty()) color::read_region_rgba(l.fill_cache->surface, rect, out.pixels);
      } else {
        out = render_fill_layer(l, fill, rect, ctx);
      }
      break;
    }
    default: {
      out = RgbaBuffer(rect);
      if (const raster::Surface* s = layer_surface(l); s && !out.pixels.empty()) color::read_region_rgba(*s, rect, out.pixels);
      break;
    }
  }
  const Coverage c = layer_coverage(l, rect, ctx);
  if (c) {
    // Only alpha is scaled, because colours are stored without being multiplied by alpha.
    const size_t n = std::min(out.pixel_count(), c->size());
    for (size_t j = 0; j < n; ++j) out.px(j)[3] *= (*c)[j];
  }
  return out;
}

// Returns the layer's alpha for each pixel of rect. A filled, unstroked shape combines its path
// coverage with the cached pixels; every other layer uses the alpha of its rendered content, and
// one without content gives zeros.
std::vector<float> layer_shape(const Layer& l, const geom::Rect& rect, const CompositeContext& ctx) {
  const auto* shape = std::get_if<vector::ShapeContent>(&l.content);
  const bool analytic = shape && !(shape->stroke && shape->stroke->width > 0.0f) && shape->fill &&
                        std::any_of(shape->path.subpaths.begin(), shape->path.subpaths.end(),
                                    [](const vector::Subpath& sp) { return !sp.knots.empty(); }) &&
                        !shape->path.inverted && !rect.empty();
  if (analytic) {
    const size_t w = static_cast<size_t>(rect.width());
    const size_t h = static_cast<size_t>(rect.height());
    std::vector<float> A(w * h, 0.0f);
    // Without a cache A stays zero, and the formula below then reduces to the path coverage alone.
    if (shape->cache) {
      std::vector<float> rgba(w * h * 4);
      color::read_region_rgba(*shape->cache, rect, rgba);
      for (size_t j = 0; j < w * h; ++j) A[j] = rgba[4 * j + 3];
    }
    const auto C = vector::path_coverage(shape->path, rect);
    const Coverage m = layer_coverage(l, rect, ctx);
    std::vector<float> out(w * h);
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x) {
        const size_t j = y * w + x;
        float D;
        if (C[j] >= 0.999f) {
          D = 1.0f;
        } else {
          float F = 0.0f;
          // F is the largest cached alpha among the pixel and its neighbours, cut off at the
          // edges. The h - 1 and w - 1 limits cannot wrap, because an empty rect does not take
          // this branch.
          for (size_t yy = y ? y - 1 : 0; yy <= std::min(y + 1, h - 1); ++yy)
            for (size_t xx = x ? x - 1 : 0; xx <= std::min(x + 1, w - 1); ++xx) F = std::max(F, A[yy * w + xx]);
          F = std::min(1.0f, F);
          // Path coverage counts only as far as the cache is empty nearby. With C = 0.4, no cached
          // alpha around gives 0.4, while a neighbour at 1 and A = 0.3 give 0.3, so a cached edge
          // is not counted twice.
          D = std::clamp(C[j] * (1.0f - F) + A[j], 0.0f, 1.0f);
        }
        out[j] = D * cov_at(m, j);
      }
    }
    return out;
  }
  std::vector<float> out(checked_pixel_count(rect), 0.0f);
  if (auto c = render_layer_content(l, rect, ctx)) {
    const size_t n = std::min(out.size(), c->pixel_count());
    for (size_t j = 0; j < n; ++j) out[j] = c->px(j)[3];
  }
  return out;
}

// B is the backdrop before the layer was drawn and R the result after it. Each pixel of R is mixed
// back towards B by a weight taken from the layer's own colour and the backdrop's colour.
void apply_blend_if(const Layer& l, const RgbaBuffer& B, RgbaBuffer& R, const CompositeContext& ctx) {
  const bool adjustment = is_adjustment(l);
  std::optional<RgbaBuffer> own;
  // R already contains the backdrop, so the layer's own colours have to be rendered again. An
  // adjustment has none, and its result pixel stands in for them below.
  if (!adjustment) own = render_layer_content(l, R.rect, ctx);
  const size_t n = std::min(B.pixel_count(), R.pixel_count());
  for (size_t j = 0; j < n; ++j) {
    const Rgba r = load(R.px(j));
    const Rgba b = load(B.px(j));
    std::optional<Rgba> lc;
    if (adjustment) {
      lc = r;
    } else if (own && j < own->pixel_count() && own->px(j)[3] > 0.0f) {
      lc = load(own->px(j));
    }
    const bool under = b[3] > 0.0f;
    // With neither a layer pixel nor a backdrop pixel there is no colour to judge, so the result
    // stays as it is. Where just one is missing, its pointer is passed as null.
    if (!lc && !under) continue;
    const float W = blend_if_weight(l.blend_if, ctx.color_mode, lc ? &*lc : nullptr, under ? &b : nullptr);
    if (W >= 1.0f) continue;
    store(R.px(j), blend_if_mix(b, r, W));
  }
}

// Paints the layer onto its base without changing the base's alpha: pixels where the base is
// transparent are left alone, and elsewhere the base counts as opaque while blending.
void composite_clipped_layer(const Layer& l, RgbaBuffer& base, const CompositeContext& ctx) {
  if (!is_adjustment(l) && layer_can_be_skipped(l, base.rect)) return;
  const auto weights = channel_restriction_weights(l, ctx.color_mode);
  const bool bif = layer_has_blend_if(l, ctx.color_mode);
  std::optional<RgbaBuffer> B;
  // Both later steps compare with the base as it was, so it is copied before anything is drawn,
  // and only when one of them will run.
  if (weights || bif) B = base;
  const float k = l.opacity * l.fill_opacity;
  if (is_adjustment(l)) {
    apply_adjustment_layer(l, {}, base, ctx);
  } else if (effects_active(l)) {
    if (auto in = effect_input(l, base.rect, ctx)) {
      RgbaBuffer O = base;
      // The effects are drawn on an opaque copy, so the base's partial alpha does not enter the
      // blend. Only three floats per pixel are copied back, which keeps the base's own alpha.
      for (size_t j = 0; j < O.pixel_count(); ++j) O.px(j)[3] = 1.0f;
      draw_with_effects(l, *in, O, ctx);
      for (size_t j = 0; j < base.pixel_count(); ++j)
        if (base.px(j)[3] > 0.0f) std::memcpy(base.px(j), O.px(j), 3 * sizeof(float));
    }
  } else if (auto C = render_layer_content(l, base.rect, ctx)) {
    // Dissolve is not tossed for clipped layers: it blends as Normal.
    const BlendMode mode = l.blend == BlendMode::Dissolve ? BlendMode::Normal : l.blend;
    const float gamma = layer_gamma(l);
    const size_t n = std::min(base.pixel_count(), C->pixel_count());
    GammaComposite blend(mode, gamma);
    for (size_t j = 0; j < n; ++j) {
      float* b = base.px(j);
      if (!(b[3] > 0.0f)) continue;
      // Backdrop alpha is passed as 1 and the resulting alpha is dropped. Using the base's real
      // alpha would let the clipped layer thicken soft edges.
      const Rgba o = blend({b[0], b[1], b[2], 1.0f}, load(C->px(j)), k);
      b[0] = o[0];
      b[1] = o[1];
      b[2] = o[2];
    }
  }
  // Channels are restored before blend-if, so the weights work on the final channel values.
  // composite_layer_list keeps the same order.
  if (weights) restore_channels(base, *B, *weights);
  if (bif) apply_blend_if(l, *B, base, ctx);
}

// The cases are tested in a fixed order: pass-through group, adjustment, effects, shape with
// clipped layers, direct rows, then a full buffer. Hidden layers, channel restrictions and
// blend-if are left to composite_layer_list.
void composite_layer(const Layer& l, std::span<const Layer> run, RgbaBuffer& dst, const CompositeContext& ctx) {
  if (layer_can_be_skipped(l, dst.rect)) return;
  const float k = l.opacity * l.fill_opacity;
  const bool fx = effects_active(l);
  const bool any_clip = std::any_of(run.begin(), run.end(), [](const Layer& c) { return c.visible; });

  // A group with reduced fill opacity or effects has to exist as a picture of its own, so it falls
  // through to the isolated paths even when its mode is PassThrough.
  if (l.is_group() && l.blend == BlendMode::PassThrough && l.fill_opacity >= 1.0f && !fx) {
    composite_pass_through(l, run, dst, ctx);
    return;
  }
  if (is_adjustment(l)) {
    apply_adjustment_layer(l, run, dst, ctx);
    return;
  }
  if (fx) {
    auto in = effect_input(l, dst.rect, ctx);
    if (!in) return;
    // Clipped layers go into the content before the effects are drawn, so the effects are
    // composited with the finished content.
    for (const Layer& c : run)
      if (c.visible) composite_clipped_layer(c, in->content, ctx);
    draw_with_effects(l, *in, dst, ctx);
    return;
  }
  if (any_clip) {
    // Clipped layers should cover only the fill of a shape, so they are painted there first and
    // the stroke is laid over them. Other layers give no parts and continue below.
    if (auto S = render_shape_parts(l, dst.rect, ctx)) {
      RgbaBuffer& F = S->fill;
      for (const Layer& c : run)
        if (c.visible) composite_clipped_layer(c, F, ctx);
      const size_t n = std::min(F.pixel_count(), S->stroke.pixel_count());
      for (size_t j = 0; j < n; ++j) {
        Rgba f = composite(BlendMode::Normal, load(F.px(j)), load(S->stroke.px(j)), 1.0f);
        // The coverage is applied after fill and stroke are joined. Applied to each beforehand, it
        // would weaken both and let the fill show through the stroke at masked edges.
        f[3] *= cov_at(S->coverage, j);
        store(F.px(j), f);
      }
      blend_into(dst, F, l.blend, k, 1.0f);
      return;
    }
  }
  // The row path reads straight from the surface and has no buffer for clipped layers to paint on,
  // so it is tried only when none is visible.
  if (!any_clip && blend_surface_rows(l, dst)) return;
  auto C = render_layer_content(l, dst.rect, ctx);
  if (!C) return;
  for (const Layer& c : run)
    if (c.visible) composite_clipped_layer(c, *C, ctx);
  blend_into(dst, *C, l.blend, k, layer_gamma(l));
}

// Walks from the bottom layer up, taking each base together with its clipped run. A hidden base
// hides its run as well, because the index has already moved past both.
void composite_layer_list(std::span<const Layer> layers, RgbaBuffer& dst, const CompositeContext& ctx) {
  for (size_t i = 0; i < layers.size();) {
    const Layer& base = layers[i];
    const std::span<const Layer> run = clipped_run(layers, i);
    i += 1 + run.size();
    if (!base.visible) continue;
    const auto weights = channel_restriction_weights(base, ctx.color_mode);
    const bool bif = layer_has_blend_if(base, ctx.color_mode);
    std::optional<RgbaBuffer> B;
    // Copying the whole backdrop is costly, so it is done only when a channel restriction or
    // blend-if will need it after the layer is drawn.
    if (weights || bif) B = dst;
    const auto* g = base.group();
    if (g && g->artboard)
      composite_artboard(base, run, dst, ctx);
    else
      composite_layer(base, run, dst, ctx);
    if (weights) restore_channels(dst, *B, *weights);
    if (bif) apply_blend_if(base, *B, dst, ctx);
    // Runs after the channel and blend-if mixes, since those could move values off the integer
    // steps again. The layers above then start from values that the document's sample depth can
    // hold.
    if (is_adjustment(base)) quantise(dst, ctx.sample_type);
  }
}

}  // namespace qv::compose
