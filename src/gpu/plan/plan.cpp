// The planner walks the layer tree exactly as the CPU compositor's layer walk does (same tests in the
// same order), emitting one kernel per step the CPU takes, so that executing the plan gives the CPU's
// pixels. Slots are recycled through use counts and a last-in, first-out free list.
#include "gpu/plan/plan.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/blend_if.hpp"
#include "compose/bounds.hpp"
#include "compose/coverage.hpp"
#include "compose/effects.hpp"
#include "compose/fx_map.hpp"
#include "compose/fx_maps.hpp"
#include "compose/hue_sat.hpp"
#include "compose/levels_curves.hpp"
#include "compose/pattern.hpp"
#include "compose/pixel.hpp"
#include "compose/records.hpp"
#include "compose/tiles.hpp"
#include "raster/pixel_format.hpp"

namespace qv::gpu {

namespace {

using color::BlendMode;
using doc::Layer;
using doc::LayerKind;
// Holds either a planned value or the text naming what cannot be planned. Callers hand the text up
// unchanged, so the first refusal ends the whole plan and no partial plan is returned.
template <class T>
using Result = base::expected<T, std::string>;

// For a layer named Sky, `on_layer("Blend If", l)` gives "Blend If on `Sky` (composited on the
// CPU)".
std::string on_layer(std::string_view what, const Layer& l) {
  std::string s(what);
  s += " on `";
  s += l.name;
  s += "` (composited on the CPU)";
  return s;
}

bool is_adjustment(const Layer& l) { return doc::layer_kind(l.content) == LayerKind::Adjustment; }

// The clipped layers above layers[i]; a clipped layer with nothing unclipped below stands alone.
std::span<const Layer> clipped_run(std::span<const Layer> layers, size_t i) {
  // With layers A, b, c, D where b and c are clipped, i = 0 moves `end` to 3 and returns b and c.
  // If layers[i] is itself clipped, `end` stays at i + 1 and the run is empty.
  size_t end = i + 1;
  if (!layers[i].clipped)
    while (end < layers.size() && layers[end].clipped) ++end;
  return layers.subspan(i + 1, end - i - 1);
}

bool any_visible(std::span<const Layer> run) {
  return std::any_of(run.begin(), run.end(), [](const Layer& c) { return c.visible; });
}

// The CPU reads a mask's density as "1 - (1 - v) d when d < 1", so a density that is not below 1
// (NaN included) leaves the mask as it is and a negative one counts as 0.
float mask_density(float d) { return d < 1.0f ? std::max(d, 0.0f) : 1.0f; }

// Turns the tree into a flat pass list over numbered slots. A method given a `backdrop` or `base`
// consumes one use of that slot and returns a slot carrying one use for its caller; an input
// handed back unchanged simply keeps its use. A caller that needs the input again must call
// `add_use` before the call. A refusal leaves the counts unbalanced, which does not matter because
// `run` then returns no plan.
class Planner {
 public:
  // Only a reference is kept, and the emitted passes point at layers, effects and surfaces inside
  // the document. It must therefore outlive the plan, and its layers must not move while the plan
  // is in use.
  explicit Planner(const doc::Document& d) : doc_(d) {}

  Result<Plan> run() {
    if (doc_.mode == raster::ColorMode::Multichannel) return base::unexpected(std::string("Multichannel inks (printed on the CPU)"));
    // The empty slot the bottom layer is composited onto. Its single use is handed to
    // `plan_stack`, which passes it on from layer to layer.
    const uint32_t backdrop = emit(Pass{});
    auto r = plan_stack(doc_.layers, backdrop);
    if (!r) return base::unexpected(r.error());
    Plan plan;
    plan.passes = std::move(passes_);
    // A slot is added only when the free list is empty, so the length of `uses_` is the largest
    // number of slots held at once, not the number of passes.
    plan.slot_count = static_cast<uint32_t>(uses_.size());
    plan.output_slot = *r;
    return plan;
  }

 private:
  const doc::Document& doc_;
  std::vector<Pass> passes_;
  // Reads still to come, by slot number. A slot is on the free list only while its count is 0.
  std::vector<uint32_t> uses_;
  std::vector<uint32_t> free_;

  void add_use(uint32_t slot) { ++uses_[slot]; }
  // The slot goes on the free list at the moment its count falls from 1 to 0. A release at 0 does
  // nothing, so a slot cannot be listed twice and then handed to two passes.
  void release(uint32_t slot) {
    if (uses_[slot] > 0 && --uses_[slot] == 0) free_.push_back(slot);
  }

  // Appends the pass, picks its target slot and consumes one use of each input it names. The
  // returned slot has exactly one use, so a result read by two later passes needs one `add_use`.
  // With slots 0 and 1 in use once each and nothing free, a pass reading both writes slot 2, then
  // frees 0 and 1; the next pass takes slot 1, the last one freed.
  uint32_t emit(Pass p) {
    uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      slot = static_cast<uint32_t>(uses_.size());
      uses_.push_back(0);
    }
    uses_[slot] = 1;
    p.target = slot;
    if (doc_.mode == raster::ColorMode::Lab) p.flags |= F_LAB;
    // The inputs are copied out because the pass is moved into the list before they are released.
    const auto a = p.a, b = p.b, c = p.c;
    passes_.push_back(std::move(p));
    // Inputs are released after the target is taken, so a pass never writes a slot it reads.
    if (a) release(*a);
    if (b) release(*b);
    if (c) release(*c);
    return slot;
  }

  bool gamma_text(const Layer& l) const {
    // At a gamma of exactly 1 text takes the ordinary path, with no flag and no value in `p4`.
    return doc::layer_kind(l.content) == LayerKind::Text && compose::text_gamma() != 1.0f;
  }
  void text_flags(const Layer& l, Pass& p) const {
    if (gamma_text(l)) {
      p.flags |= F_TEXT_GAMMA;
      p.p4[3] = compose::text_gamma();
    }
  }

  std::optional<MaskSource> mask_source(const Layer& l) const {
    const bool vector_mask = l.vector_mask.has_value();
    // A disabled pixel mask counts as no mask. A vector mask counts whenever the layer has one.
    const bool pixel = l.mask && l.mask->enabled;
    if (!vector_mask && !pixel) return std::nullopt;
    MaskSource m;
    m.layer = &l;
    m.layer_id = l.id;
    // A vector mask or a feathered pixel mask cannot be read straight from the mask's tiles, so
    // the source is marked as coverage to be computed from the layer. This test comes first: with
    // both a vector and a pixel mask, the pair goes down this path together.
    if (vector_mask || compose::layer_mask_feathered(l)) {
      m.kind = MaskSource::Kind::Coverage;
      m.has_pixels = true;
      return m;
    }
    m.kind = MaskSource::Kind::Pixels;
    m.density = mask_density(l.mask->density);
    const auto def = raster::default_pixel_values(l.mask->surface);
    // The value the mask has where it holds no tile, taken from the first channel; 1 stands in
    // when the surface gives no default. A mask without tiles is still returned, since its default
    // and density alone can change the layer.
    m.default_value = def.empty() ? 1.0f : def[0];
    m.has_pixels = !l.mask->surface.tiles.empty();
    return m;
  }

  Result<std::monostate> check_blend_if(const Layer& l) const {
    // The callers test visibility first, so a hidden layer with Blend If does not stop the plan.
    // Success carries no value, hence the monostate.
    if (compose::layer_has_blend_if(l, doc_.mode)) return base::unexpected(on_layer("Blend If", l));
    return std::monostate{};
  }

  geom::Rect canvas_rect() const {
    // The unsigned sizes are capped before the cast so that they cannot turn negative: a width of
    // 3000000000 becomes 2147483647.
    return {0, 0, static_cast<int32_t>(std::min<uint32_t>(doc_.width, INT32_MAX)),
            static_cast<int32_t>(std::min<uint32_t>(doc_.height, INT32_MAX))};
  }

  static Vec4 rgb_of(const color::Color& c) {
    const color::Rgb rgb = color::color_to_rgb(c);
    return {rgb[0], rgb[1], rgb[2], 1.0f};
  }

  // The layer styled over `backdrop` in the CPU's order: drop shadows and outer glows on the work
  // image, the interior with its overlays, satins, inner glows and shadows, inner stroke bands and
  // interior bevels, then the outer stroke band, bevels below, the layer, bevels above, and the
  // layer's opacity fading the whole over the backdrop.
  Result<uint32_t> plan_effect_layer(const Layer& l, std::span<const Layer> run, uint32_t backdrop) {
    // A stroked shape is styled from its fill (with the clipped layers on it), its stroke apart and its
    // mask coverage apart, as the CPU's effect input gives them.
    const bool parts = std::holds_alternative<vector::ShapeContent>(l.content) && shape_parts_render(l);
    uint32_t content;
    std::optional<uint32_t> stroke;
    if (parts) {
      // The fill comes without the layer's mask. Clipped layers are put on it first, and the mask
      // then travels in `part_mask` with the passes that read the fill or the stroke.
      uint32_t F = shape_part(l, kPagePixels);
      for (const Layer& cl : run) {
        if (!cl.visible) continue;
        auto r = plan_clipped(cl, F);
        if (!r) return r;
        F = *r;
      }
      content = F;
      stroke = shape_part(l, kPageStroke);
      add_use(*stroke);  // read by the coverage and by the stroke's own pass
    } else {
      auto c = plan_clipped_content(l, run);
      if (!c) return c;
      content = *c;
    }
    // Empty for a layer not drawn in parts, because `plan_content` has already put the mask into
    // the content; setting it here too would apply it twice.
    const std::optional<MaskSource> part_mask = parts ? mask_source(l) : std::nullopt;
    const bool outline = compose::shape_outline(l);
    const bool shape_layer = std::holds_alternative<vector::ShapeContent>(l.content);
    // Positions in this list, not in the layer's own effect list, are the effect numbers written
    // into each `FxMapSource`. Whoever resolves a map must count enabled effects the same way.
    std::vector<const doc::Effect*> enabled;
    for (const doc::Effect& e : l.effects.items)
      if (doc::effect_enabled(e)) enabled.push_back(&e);
    auto map = [&](FxMapSource::Plane plane, uint32_t effect = 0, uint32_t index = 0) {
      return FxMapSource{&l, plane, effect, index};
    };

    // Two passes read the content: the one that makes G and the one that starts the interior I.
    // Without this use the first would free the slot and a later pass could overwrite it.
    add_use(content);
    Pass gp;
    gp.kind = PassKind::FxInit;
    gp.a = content;
    gp.op_kind = 0;
    if (stroke) {
      gp.b = stroke;
      gp.flags |= F_VECTOR;
      gp.mask = part_mask;
    }
    if (outline) {
      gp.flags |= F_OUTLINE;
      gp.fx_map = map(FxMapSource::Plane::Shape);
    }
    const uint32_t G = emit(std::move(gp));
    // G is read by most passes below; its extra uses are released at the end.
    uint32_t g_uses = 0;
    // `emit` takes one use of G for each pass that names it, so each reader adds one first.
    // Otherwise the first paint would free G while later effects still need it.
    auto read_g = [&] {
      add_use(G);
      ++g_uses;
      return G;
    };

    // W starts as the backdrop itself, so the first pass painting on W consumes one use. The
    // second lasts until the fade at the end, which needs the backdrop as it was before any
    // shadow.
    add_use(backdrop);  // the saved backdrop of the fade
    uint32_t W = backdrop;
    // Builds a paint pass but does not emit it, so that a caller can still add flags or a paint
    // source. The pass consumes `target`; callers store the emitted slot back into W or I, which
    // chains the effects one over another. Since `read_g` has already counted the read, a pass
    // built here must also be emitted.
    auto paint = [&](uint32_t target, int32_t kind, const Vec4& colour, BlendMode mode, float opacity,
                     std::optional<FxMapSource> m) {
      Pass p;
      p.kind = PassKind::FxPaint;
      p.a = target;
      p.c = read_g();
      p.op_kind = kind;
      p.color = colour;
      p.mode = static_cast<uint8_t>(mode);
      p.opacity = opacity;
      p.fx_map = m;
      return p;
    };
    // A pass painting with `fill`: a solid colour goes in the op, a gradient or a pattern is rendered
    // per chunk from the effect `e`.
    auto paint_with = [&](uint32_t target, int32_t kind, const vector::FxPaint& fill, const doc::Effect& e,
                          BlendMode mode, float opacity, std::optional<FxMapSource> m) {
      const auto* solid = std::get_if<vector::FxPaint::Color>(&fill.value);
      Pass p = paint(target, kind, solid ? rgb_of(solid->color) : Vec4{}, mode, opacity, m);
      if (!solid) p.paint = FxPaintSource{&l, &e};
      return p;
    };
    // Runs from the last enabled effect to the first, so the first in the list is painted last and
    // ends on top. The decrement inside the test lets the unsigned index stop at 0 and makes an
    // empty list a plain no-op.
    auto reverse = [&](auto&& f) {
      for (size_t k = enabled.size(); k-- > 0;) f(static_cast<uint32_t>(k), *enabled[k]);
    };
    const float f = l.fill_opacity;
    reverse([&](uint32_t k, const doc::Effect& e) {
      if (const auto* d = std::get_if<doc::DropShadow>(&e)) {
        Pass p = paint(W, 0, rgb_of(d->color), d->common.blend, d->common.opacity, map(FxMapSource::Plane::Effect, k));
        if (d->knocks_out) {
          p.flags |= F_KNOCKOUT;
          // One minus the fill opacity, held to 0..1: a fill of 0.3 gives 0.7, and a fill of 1 or
          // more gives 0.
          p.p0[1] = 1.0f - std::clamp(f, 0.0f, 1.0f);
        }
        W = emit(std::move(p));
      }
    });
    reverse([&](uint32_t k, const doc::Effect& e) {
      if (const auto* gl = std::get_if<doc::OuterGlow>(&e))
        W = emit(paint_with(W, 0, gl->paint, e, gl->common.blend, gl->common.opacity, map(FxMapSource::Plane::Effect, k)));
    });

    // The interior starts from the content, with fill opacity applied here and again in the stroke
    // merge below. The overlays and inner effects that follow use only their own opacity, so
    // lowering the fill does not fade them.
    Pass ip;
    ip.kind = PassKind::FxInit;
    ip.op_kind = 1;
    ip.a = content;
    ip.c = read_g();
    ip.opacity = f;
    if (outline) ip.flags |= F_OUTLINE;
    if (stroke) {
      ip.flags |= F_VECTOR;
      ip.mask = part_mask;
    }
    uint32_t I = emit(std::move(ip));

    // Overlays by kind: patterns under gradients under colours.
    reverse([&](uint32_t, const doc::Effect& e) {
      // Each overlay kind has its own sweep over the list, so the kinds stack in a fixed order
      // whatever their places in the list; list order counts only among overlays of one kind. The
      // sweeps cannot be merged into one without changing the result.
      if (const auto* po = std::get_if<doc::PatternOverlay>(&e)) {
        Pass p = paint(I, 1, {}, po->common.blend, po->common.opacity, std::nullopt);
        p.paint = FxPaintSource{&l, &e};
        I = emit(std::move(p));
      }
    });
    reverse([&](uint32_t, const doc::Effect& e) {
      if (const auto* go = std::get_if<doc::GradientOverlay>(&e)) {
        Pass p = paint(I, 1, {}, go->common.blend, go->common.opacity, std::nullopt);
        p.paint = FxPaintSource{&l, &e};
        I = emit(std::move(p));
      }
    });
    reverse([&](uint32_t, const doc::Effect& e) {
      if (const auto* co = std::get_if<doc::ColorOverlay>(&e))
        I = emit(paint(I, 1, rgb_of(co->color), co->common.blend, co->common.opacity, std::nullopt));
    });
    reverse([&](uint32_t k, const doc::Effect& e) {
      if (const auto* sa = std::get_if<doc::Satin>(&e))
        I = emit(paint(I, 2, rgb_of(sa->color), sa->common.blend, sa->common.opacity, map(FxMapSource::Plane::Effect, k)));
    });
    reverse([&](uint32_t k, const doc::Effect& e) {
      if (const auto* gl = std::get_if<doc::InnerGlow>(&e))
        I = emit(paint_with(I, 2, gl->paint, e, gl->common.blend, gl->common.opacity, map(FxMapSource::Plane::Effect, k)));
    });
    reverse([&](uint32_t k, const doc::Effect& e) {
      if (const auto* sh = std::get_if<doc::InnerShadow>(&e))
        I = emit(paint(I, 2, rgb_of(sh->color), sh->common.blend, sh->common.opacity, map(FxMapSource::Plane::Effect, k)));
    });
    if (stroke) {
      // The shape's own stroke over the interior, as a share of the shape coverage.
      Pass sp;
      sp.kind = PassKind::FxMerge;
      sp.op_kind = 4;
      sp.a = I;
      sp.b = stroke;
      sp.c = read_g();
      sp.opacity = f;
      // The stroke was drawn apart from the fill and carries no mask of its own, so the mask is
      // given again here. This pass also takes the second of the stroke's two uses.
      sp.mask = part_mask;
      I = emit(std::move(sp));
    }
    // Inner stroke bands: map 1 of the stroke's maps, inside the shape only; beyond the maps a pixel
    // of the shape lies at no distance from the edge the maps saw, so the band there is full.
    reverse([&](uint32_t k, const doc::Effect& e) {
      const auto* st = std::get_if<doc::StrokeFx>(&e);
      // Stroke bands are chosen by reach, not by a single position: a stroke reaching both ways is
      // painted here from map 1 and again from map 0 in the outward loop below.
      if (!st || st->position == doc::StrokePosition::Outside) return;
      const float w = compose::stroke_inward(*st);
      // Written as a negated comparison so that a NaN width is skipped too.
      if (!(w > 0.0f)) return;
      FxMapSource band = map(FxMapSource::Plane::Effect, k, 1);
      // The value taken beyond the map's edge. A width of 0.25 gives 0.75, and any width from 0.5
      // up gives 1.
      band.outside = std::min(w + 0.5f, 1.0f);
      I = emit(paint_with(I, 3, st->paint, e, st->common.blend, st->common.opacity, band));
    });
    auto bevels = [&](uint32_t& target, uint8_t placement, bool relative) {
      reverse([&](uint32_t k, const doc::Effect& e) {
        const auto* b = std::get_if<doc::Bevel>(&e);
        if (!b || compose::bevel_placement(b->style) != placement) return;
        const int32_t kind = relative ? 2 : 0;
        target = emit(paint(target, kind, rgb_of(b->highlight_color), b->highlight.blend, b->highlight.opacity,
                            map(FxMapSource::Plane::Effect, k, 0)));
        target = emit(paint(target, kind, rgb_of(b->shadow_color), b->shadow.blend, b->shadow.opacity,
                            map(FxMapSource::Plane::Effect, k, 1)));
      });
    };
    bevels(I, 0, true);
    // Has to follow the last interior paint and precede the outward strokes: the strokes read this
    // merged I, and so does the blend that lays the layer over W.
    Pass cov;
    cov.kind = PassKind::FxMerge;
    cov.op_kind = 0;
    cov.a = I;
    cov.c = read_g();
    I = emit(std::move(cov));

    // Outside stroke bands, in list order: each is blended at full strength over the same work image
    // and claims what coverage the strokes before it left (K), its colour summed premultiplied (S).
    std::vector<std::pair<uint32_t, const doc::Effect*>> outward;
    for (size_t k = 0; k < enabled.size(); ++k)
      if (const auto* st = std::get_if<doc::StrokeFx>(enabled[k]); st && compose::stroke_outward(*st) > 0.0f)
        outward.emplace_back(static_cast<uint32_t>(k), enabled[k]);
    if (!outward.empty()) {
      uint32_t K = emit(Pass{});
      uint32_t S = emit(Pass{});
      for (const auto& [k, e] : outward) {
        const auto* st = &std::get<doc::StrokeFx>(*e);
        add_use(I);
        Pass band;
        band.kind = PassKind::FxStroke;
        band.op_kind = 0;
        band.a = K;
        band.b = I;
        band.c = read_g();
        band.p0 = {0, shape_layer ? 0.0f : 1.0f, 0, 0};
        if (outline) band.flags |= F_OUTLINE;
        band.fx_map = map(FxMapSource::Plane::Effect, k, 0);
        const uint32_t KM = emit(std::move(band));
        // KM is read by both `sum` and `claim`, and W by `sum` and then by the next stroke or the
        // end pass. Each therefore needs one use beyond the one it holds, or `sum` would free a
        // slot that is still to be read.
        add_use(KM);
        add_use(W);
        Pass sum;
        sum.kind = PassKind::FxStroke;
        sum.op_kind = 1;
        sum.a = W;
        sum.b = S;
        sum.c = KM;
        if (const auto* solid = std::get_if<vector::FxPaint::Color>(&st->paint.value))
          sum.color = rgb_of(solid->color);
        else
          sum.paint = FxPaintSource{&l, e};
        sum.mode = static_cast<uint8_t>(st->common.blend);
        sum.opacity = st->common.opacity;
        S = emit(std::move(sum));
        Pass claim;
        claim.kind = PassKind::FxStroke;
        claim.op_kind = 2;
        claim.a = KM;
        claim.opacity = st->common.opacity;
        K = emit(std::move(claim));
      }
      Pass end;
      end.kind = PassKind::FxStrokeEnd;
      end.a = W;
      end.b = S;
      end.c = K;
      W = emit(std::move(end));
    }
    bevels(W, 1, false);

    Pass lp;
    lp.kind = PassKind::Blend;
    lp.a = W;
    lp.b = I;
    // A pass-through group with effects arrives here as one finished image, which has no
    // pass-through blend, so it is blended as Normal.
    lp.mode = static_cast<uint8_t>(l.blend == BlendMode::PassThrough ? BlendMode::Normal : l.blend);
    // Fill opacity is already in I, and the layer's opacity is applied by the fade below to
    // shadows, strokes and layer together. Using either here would count it twice.
    lp.opacity = 1.0f;
    text_flags(l, lp);
    W = emit(std::move(lp));
    bevels(W, 2, false);

    Pass fade;
    fade.kind = PassKind::FxMerge;
    fade.op_kind = 1;
    fade.a = backdrop;
    fade.b = W;
    fade.opacity = l.opacity;
    const uint32_t out = emit(std::move(fade));
    for (uint32_t i = 0; i < g_uses; ++i) release(G);
    release(G);
    return out;
  }

  // The adjustment applied to a copy of `base` (an Adjust pass). Levels and Curves on CMYK or Lab
  // channels, and cubes beyond the GPU's size, refuse.
  Result<uint32_t> plan_adjustment(const Layer& l, uint32_t base) {
    const auto& adj = std::get<doc::Adjustment>(l.content);
    // These refusals come before any pass is emitted. A colour lookup that is not usable is not
    // refused, whatever its size: `adjustment_op` leaves its record at the defaults.
    if (const auto* lv = std::get_if<doc::Levels>(&adj); lv && lv->space != doc::ChannelSpace::Rgb)
      return base::unexpected(std::string("Levels, on CMYK/Lab channels (evaluated on the CPU)"));
    if (const auto* cv = std::get_if<doc::Curves>(&adj); cv && cv->space != doc::ChannelSpace::Rgb)
      return base::unexpected(std::string("Curves, on CMYK/Lab channels (evaluated on the CPU)"));
    if (const auto* cl = std::get_if<doc::ColorLookup>(&adj);
        cl && doc::color_lookup_usable(*cl) && cl->size > kMaxGpuCubeSize)
      return base::unexpected(on_layer("Colour lookup of " + std::to_string(cl->size) + " points", l));
    const compose::CompositeContext ctx = compose::new_composite_context(doc_, nullptr);
    const bool integer = doc_.depth != raster::SampleType::F32;
    // The largest sample value of an integer document, which Levels needs to build its tables: 255
    // for 8 bits and 32768 for 16 bits. Float documents pass 0 together with `integer` false.
    const float step = doc_.depth == raster::SampleType::U8 ? 255.0f : doc_.depth == raster::SampleType::U16 ? 32768.0f : 0.0f;
    AdjustmentOp a = adjustment_op(adj, ctx.exposure_gamma_set ? std::optional<float>(ctx.exposure_gamma) : std::nullopt,
                                   integer, step);
    Pass p;
    p.kind = PassKind::Adjust;
    p.a = base;
    p.op_kind = a.kind;
    p.p0 = a.p0;
    p.p1 = a.p1;
    p.p2 = a.p2;
    p.p3 = a.p3;
    // The table is moved into shared ownership, so copying a pass does not copy the table, which
    // for a colour cube can be large.
    if (!a.lut.empty()) p.lut = std::make_shared<const std::vector<float>>(std::move(a.lut));
    return emit(std::move(p));
  }

  // The adjusted copy J of `base`, clipped layers composited onto J, mixed back into `base`.
  Result<uint32_t> plan_adjustment_layer(const Layer& l, std::span<const Layer> run, uint32_t base) {
    // `base` is read twice, by the Adjust pass and again by the mix. Opacity, mask and blend mode
    // act only in the mix, so the clipped layers land on the adjusted copy at full strength and
    // fade along with it.
    add_use(base);
    auto j = plan_adjustment(l, base);
    if (!j) return j;
    uint32_t J = *j;
    for (const Layer& cl : run) {
      if (!cl.visible) continue;
      auto r = plan_clipped(cl, J);
      if (!r) return r;
      J = *r;
    }
    Pass m;
    m.kind = PassKind::AdjMix;
    m.a = base;
    m.b = J;
    m.mode = static_cast<uint8_t>(l.blend);
    m.opacity = l.opacity * l.fill_opacity;
    m.mask = mask_source(l);
    return emit(std::move(m));
  }

  // Composites a list of siblings from first to last, each result becoming the backdrop of the
  // next. An empty or wholly hidden list returns the given slot with its use intact.
  Result<uint32_t> plan_stack(std::span<const Layer> layers, uint32_t backdrop) {
    for (size_t i = 0; i < layers.size();) {
      const Layer& l = layers[i];
      const std::span<const Layer> run = clipped_run(layers, i);
      // The clipped run is stepped over before visibility is tested, so a hidden layer hides the
      // layers clipped to it as well.
      i += 1 + run.size();
      if (!l.visible) continue;
      if (auto ok = check_blend_if(l); !ok) return base::unexpected(ok.error());
      const auto weights = compose::channel_restriction_weights(l, doc_.mode);
      // Must come before `plan_one`, which consumes the backdrop; the Lerp below reads it again to
      // keep the restricted channels. If the layer draws nothing, both inputs are the same slot
      // and its two uses are still consumed correctly.
      if (weights) add_use(backdrop);
      Result<uint32_t> r = plan_one(l, run, backdrop);
      if (!r) return r;
      if (weights) {
        Pass p;
        p.kind = PassKind::Lerp;
        p.a = backdrop;
        p.b = *r;
        p.flags = F_CHANNELS;
        p.p0 = {(*weights)[0], (*weights)[1], (*weights)[2], 1.0f};
        r = emit(std::move(p));
      }
      // The rounding comes after the channel restriction, so the mixed values are rounded too.
      if (is_adjustment(l) && doc_.depth != raster::SampleType::F32) {
        // Integer documents hold an adjusted backdrop at their own sample steps.
        Pass q;
        q.kind = PassKind::Lerp;
        q.a = *r;
        q.flags = F_QUANT;
        q.p0[0] = doc_.depth == raster::SampleType::U8 ? 255.0f : 32768.0f;
        r = emit(std::move(q));
      }
      backdrop = *r;
    }
    return backdrop;
  }

  Result<uint32_t> plan_one(const Layer& l, std::span<const Layer> run, uint32_t backdrop) {
    if (const auto* g = l.group(); g && g->artboard) return plan_artboard(l, *g->artboard, run, backdrop);
    return plan_layer(l, run, backdrop);
  }

  // An artboard composites its group over its background inside its rectangle only; outside it the
  // backdrop stays as it was.
  Result<uint32_t> plan_artboard(const Layer& l, const doc::Artboard& ab, std::span<const Layer> run,
                                 uint32_t backdrop) {
    const geom::Rect canvas = canvas_rect();
    const geom::Rect I = geom::rect_intersect(ab.rect, canvas);
    // An artboard wholly off the canvas emits nothing and hands the backdrop on. For one that
    // reaches past an edge only the common part counts: on a canvas 100 wide, x from -50 to 150
    // becomes 0 to 100.
    if (I.empty()) return backdrop;
    // Stays empty for a custom colour with zero alpha and for a background that is none of the
    // three tested; the group is then planned directly over the backdrop.
    std::optional<Vec4> bg;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, doc::ArtboardBackground::White>) {
            bg = Vec4{1, 1, 1, 1};
          } else if constexpr (std::is_same_v<T, doc::ArtboardBackground::Black>) {
            bg = Vec4{0, 0, 0, 1};
          } else if constexpr (std::is_same_v<T, doc::ArtboardBackground::Custom>) {
            if (v.color.alpha > 0.0f) {
              const color::Rgb c = color::color_to_rgb(v.color);
              bg = Vec4{c[0], c[1], c[2], v.color.alpha};
            }
          }
        },
        ab.background.value);
    // The backdrop keeps one use for the stitch; the group (or its background) reads it once more.
    add_use(backdrop);
    uint32_t under = backdrop;
    if (bg) {
      Pass c;
      c.kind = PassKind::Content;
      c.color = *bg;
      const uint32_t paint = emit(std::move(c));
      Pass b;
      b.kind = PassKind::Blend;
      b.a = backdrop;
      b.b = paint;
      under = emit(std::move(b));
    }
    auto r = plan_layer(l, run, under);
    if (!r) return r;
    Pass sel;
    sel.kind = PassKind::CopyRect;
    // The first input supplies the inside of the rectangle and the second the outside. Layers may
    // draw past the artboard in their own passes, since this stitch puts the old backdrop back
    // there.
    sel.a = *r;
    sel.b = backdrop;
    sel.p1 = {static_cast<float>(I.x0), static_cast<float>(I.y0), static_cast<float>(I.x1), static_cast<float>(I.y1)};
    return emit(std::move(sel));
  }

  Result<uint32_t> plan_layer(const Layer& l, std::span<const Layer> run, uint32_t backdrop) {
    // A layer without pixels anywhere (a shape or type layer not yet rendered) draws nothing, its
    // clipped layers included, as on the CPU.
    const geom::Rect canvas = canvas_rect();
    if (compose::layer_can_be_skipped(l, canvas)) return backdrop;
    const float k = l.opacity * l.fill_opacity;
    const bool clips = any_visible(run);
    const bool fx = compose::effects_active(l);
    // The order of these tests matters. A pass-through group is planned straight onto the backdrop
    // only at full fill and without effects; otherwise it needs an isolated image. Adjustments are
    // taken before effects because they have no content of their own to style.
    if (l.is_group() && l.blend == BlendMode::PassThrough && l.fill_opacity >= 1.0f && !fx) {
      return plan_pass_through(l, run, backdrop, k, clips);
    }
    if (is_adjustment(l)) return plan_adjustment_layer(l, run, backdrop);
    if (fx) return plan_effect_layer(l, run, backdrop);
    // Fill and stroke are split only when a visible clipped layer has to go between them. The
    // cheap tests stand first because `shape_parts_render` sets up a context and runs the shape
    // renderer.
    if (clips && std::get_if<vector::ShapeContent>(&l.content) && shape_parts_render(l)) {
      return plan_stroked_shape(l, run, backdrop, k);
    }
    auto c = plan_clipped_content(l, run);
    if (!c) return c;
    const uint32_t content = *c;
    Pass p;
    p.kind = PassKind::Blend;
    p.a = backdrop;
    p.b = content;
    p.mode = static_cast<uint8_t>(l.blend);
    p.opacity = k;
    text_flags(l, p);
    return emit(std::move(p));
  }

  // Whether the CPU compositor draws the layer as a fill and a stroke with its clipped layers between.
  bool shape_parts_render(const Layer& l) const {
    // The context holds a pointer to this cache, so the cache is declared first and outlives it.
    // The shape is rendered over a single pixel just to learn whether the renderer returns parts,
    // and the pixels are dropped.
    const compose::PatternCache patterns = compose::new_pattern_cache(doc_.patterns);
    const compose::CompositeContext ctx = compose::new_composite_context(doc_, &patterns);
    return compose::render_shape_parts(l, {0, 0, 1, 1}, ctx).has_value();
  }

  // One part of a stroked shape as the CPU's shape renderer draws it (page key 0 its fill, 2 its stroke).
  uint32_t shape_part(const Layer& l, uint8_t key) {
    Pass p;
    p.kind = PassKind::Content;
    ContentSource src;
    src.layer_id = l.id;
    src.page_key = key;
    src.shape_part = &l;
    p.content = src;
    return emit(std::move(p));
  }

  // The shape's fill with the clipped layers on it, the stroke over both, the mask, then the blend.
  Result<uint32_t> plan_stroked_shape(const Layer& l, std::span<const Layer> run, uint32_t backdrop, float k) {
    auto part = [&](uint8_t key) { return shape_part(l, key); };
    uint32_t F = part(kPagePixels);
    for (const Layer& cl : run) {
      if (!cl.visible) continue;
      auto r = plan_clipped(cl, F);
      if (!r) return r;
      F = *r;
    }
    const uint32_t S = part(kPageStroke);
    Pass over;
    over.kind = PassKind::Blend;
    over.a = F;
    over.b = S;
    uint32_t X = emit(std::move(over));
    // The mask waits until the stroke is on, so it cuts the fill, the clipped layers and the
    // stroke alike. Masking the fill alone would leave the stroke uncut.
    if (auto m = mask_source(l)) {
      Pass mp;
      mp.kind = PassKind::Mask;
      mp.a = X;
      mp.mask = std::move(m);
      X = emit(std::move(mp));
    }
    Pass p;
    p.kind = PassKind::Blend;
    p.a = backdrop;
    p.b = X;
    p.mode = static_cast<uint8_t>(l.blend);
    p.opacity = k;
    return emit(std::move(p));
  }

  Result<uint32_t> plan_pass_through(const Layer& l, std::span<const Layer> run, uint32_t backdrop, float k,
                                     bool clips) {
    // The children draw directly on the backdrop and consume one use. The other keeps the original
    // for the passes below, and is released explicitly when no clipped layers follow.
    add_use(backdrop);
    auto r = plan_stack(l.group()->children, backdrop);
    if (!r) return r;
    uint32_t R = *r;
    // At full opacity and without masks the children's result stands as it is. Otherwise it is
    // mixed with the untouched backdrop, which is how a group that never had an image of its own
    // gets its opacity and mask.
    if (k < 1.0f || l.mask.has_value() || l.vector_mask.has_value()) {
      add_use(backdrop);
      Pass p;
      p.kind = PassKind::Lerp;
      p.a = backdrop;
      p.b = R;
      p.opacity = k;
      p.mask = mask_source(l);
      R = emit(std::move(p));
    }
    if (!clips) {
      release(backdrop);
      return R;
    }
    // The children are planned a second time, now on an empty slot, because clipped layers need
    // the group's own image to land on and R already contains the backdrop.
    auto g = plan_content(l);
    if (!g) return g;
    const uint32_t G = *g;
    // G is read as the base of the first clipped layer and again by the blend that makes P. If the
    // clipped layers all draw nothing, G2 is still G and both uses go to the two blends.
    add_use(G);
    uint32_t G2 = G;
    for (const Layer& cl : run) {
      if (!cl.visible) continue;
      auto c = plan_clipped(cl, G2);
      if (!c) return c;
      G2 = *c;
    }
    // P and Q are the same blend over the backdrop, P with the group's plain image and Q with its
    // clipped layers added. The two differ only by what the clipped layers changed, and the last
    // pass brings that onto R. The backdrop is read by both blends, hence the extra use.
    add_use(backdrop);
    Pass pp;
    pp.kind = PassKind::Blend;
    pp.a = backdrop;
    pp.b = G;
    pp.opacity = k;
    // `emit` takes the pass by value, so `pp` is unchanged afterwards and can serve as the pattern
    // for `pq`.
    const uint32_t P = emit(pp);
    Pass pq = pp;
    pq.b = G2;
    const uint32_t Q = emit(pq);
    Pass mix;
    mix.kind = PassKind::Lerp;
    mix.a = R;
    mix.b = Q;
    mix.c = P;
    mix.flags = F_ADD_DIFF;
    return emit(std::move(mix));
  }

  // The layer's content with its visible clipped layers composited onto it.
  Result<uint32_t> plan_clipped_content(const Layer& l, std::span<const Layer> run) {
    auto c = plan_content(l);
    if (!c) return c;
    uint32_t content = *c;
    for (const Layer& cl : run) {
      if (!cl.visible) continue;
      auto r = plan_clipped(cl, content);
      if (!r) return r;
      content = *r;
    }
    return content;
  }

  Result<uint32_t> plan_clipped(const Layer& l, uint32_t base) {
    if (auto ok = check_blend_if(l); !ok) return base::unexpected(ok.error());
    // An adjustment goes to `plan_adjustment_layer` even if effects are active on it, so its
    // effects are not drawn.
    const bool fx = !is_adjustment(l) && compose::effects_active(l);
    if (fx && compose::layer_can_be_skipped(l, canvas_rect())) return base;
    const auto weights = compose::channel_restriction_weights(l, doc_.mode);
    // In the longest case `base` comes with one use, gets a second here and a third in the effects
    // branch. The merge that makes it opaque, the merge that brings the colour back and the
    // channel Lerp consume one each, leaving 0.
    if (weights) add_use(base);
    uint32_t r;
    if (is_adjustment(l)) {
      auto a = plan_adjustment_layer(l, {}, base);
      if (!a) return a;
      r = *a;
    } else if (fx) {
      // Styled over the base made opaque; the result's colour goes where the base has alpha.
      add_use(base);
      Pass o;
      o.kind = PassKind::FxMerge;
      o.op_kind = 2;
      o.a = base;
      const uint32_t opaque = emit(std::move(o));
      auto s = plan_effect_layer(l, {}, opaque);
      if (!s) return s;
      Pass k;
      k.kind = PassKind::FxMerge;
      k.op_kind = 3;
      k.a = base;
      k.b = *s;
      r = emit(std::move(k));
    } else {
      auto c = plan_content(l);
      if (!c) return c;
      Pass p;
      // The layer's mask is already in its content, so only opacity is left to apply: a layer
      // opacity of 0.5 with a fill of 0.5 gives 0.25.
      p.kind = PassKind::Atop;
      p.a = base;
      p.b = *c;
      p.mode = static_cast<uint8_t>(l.blend);
      p.opacity = l.opacity * l.fill_opacity;
      text_flags(l, p);
      r = emit(std::move(p));
    }
    if (weights) {
      Pass m;
      m.kind = PassKind::Lerp;
      m.a = base;
      m.b = r;
      m.flags = F_CHANNELS;
      m.p0 = {(*weights)[0], (*weights)[1], (*weights)[2], 1.0f};
      r = emit(std::move(m));
    }
    return r;
  }

  void content_from_surface(Pass& p, const Layer& l, const raster::Surface& s) const {
    const auto values = raster::default_pixel_values(s);
    const auto rgba = color::pixel_to_rgba(s.format, values);
    // The surface's default pixel becomes the pass colour, which covers places without a tile. A
    // surface with no tiles thus needs no texture and is drawn as that flat colour.
    p.color = {rgba[0], rgba[1], rgba[2], rgba[3]};
    if (!s.tiles.empty()) p.content = ContentSource{&s, l.id, kPagePixels};
  }

  Result<uint32_t> plan_content(const Layer& l) {
    if (const auto* g = l.group()) {
      // A group is composited in isolation on an empty slot. Its mask needs a separate pass after
      // the children, whereas other layers carry theirs inside the Content pass. An empty group
      // returns the empty slot.
      const uint32_t clear = emit(Pass{});
      auto r = plan_stack(g->children, clear);
      if (!r) return r;
      if (auto m = mask_source(l)) {
        Pass p;
        p.kind = PassKind::Mask;
        p.a = *r;
        p.mask = std::move(m);
        return emit(std::move(p));
      }
      return r;
    }
    Pass p;
    p.kind = PassKind::Content;
    p.mask = mask_source(l);
    switch (doc::layer_kind(l.content)) {
      case LayerKind::Adjustment:
        // The callers send adjustments elsewhere before asking for content; this answers with an
        // error should a new caller fail to.
        return base::unexpected(std::string("adjustment layer reached the content planner"));
      case LayerKind::Fill: {
        const auto& fill = std::get<vector::Fill>(l.content);
        // The cached pixels count only while the fill they were made from still equals the layer's
        // fill. After a change, a solid fill becomes a flat colour and a gradient or pattern is
        // painted from the layer.
        if (l.fill_cache && vector::compare_fill(l.fill_cache->fill, fill)) {
          content_from_surface(p, l, l.fill_cache->surface);
        } else if (const auto* solid = std::get_if<vector::Fill::Solid>(&fill.value)) {
          // The colour the layer shows in the document's mode and depth, as the CPU blends it.
          const color::Rgb rgb = color::color_to_rgb(solid->color);
          const color::Rgba shown =
              compose::shown_in_format({rgb[0], rgb[1], rgb[2], solid->color.alpha}, doc::layer_pixel_format(doc_));
          p.color = {shown[0], shown[1], shown[2], shown[3]};
        } else {
          ContentSource src;
          src.layer_id = l.id;
          src.painted_fill = &l;
          p.content = src;
        }
        break;
      }
      default:
        // A layer with no surface still emits its pass, because the caller needs a slot to blend
        // from or to clip onto.
        if (const raster::Surface* s = compose::layer_surface(l)) content_from_surface(p, l, *s);
        break;
    }
    return emit(std::move(p));
  }
};

}  // namespace

// Rounds the length up to whole rows and fills the rest with zeros: one value gives one row,
// `kLutRow` + 1 values give two. An empty input gives no rows rather than one blank row.
std::vector<float> lut_rows_from_values(std::span<const float> values) {
  if (values.empty()) return {};
  std::vector<float> rows((values.size() + kLutRow - 1) / kLutRow * kLutRow, 0.0f);
  std::copy(values.begin(), values.end(), rows.begin());
  return rows;
}

namespace {

// A table of exactly one row, cut or zero-padded.
void append_row(std::vector<float>& rows, std::span<const float> table) {
  // Earlier calls each added one full row, so `at` is a row start and the rows sit in the order of
  // the calls. A short table keeps zeros after its end.
  const size_t at = rows.size();
  rows.resize(at + kLutRow, 0.0f);
  std::copy_n(table.begin(), std::min(table.size(), kLutRow), rows.begin() + static_cast<std::ptrdiff_t>(at));
}

float flag(bool b) { return b ? 1.0f : 0.0f; }

}  // namespace

AdjustmentOp adjustment_op(const doc::Adjustment& adjustment, std::optional<float> exposure_gamma, bool integer,
                           float integer_max) {
  // An adjustment that sets nothing below, such as an unsupported one, leaves this record at its
  // defaults.
  AdjustmentOp op;
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, doc::BrightnessContrast>) {
          if (a.legacy) {
            // The upper limit of 99 keeps the divisor above zero. A contrast of 50 gives a factor
            // of 2, -50 gives 0.5, -100 gives 0 and 99 gives about 100.
            const float c = std::clamp(a.contrast, -100.0f, 99.0f);
            op.kind = 4;
            op.p0 = {a.brightness / 255.0f, c >= 0.0f ? 1.0f / (1.0f - c / 100.0f) : 1.0f + c / 100.0f, 0, 0};
          } else {
            op.kind = 5;
            op.p0 = {a.brightness, a.contrast, 0, 0};
          }
        } else if constexpr (std::is_same_v<T, doc::Levels> || std::is_same_v<T, doc::Curves>) {
          std::shared_ptr<const compose::ToneTables> t;
          if constexpr (std::is_same_v<T, doc::Levels>)
            t = compose::shared_tone_tables(a, integer, integer_max);
          else
            t = compose::shared_tone_tables(a);
          op.kind = 7;
          // Three rows, one for each colour channel in order, whether they come from Levels or
          // Curves.
          for (int c = 0; c < 3; ++c) append_row(op.lut, t->t[static_cast<size_t>(c)]);
        } else if constexpr (std::is_same_v<T, doc::Exposure>) {
          op.kind = 6;
          // Exposure is in stops, so +1 doubles and -1 halves. The layer's gamma is held to at
          // least 0.01, and the fourth value falls back to 2.2 when the context sets no exposure
          // gamma.
          op.p0 = {std::pow(2.0f, a.exposure), a.offset, std::max(a.gamma, 0.01f), exposure_gamma.value_or(2.2f)};
        } else if constexpr (std::is_same_v<T, doc::Vibrance>) {
          op.kind = 9;
          op.p0 = {a.vibrance / 100.0f, a.saturation / 100.0f, 0, 0};
        } else if constexpr (std::is_same_v<T, doc::HueSaturation>) {
          op.kind = 8;
          op.p0 = {a.hue, a.saturation / 100.0f, a.lightness / 100.0f, flag(a.colorize)};
          const bool ranged = std::any_of(a.ranges.begin(), a.ranges.end(), [](const doc::HueRange& r) {
            return r.hue != 0.0f || r.saturation != 0.0f || r.lightness != 0.0f;
          });
          // Colorize ignores the ranges, as the CPU's program does.
          if (ranged && !a.colorize) {
            const compose::HueRangeTables t = compose::build_hue_range_tables(a.ranges);
            // Marks that the three range tables follow. They are built only if some range differs
            // from zero, so a plain hue change carries no table.
            op.p1 = {1.0f, 0, 0, 0};
            append_row(op.lut, t.hue);
            append_row(op.lut, t.saturation);
            append_row(op.lut, t.lightness);
          }
        } else if constexpr (std::is_same_v<T, doc::ColorBalance>) {
          op.kind = 14;
          op.p0 = {a.shadows[0], a.shadows[1], a.shadows[2], 0};
          op.p1 = {a.midtones[0], a.midtones[1], a.midtones[2], 0};
          op.p2 = {a.highlights[0], a.highlights[1], a.highlights[2], 0};
          op.p3 = {flag(a.preserve_luminosity), 0, 0, 0};
        } else if constexpr (std::is_same_v<T, doc::BlackWhite>) {
          op.kind = 12;
          op.p0 = {a.weights[0], a.weights[1], a.weights[2], a.weights[3]};
          // The tint needs its own flag because black is a valid tint and cannot be told apart
          // from an unset colour.
          op.p1 = {a.weights[4], a.weights[5], flag(a.tint.has_value()), 0};
          if (a.tint) op.p2 = {(*a.tint)[0], (*a.tint)[1], (*a.tint)[2], 0};
        } else if constexpr (std::is_same_v<T, doc::PhotoFilter>) {
          op.kind = 11;
          op.p0 = {a.color[0], a.color[1], a.color[2], a.density};
          op.p1 = {flag(a.preserve_luminosity), 0, 0, 0};
        } else if constexpr (std::is_same_v<T, doc::ChannelMixer>) {
          op.kind = 10;
          op.p0 = a.matrix[0];
          op.p1 = a.matrix[1];
          op.p2 = a.matrix[2];
          op.p3 = {flag(a.monochrome), 0, 0, 0};
        } else if constexpr (std::is_same_v<T, doc::ColorLookup>) {
          // The value count in 64 bits: a hostile size never wraps to a short table.
          if (!doc::color_lookup_usable(a) || a.size > kMaxGpuCubeSize) return;
          const uint64_t n = a.size;
          op.kind = 16;
          op.p0 = {static_cast<float>(a.size), flag(a.tetrahedral), flag(a.dither), 0};
          // Three values per lattice point: a size of 33 reads 3 * 33 * 33 * 33 = 107811 floats.
          op.lut = lut_rows_from_values(std::span<const float>(a.lut->data(), static_cast<size_t>(3 * n * n * n)));
        } else if constexpr (std::is_same_v<T, doc::Invert>) {
          op.kind = 1;
        } else if constexpr (std::is_same_v<T, doc::Posterize>) {
          op.kind = 3;
          // Held to 2..255 levels: 0, 1 and 2 all give 2, and 300 gives 255.
          op.p0 = {static_cast<float>(std::min<uint32_t>(a.levels < 3 ? 2 : a.levels, 255)), 0, 0, 0};
        } else if constexpr (std::is_same_v<T, doc::Threshold>) {
          op.kind = 2;
          // Rounded to the nearest 8-bit step whatever the document's depth: a level of 0.5 gives
          // 127.5 + 0.5, so 128.
          op.p0 = {std::floor(a.level * 255.0f + 0.5f), 0, 0, 0};
        } else if constexpr (std::is_same_v<T, doc::GradientMap>) {
          // The stops themselves (count, then location and colour of each), so the kernel interpolates
          // them exactly as the CPU does; a sampled ramp would blur hard steps between two samples.
          op.kind = 13;
          op.p0 = {flag(a.reverse), flag(a.dither), 0, 0};
          std::vector<float> v;
          // Two stops make 9 values: the count, then four for each stop. The kernel needs the
          // leading count because the zeros that pad the row could pass for stops.
          v.reserve(1 + 4 * a.stops.size());
          v.push_back(static_cast<float>(a.stops.size()));
          for (const doc::GradientMapStop& st : a.stops) v.insert(v.end(), {st.location, st.color[0], st.color[1], st.color[2]});
          op.lut = lut_rows_from_values(v);
        } else if constexpr (std::is_same_v<T, doc::SelectiveColor>) {
          op.kind = 15;
          op.p0 = {flag(a.relative), 0, 0, 0};
          std::vector<float> v;
          for (const auto& r : a.adjustments) v.insert(v.end(), r.begin(), r.end());
          op.lut = lut_rows_from_values(v);
        } else {
          // A new adjustment type without a branch above fails to compile here instead of being
          // planned as a no-op.
          static_assert(std::is_same_v<T, doc::Unsupported>);
        }
      },
      adjustment);
  return op;
}

base::expected<Plan, std::string> plan_document(const doc::Document& document) {
  // Colours of CMYK documents convert through the document's own display transform, as on the CPU.
  const color::DisplayTransformScope scope(compose::document_display_transform(document));
  // Planning turns colours into numbers as it goes, so the scope above must be a named local that
  // lives until `run` has returned.
  return Planner(document).run();
}

// Fills the part of the record that is the same for each chunk. The texture, mask and map
// rectangles and `map_fill` keep their defaults here, as they do not come from the pass.
Op pass_op(const Pass& pass) {
  Op op;
  op.mode = pass.mode;
  op.kind = pass.op_kind;
  op.flags = pass.flags;
  op.opacity = pass.opacity;
  op.color = pass.color;
  op.p0 = pass.p0;
  op.p1 = pass.p1;
  op.p2 = pass.p2;
  op.p3 = pass.p3;
  op.p4 = pass.p4;
  if (pass.mask) {
    // Added after the plain assignment of `flags` above, which would otherwise wipe it. Density
    // and default are sent even for a mask without pixels, where they are all there is to apply.
    op.flags |= F_MASK;
    op.mask_density = pass.mask->density;
    op.mask_default = pass.mask->default_value;
  }
  return op;
}

}  // namespace qv::gpu
