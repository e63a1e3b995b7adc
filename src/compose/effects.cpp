// Reach of layer effects and the compositing of a layer with its effects: the styled layer is built
// over a copy of the backdrop in a fixed order (drop shadows, outer glows, outer stroke bands, bevels
// below the layer, the layer with its interior effects, bevels above it) and faded in as a whole.
#include "compose/effects.hpp"

#include <bit>
#include <cmath>

#include "base/fault.hpp"
#include "compose/fx_maps.hpp"
#include "compose/fx_paint.hpp"
#include "compose/layer_list.hpp"
#include "compose/pixel.hpp"

namespace qv::compose {

// The farthest reach of the enabled effects in whole pixels, taking the largest and not the sum. A
// drop shadow with distance 10 and size 5.5 reaches 15.5, which rounds up to 16 and returns 18
// with the margin of 2. The result lies between 2, when nothing reaches out, and 514.
int32_t effects_extent(const doc::Layer& layer) {
  float largest = 0.0f;
  auto take = [&](float reach) {
    // A NaN or infinite reach is left out, so one broken effect does not decide the extent of the
    // others.
    if (std::isfinite(reach)) largest = std::max(largest, reach);
  };
  for (const auto& fx : layer.effects.items) {
    if (!doc::effect_enabled(fx)) continue;
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, doc::DropShadow> || std::is_same_v<T, doc::InnerShadow> ||
                        std::is_same_v<T, doc::Satin>) {
            // The matte is both shifted and spread, so the two lengths add up.
            take(e.distance + e.size);
          } else if constexpr (std::is_same_v<T, doc::OuterGlow> || std::is_same_v<T, doc::InnerGlow> ||
                               std::is_same_v<T, doc::StrokeFx>) {
            // A stroke counts its full size for every position, which for centred and inside
            // strokes is more than they reach outward.
            take(e.size);
          } else if constexpr (std::is_same_v<T, doc::Bevel>) {
            take(e.size + e.soften);
          }
        },
        fx);
  }
  return static_cast<int32_t>(std::ceil(std::min(std::max(largest, 0.0f), 512.0f))) + 2;
}

bool has_enabled_effects(const doc::Layer& layer) {
  return doc::effects_visible(layer.effects);
}

// How strongly an outer stroke must be painted under a layer pixel of alpha `l` so that, once the
// layer covers it, it shows in the part outside the outline. With cov 0.5 and l 0.25 the outside
// is 0.5 and the layer lets 0.75 through, giving 0.667, and 0.667 × 0.75 is 0.5 again. An opaque
// layer pixel returns 1, which avoids dividing by zero.
float outline_share(float cov, float l) {
  const float outside = std::max(1.0f - std::clamp(cov, 0.0f, 1.0f), 0.0f);
  const float rest = 1.0f - std::clamp(l, 0.0f, 1.0f);
  return rest <= 0.000001f ? 1.0f : std::min(outside / rest, 1.0f);
}

namespace {

using Plane = std::vector<float>;

Rgba load(const float* p) {
  return {p[0], p[1], p[2], p[3]};
}
void store(float* p, const Rgba& v) {
  std::copy(v.begin(), v.end(), p);
}

// Blends colour `rgb` at alpha matte[i] × opacity onto every pixel of `img` where that is above 0.
void blend_color(RgbaBuffer& img, const Plane& matte, const color::Rgb& rgb, BlendMode mode, float opacity) {
  const size_t n = std::min(img.pixel_count(), matte.size());
  for (size_t i = 0; i < n; ++i) {
    const float a = matte[i] * opacity;
    // Written as a negation so that a NaN alpha is skipped too.
    if (!(a > 0.0f)) continue;
    store(img.px(i), composite(mode, load(img.px(i)), {rgb[0], rgb[1], rgb[2], a}, 1.0f));
  }
}

// What one call works on; every plane holds one entry per pixel of R unless said otherwise.
struct StyleFrame {
  const doc::Layer& layer;
  const FxMaps& fx;
  const geom::Rect& R;
  size_t N;
  const geom::Rect& reference_box;
  const PatternCache* patterns;
  geom::Point O;
  // Index k here is also the index into fx.maps and fx.bevel_placement, so this list must keep the
  // order and the filter the maps were built with.
  std::vector<const doc::Effect*> enabled;
  Plane g;  // shape coverage
  // Starts as the backdrop under R and collects what lies outside, below and above the layer.
  RgbaBuffer work;
  // The layer's own pixels and interior effects. Until step 19 its alpha is a fraction of `g`, not
  // final coverage.
  RgbaBuffer interior;
  size_t n = 0;  // interior entries that carry the layer's pixels

  // Returns a copy, which callers are free to change.
  Plane map(size_t k, size_t which) const {
    QV_ASSERT(k < fx.maps.size() && which < fx.maps[k].size(),
              "effect maps do not match the enabled effects");
    return fx.crop(fx.maps[k][which].values, R, 0.0f);
  }
  // Turns an absolute matte into a fraction of the shape coverage, because step 19 multiplies the
  // interior by `g`. A matte of 0.3 where g is 0.6 becomes 0.5, and 0.5 × 0.6 restores 0.3. Pixels
  // at or below kInsideEps give 0 instead of a division by almost nothing.
  Plane rel(const Plane& M) const {
    Plane out(M.size(), 0.0f);
    const size_t k = std::min(g.size(), M.size());
    for (size_t i = 0; i < k; ++i) out[i] = g[i] > kInsideEps ? std::min(M[i] / g[i], 1.0f) : 0.0f;
    return out;
  }
  geom::Rect stroke_box(const doc::StrokeFx& s) const { return stroke_paint_box(fx, s, reference_box); }
  // Calls f(k, effect) for the enabled effects of kind T from the last to the first.
  template <typename T, typename F>
  void each_reverse(F&& f) const {
    // Painting starts with the last effect, so the first in the list ends up on top. The decrement
    // inside the test keeps the unsigned index from passing below 0.
    for (size_t k = enabled.size(); k-- > 0;)
      if (const auto* e = std::get_if<T>(enabled[k])) f(k, *e);
  }
  template <typename T, typename F>
  void each(F&& f) const {
    for (size_t k = 0; k < enabled.size(); ++k)
      if (const auto* e = std::get_if<T>(enabled[k])) f(k, *e);
  }
};

void stroke_inner_parts(StyleFrame& s) {
  Plane Din;
  // Without both distance maps this plane stays empty, the loop below covers no pixels and the
  // mattes remain 0.
  if (s.fx.inner_distance && s.fx.outer_distance) Din = s.fx.crop(*s.fx.inner_distance, s.R, 0.0f);
  s.each_reverse<doc::StrokeFx>([&](size_t, const doc::StrokeFx& st) {
    const float w = stroke_inward(st);
    if (st.position == doc::StrokePosition::Outside || w <= 0.0f) return;
    Plane M(s.N, 0.0f);
    const size_t k = std::min({s.g.size(), s.N, Din.size()});
    // The band fades out over one pixel around its inner edge: for w = 3, a distance of 2.5 gives
    // 1, 3 gives 0.5 and 3.5 gives 0.
    for (size_t i = 0; i < k; ++i)
      if (s.g[i] > kInsideEps) M[i] = std::clamp(w + 0.5f - Din[i], 0.0f, 1.0f);
    paint_matte(s.interior.pixels, M, st.paint, s.stroke_box(st), s.O, s.R, st.common.blend,
                st.common.opacity, s.patterns);
  });
}

// Outer bands share the room around the shape: each stroke claims coverage left by the earlier
// ones, the claimed colours are summed premultiplied, and the sum is then mixed with what remains
// of the work image. This runs before the layer is composited, so the bands lie beneath it.
void stroke_outer_parts(StyleFrame& s) {
  bool any = false;
  s.each<doc::StrokeFx>([&](size_t, const doc::StrokeFx& st) { any = any || stroke_outward(st) > 0.0f; });
  // Leaving here matters for layers with only inside strokes, which would otherwise have to supply
  // an outer distance map.
  if (!any) return;
  const bool shape_layer = std::holds_alternative<vector::ShapeContent>(s.layer.content);
  const std::optional<std::vector<float>>& src =
      shape_layer && s.fx.shape_outer_distance ? s.fx.shape_outer_distance : s.fx.outer_distance;
  QV_ASSERT(src.has_value(), "stroke effects without distance maps");
  // A distance of 1e9 is far past a usual stroke, so the ramp below yields 0 for a pixel holding
  // it.
  const Plane D = s.fx.crop(*src, s.R, 1e9f);
  // Used when there is no outline: the band either continues under the layer's covered pixels or,
  // for a shape layer, stops at them.
  const float inside_value = shape_layer ? 0.0f : 1.0f;
  const RgbaBuffer snapshot = s.work;
  // S sums premultiplied colour and alpha over the strokes, K is the coverage claimed so far, C
  // the current stroke's claim, and Bm marks the pixels where that claim is above 0.
  std::vector<float> S(4 * s.N, 0.0f);
  Plane K(s.N, 0.0f), C(s.N), Bm(s.N);
  s.each<doc::StrokeFx>([&](size_t, const doc::StrokeFx& st) {
    const float e = stroke_outward(st);
    if (!(e > 0.0f)) return;
    for (size_t i = 0; i < s.N; ++i) {
      float m = std::clamp(e + 0.5f - D[i], 0.0f, 1.0f);
      const float gi = i < s.g.size() ? s.g[i] : 0.0f;
      if (s.fx.outline) {
        const float l = i < s.interior.pixel_count() ? s.interior.px(i)[3] : 0.0f;
        m *= outline_share(gi, l);
      } else if (gi > kInsideEps) {
        m = inside_value;
      }
      // A claim takes its part of what is still free. If two strokes fully overlap with opacities
      // 0.6 and 1, the first gets 0.6 and the second the remaining 0.4.
      const float c = m * st.common.opacity * (1.0f - K[i]);
      C[i] = c;
      K[i] += c;
      Bm[i] = c > 0.0f ? 1.0f : 0.0f;
    }
    // Each stroke is blended against the same snapshot at full strength, then mixed in by its coverage,
    // so the list order decides only who claims contested coverage.
    RgbaBuffer P = snapshot;
    paint_matte(P.pixels, Bm, st.paint, s.stroke_box(st), s.O, s.R, st.common.blend, 1.0f, s.patterns);
    for (size_t i = 0; i < s.N; ++i) {
      if (!(C[i] > 0.0f)) continue;
      const float* p = P.px(i);
      for (int c = 0; c < 3; ++c) S[4 * i + c] += p[c] * p[3] * C[i];
      S[4 * i + 3] += p[3] * C[i];
    }
  });
  for (size_t i = 0; i < s.N; ++i) {
    if (!(K[i] > 0.0f)) continue;
    float* w = s.work.px(i);
    // The old work pixel keeps the unclaimed share: with K at 0.25 it weighs 0.75. Dividing by A
    // then returns the premultiplied sum to straight colour.
    const float k = 1.0f - std::min(K[i], 1.0f);
    const float A = k * w[3] + S[4 * i + 3];
    if (!(A > 0.0f)) continue;
    for (int c = 0; c < 3; ++c) w[c] = (S[4 * i + c] + k * w[3] * w[c]) / A;
    w[3] = std::min(A, 1.0f);
  }
}

// Draws only bevels whose map placement matches: 0 in the interior, 1 below the layer, 2 above it.
// Interior calls pass `relative`, since that image is still to be multiplied by the shape
// coverage. The shadow goes on after the highlight and so lies over it where they meet.
void bevels(const StyleFrame& s, uint8_t placement, RgbaBuffer& target, bool relative) {
  s.each_reverse<doc::Bevel>([&](size_t k, const doc::Bevel& b) {
    QV_ASSERT(k < s.fx.bevel_placement.size(), "effect maps do not match the enabled effects");
    if (s.fx.bevel_placement[k] != placement) return;
    Plane hi = s.map(k, 0), sh = s.map(k, 1);
    if (relative) {
      hi = s.rel(hi);
      sh = s.rel(sh);
    }
    blend_color(target, hi, color::color_to_rgb(b.highlight_color), b.highlight.blend, b.highlight.opacity);
    blend_color(target, sh, color::color_to_rgb(b.shadow_color), b.shadow.blend, b.shadow.opacity);
  });
}

}  // namespace

// Together with stroke_outward this splits the width: a centred stroke of size 6 reaches 3 each
// way, while an inside stroke reaches 6 inward and 0 outward.
float stroke_inward(const doc::StrokeFx& s) {
  switch (s.position) {
    case doc::StrokePosition::Inside:
      return s.size;
    case doc::StrokePosition::Center:
      return 0.5f * s.size;
    default:
      return 0.0f;
  }
}

float stroke_outward(const doc::StrokeFx& s) {
  switch (s.position) {
    case doc::StrokePosition::Outside:
      return s.size;
    case doc::StrokePosition::Center:
      return 0.5f * s.size;
    default:
      return 0.0f;
  }
}

// A reference point stored with the effects wins over the corner of the box.
geom::Point effect_origin(const doc::Layer& layer, const geom::Rect& reference_box) {
  if (layer.effects.reference) return {(*layer.effects.reference)[0], (*layer.effects.reference)[1]};
  return {static_cast<double>(reference_box.x0), static_cast<double>(reference_box.y0)};
}

// The reach is matched bit for bit, so a box is found only if its reach was computed to the very
// same float as stroke_outward gives. Without a match the paint is laid out in the reference box.
geom::Rect stroke_paint_box(const FxMaps& fx, const doc::StrokeFx& stroke, const geom::Rect& reference_box) {
  const float e = stroke_outward(stroke);
  for (const StrokeBox& b : fx.stroke_boxes)
    if (std::bit_cast<uint32_t>(b.reach) == std::bit_cast<uint32_t>(e)) return b.box;
  return reference_box;
}

// `step` is the inverse of the scale, so a scale of 0.5 gives 2. A scale that is not finite or not
// above 0.001 falls back to 1, which also keeps the division in range. The angle is converted from
// degrees to radians.
Placement pattern_overlay_placement(const doc::PatternOverlay& overlay, geom::Point origin) {
  const float scale = overlay.scale;
  const double step = scale > 0.001f && std::isfinite(scale) ? 1.0 / static_cast<double>(scale) : 1.0;
  const double theta = static_cast<double>(overlay.angle) * 0.017453292519943295;
  double px = overlay.phase[0], py = overlay.phase[1];
  // A linked pattern moves with the effect origin; an unlinked one keeps only its own phase.
  if (overlay.link) {
    px += origin.x;
    py += origin.y;
  }
  return {px, py, std::cos(theta), std::sin(theta), step};
}

// Works over content.rect and writes back only inside the backdrop's rectangle. `fx` must not be
// null and must have been built for the same enabled effects in the same order. The step order
// matters: interior alphas are relative to the shape coverage until step 19, and the outer strokes
// of step 20 read the finished interior alpha.
void composite_with_effects(const doc::Layer& layer, const RgbaBuffer& content, RgbaBuffer& backdrop,
                            const FxMaps* fx, const geom::Rect& reference_box, const PatternCache* patterns,
                            const ShapeStrokePart& shape_parts) {
  QV_ASSERT(fx != nullptr, "layer effects composited without their maps");
  const geom::Rect& R = content.rect;
  // Aggregate initialization goes by position, so these values must follow the order of the
  // fields.
  StyleFrame s{layer, *fx, R,  content.pixel_count(), reference_box, patterns,
               {},    {},  {}, RgbaBuffer(R),         RgbaBuffer(R)};
  const float f = layer.fill_opacity;
  const RgbaBuffer* stroke = shape_parts.stroke ? &*shape_parts.stroke : nullptr;
  // The separate mask counts only when a stroke came with it; otherwise the content's alpha is
  // used as it stands.
  const std::vector<float>* smask = stroke && shape_parts.mask ? &*shape_parts.mask : nullptr;
  auto mask_at = [&](size_t i) { return smask && i < smask->size() ? (*smask)[i] : 1.0f; };

  // 1. Shape coverage.
  s.g.resize(content.pixel_count());
  // Fill and stroke alpha join as one painted over the other, and the mask applies to the union:
  // 0.5 and 0.5 give 0.75, and a mask of 0.4 leaves 0.3.
  for (size_t i = 0; i < s.g.size(); ++i) {
    const float a = content.px(i)[3];
    if (stroke && i < stroke->pixel_count())
      s.g[i] = (a + (1.0f - a) * stroke->px(i)[3]) * mask_at(i);
    else
      s.g[i] = a;
  }
  if (fx->outline) {
    const Plane C = fx->crop(fx->shape.values, R, 0.0f);
    s.g.resize(std::min(s.g.size(), C.size()));
    // The outline can only raise the coverage, and it replaces a NaN. Since `g` may have become
    // shorter than the pixel count, later loops take the smaller of the sizes.
    for (size_t i = 0; i < s.g.size(); ++i) s.g[i] = std::isnan(s.g[i]) ? C[i] : std::max(s.g[i], C[i]);
  }

  // 2. Work image over R with the backdrop below it, and the backdrop as it came in.
  const geom::Rect& B = backdrop.rect;
  // Only the overlap is copied; work pixels beyond the backdrop are never written back.
  const geom::Rect I = geom::rect_intersect(R, B);
  for (int64_t y = I.y0; y < I.y1; ++y) {
    const size_t src = static_cast<size_t>((y - B.y0) * backdrop.width() + (I.x0 - B.x0));
    const size_t dst = static_cast<size_t>((y - R.y0) * s.work.width() + (I.x0 - R.x0));
    std::copy_n(backdrop.px(src), 4 * static_cast<size_t>(I.width()), s.work.px(dst));
  }
  // Step 24 fades from these pixels while it writes the result into the backdrop.
  const PixelPlane saved = backdrop.pixels;

  // 3, 4. Enabled effects and the effect origin.
  for (const doc::Effect& e : layer.effects.items)
    if (doc::effect_enabled(e)) s.enabled.push_back(&e);
  QV_ASSERT(fx->maps.size() == s.enabled.size() && fx->bevel_placement.size() == s.enabled.size(),
            "effect maps do not match the enabled effects");
  s.O = effect_origin(layer, reference_box);

  // 5. Drop shadows.
  s.each_reverse<doc::DropShadow>([&](size_t k, const doc::DropShadow& d) {
    Plane M = s.map(k, 0);
    if (d.knocks_out) {
      // The shadow is removed under the shape only as far as fill opacity lets it show through.
      // With f = 0.25 and g = 1, keep is 0.75 and a quarter of the shadow stays; with f = 1 it is
      // untouched.
      const float keep = 1.0f - std::clamp(f, 0.0f, 1.0f);
      const size_t m = std::min(s.g.size(), M.size());
      for (size_t i = 0; i < m; ++i) M[i] *= 1.0f - s.g[i] * keep;
    }
    blend_color(s.work, M, color::color_to_rgb(d.color), d.common.blend, d.common.opacity);
  });
  // 6. Outer glows.
  s.each_reverse<doc::OuterGlow>([&](size_t k, const doc::OuterGlow& gl) {
    paint_matte(s.work.pixels, s.map(k, 0), gl.paint, reference_box, s.O, R, gl.common.blend,
                gl.common.opacity, patterns);
  });

  // 7. Interior: the layer's pixels at fill opacity, as a fraction of the shape coverage.
  s.n = std::min(s.g.size(), content.pixel_count());
  // In the plain case `g` is the content's own alpha, so the ratio below would be 1 and need not
  // be computed.
  const bool plain = !fx->outline && !stroke;
  for (size_t i = 0; i < s.n; ++i) {
    const float* c = content.px(i);
    float a;
    if (!(s.g[i] > kInsideEps))
      a = 0.0f;
    else if (plain)
      a = f;
    else
      a = f * std::min(1.0f, c[3] * mask_at(i) / s.g[i]);
    // Fill opacity enters here, before the overlays, so they are not weakened by it and still show
    // when it is 0.
    store(s.interior.px(i), {c[0], c[1], c[2], a});
  }
  // 8. Inside mask.
  Plane inside(s.g.size());
  // The overlay matte is full even on soft edge pixels, because their partial coverage is applied
  // once, in step 19.
  for (size_t i = 0; i < s.g.size(); ++i) inside[i] = s.g[i] > kInsideEps ? 1.0f : 0.0f;

  // 9-11. Overlays, by kind: patterns under gradients under colours.
  s.each_reverse<doc::PatternOverlay>([&](size_t, const doc::PatternOverlay& p) {
    paint_pattern_matte(s.interior.pixels, inside, patterns, p.id, p.name, pattern_overlay_placement(p, s.O), R,
                        p.common.blend, p.common.opacity);
  });
  s.each_reverse<doc::GradientOverlay>([&](size_t, const doc::GradientOverlay& go) {
    paint_matte(s.interior.pixels, inside, vector::FxPaint(go.gradient), reference_box, s.O, R,
                go.common.blend, go.common.opacity, patterns);
  });
  s.each_reverse<doc::ColorOverlay>([&](size_t, const doc::ColorOverlay& co) {
    blend_color(s.interior, inside, color::color_to_rgb(co.color), co.common.blend, co.common.opacity);
  });

  // 12-15. Interior effects with mattes relative to the shape coverage.
  s.each_reverse<doc::Satin>([&](size_t k, const doc::Satin& sa) {
    blend_color(s.interior, s.rel(s.map(k, 0)), color::color_to_rgb(sa.color), sa.common.blend,
                sa.common.opacity);
  });
  s.each_reverse<doc::InnerGlow>([&](size_t k, const doc::InnerGlow& gl) {
    paint_matte(s.interior.pixels, s.rel(s.map(k, 0)), gl.paint, reference_box, s.O, R, gl.common.blend,
                gl.common.opacity, patterns);
  });
  s.each_reverse<doc::InnerShadow>([&](size_t k, const doc::InnerShadow& sh) {
    blend_color(s.interior, s.rel(s.map(k, 0)), color::color_to_rgb(sh.color), sh.common.blend,
                sh.common.opacity);
  });

  // 16. The shape's own vector stroke, rendered apart from its fill.
  if (stroke) {
    // Coming after the overlays and interior effects, the stroke covers them. Its alpha is made
    // relative like the rest: 0.5 where g is 0.75 becomes 0.667 and returns to 0.5 in step 19.
    // Fill opacity scales it as well.
    const size_t m = std::min(stroke->pixel_count(), s.n);
    for (size_t i = 0; i < m; ++i) {
      const float* sp = stroke->px(i);
      if (!(sp[3] > 0.0f) || !(s.g[i] > kInsideEps)) continue;
      const float a = std::min(sp[3] * mask_at(i) / s.g[i], 1.0f) * f;
      store(s.interior.px(i),
            composite(BlendMode::Normal, load(s.interior.px(i)), {sp[0], sp[1], sp[2], a}, 1.0f));
    }
  }
  // 17, 18. Inner stroke bands, then bevels placed in the interior.
  if (std::any_of(s.enabled.begin(), s.enabled.end(),
                  [](const doc::Effect* e) { return std::holds_alternative<doc::StrokeFx>(*e); }))
    stroke_inner_parts(s);
  bevels(s, 0, s.interior, true);
  // 19. The interior takes the shape's coverage.
  for (size_t i = 0; i < s.n; ++i) s.interior.px(i)[3] *= std::min(s.g[i], 1.0f);

  // 20, 21. Outer stroke bands, then bevels below the layer.
  stroke_outer_parts(s);
  bevels(s, 1, s.work, false);

  // 22. The layer itself. A Dissolve layer keeps dissolving with effects on: it tosses the same
  // per-position coin as without them.
  if (layer.blend == BlendMode::Dissolve) {
    blend_into(s.work, s.interior, BlendMode::Dissolve, 1.0f, 1.0f);
  } else {
    // PassThrough has no pixel blend of its own to use here, so the styled layer is blended as
    // Normal. Only text layers get the text gamma.
    const BlendMode mode = layer.blend == BlendMode::PassThrough ? BlendMode::Normal : layer.blend;
    const float gamma = doc::layer_kind(layer.content) == doc::LayerKind::Text ? text_gamma() : 1.0f;
    const size_t m = std::min(s.n, s.N);
    GammaComposite blend(mode, gamma);
    for (size_t i = 0; i < m; ++i) {
      if (!(s.interior.px(i)[3] > 0.0f)) continue;
      store(s.work.px(i), blend(load(s.work.px(i)), load(s.interior.px(i)), 1.0f));
    }
  }
  // 23. Bevels above the layer.
  bevels(s, 2, s.work, false);

  // 24. The layer's opacity fades the styled layer as one, on premultiplied colour.
  const float o = layer.opacity;
  size_t j = 0;
  for (int64_t y = B.y0; y < B.y1; ++y) {
    for (int64_t x = B.x0; x < B.x1; ++x, ++j) {
      const float* p0 = saved.data() + 4 * j;
      const float* p1 = p0;
      // Outside R both ends of the fade are the saved pixel, so layer opacity changes nothing
      // there.
      if (R.contains(static_cast<int32_t>(x), static_cast<int32_t>(y)))
        p1 = s.work.px(static_cast<size_t>((y - R.y0) * s.work.width() + (x - R.x0)));
      float* out = backdrop.px(j);
      const float A = p0[3] + o * (p1[3] - p0[3]);
      // With no alpha left there is nothing to divide by, so the pixel is cleared, colour
      // included.
      if (!(A > 0.0f)) {
        store(out, {0.0f, 0.0f, 0.0f, 0.0f});
        continue;
      }
      // Weighting by alpha keeps the colour of clear pixels out of the mix. Fading opaque red over
      // a clear pixel at o = 0.5 gives A = 0.5 and red 0.5 / 0.5 = 1, so it stays pure red at half
      // alpha.
      for (int c = 0; c < 3; ++c) out[c] = (p0[c] * p0[3] + o * (p1[c] * p1[3] - p0[c] * p0[3])) / A;
      out[3] = A;
    }
  }
}

}  // namespace qv::compose
