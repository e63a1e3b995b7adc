// Effect-map plans. Every step mirrors the CPU compositor's map builders (compose/fx_shade.cpp), so
// the maps the passes make are the CPU's maps.
#include "gpu/fx/map_plan.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/hash.hpp"
#include "base/numeric.hpp"
#include "compose/fx_map.hpp"
#include "compose/fx_shade.hpp"
#include "compose/levels_curves.hpp"
#include "doc/patterns.hpp"
#include "raster/surface.hpp"

namespace qv::gpu {

namespace {

using Table = std::shared_ptr<const std::vector<float>>;

// Turns a computed table into shared, read-only ownership. An absent table becomes a null pointer,
// which push_finish and plan_bevel read as "no table" and record as a 0 flag in the pass
// parameters.
Table share(std::optional<std::vector<float>> t) {
  if (!t) return nullptr;
  return std::make_shared<const std::vector<float>>(std::move(*t));
}

// std::abs of the smallest int32 has no representable result, so -2147483648 maps to 2147483647
// instead.
int32_t saturating_abs(int32_t v) {
  return v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : std::abs(v);
}

// Reach of a field asked for a distance x: ceil(min(x, 512)) + 2, NaN counting as 0.
int32_t reach_of(float x) {
  // The argument order of std::min matters: with x first, a NaN passes through to the cast, where
  // it counts as 0, while the swapped order would yield 512. So 10.3 gives 11 + 2 = 13 and 1e9
  // gives 514.
  return base::saturate_cast<int32_t>(std::ceil(std::min(x, 512.0f))) + 2;
}

// Keeps the rule that a plan lists no field kind twice: a repeated kind raises the reach of its
// entry instead of adding one.
void request(EffectMapPlan& plan, uint8_t kind, float x) {
  const int32_t r = reach_of(x);
  for (FieldRequest& f : plan.fields)
    if (f.kind == kind) {
      f.reach = std::max(f.reach, r);
      return;
    }
  plan.fields.push_back({kind, r});
}

// The returned reference points into the vector and is good only until the next push, which may
// reallocate. Callers therefore set the remaining members at once and refer to the pass later by
// its index, through last().
MapPass& push(std::vector<MapPass>& passes, PassKind kind, MapInput a, Vec4 p0, int32_t margin = 0) {
  MapPass p;
  p.kind = kind;
  p.a = a;
  p.p0 = p0;
  p.margin = margin;
  passes.push_back(std::move(p));
  return passes.back();
}

// Needs at least one pass, since size() - 1 would wrap on an empty list. An index stays valid as
// more passes are appended.
MapInput last(const std::vector<MapPass>& passes) { return MapInput::pass(passes.size() - 1); }

// The shift of a shadow or a satin: whole pixels, as the CPU rounds it.
struct Offset {
  int32_t dx = 0, dy = 0;
  bool zero() const { return dx == 0 && dy == 0; }
  // A pass has one margin for both axes, so the larger shift counts: (-7, 3) gives 7.
  int32_t margin() const { return std::max(saturating_abs(dx), saturating_abs(dy)); }
};
Offset offset_of(float angle, float distance) {
  const auto [dx, dy] = doc::light_offset(angle, distance);
  return {dx, dy};
}

// Chains up to four stages, with `current` naming the map the next stage reads: shift, grow by the
// spread part of the size, blur by the rest, finish. A stage with nothing to do is left out and
// `current` stays as it was.
void plan_shadow(EffectMapPlan& plan, const doc::Shadow& s, bool inner, float global_angle) {
  auto& P = plan.passes;
  const Offset o = offset_of(s.use_global_light ? global_angle : s.angle, s.distance);
  const auto fdx = static_cast<float>(o.dx), fdy = static_cast<float>(o.dy);
  MapInput current = MapInput::shape();
  // An inner shadow gets this pass even at zero offset, because its last two parameters (1, 1)
  // differ from those of a plain shift. A drop shadow without offset reads the shape directly and
  // saves the pass.
  if (inner || !o.zero()) {
    const float v = inner ? 1.0f : 0.0f;
    push(P, PassKind::MShift, MapInput::shape(), {fdx, fdy, v, v}, o.margin());
    current = last(P);
  }
  // The spread splits the size into a hard and a soft part: size 10 with spread 0.25 grows by
  // round(2.5) = 3 and blurs by 7.5. A NaN product fails the comparison and skips the growing.
  if (const float e = std::round(s.size * s.spread); e > 0.0f) {
    const uint8_t k = inner ? 3 : 2;
    request(plan, k, e);
    MapInput d = MapInput::field(k);
    // The field measures the unshifted shape, so it must move by the same offset as the map it is
    // combined with. Otherwise the growth would surround the shape's old position.
    if (!o.zero()) {
      // Far away beyond the region for the outside distance; inside for the inverted shape's.
      push(P, PassKind::MShift, d, {fdx, fdy, inner ? -0.5f : 1e10f, 0.0f}, o.margin());
      d = last(P);
    }
    push(P, PassKind::MDilate, current, {e, 0, 0, 0}).b = d;
    current = last(P);
  }
  // An infinite or NaN size adds no blur. A finite one may still add none, as push_blur hands back
  // its input for a radius below 1.
  if (const float x = s.size * (1.0f - s.spread); std::isfinite(x)) current = push_blur(P, current, x);
  // The last argument multiplies an inner shadow by the shape's coverage, which confines it to the
  // layer. A drop shadow must extend past the shape and is left unmultiplied.
  push_finish(P, current, MapInput::none(), false, share(compose::contour_table(s.contour)), inner);
  plan.map_count = 1;
}

// The softer technique follows the shadow's grow-and-blur chain without an offset. The other one
// skips both and derives the glow from one distance field in a single pass.
void plan_glow(EffectMapPlan& plan, const doc::Glow& g, bool inner) {
  auto& P = plan.passes;
  const bool center = inner && g.source == doc::GlowSource::Center;
  const Table table = share(compose::contour_with_range(g.contour, g.range));
  if (g.technique == doc::GlowTechnique::Softer) {
    MapInput current = MapInput::shape();
    if (inner) {
      push(P, PassKind::MShift, MapInput::shape(), {0, 0, 0, 1});
      current = last(P);
    }
    if (const float e = std::round(g.size * g.spread); e > 0.0f) {
      const uint8_t k = inner ? 3 : 2;
      request(plan, k, e);
      push(P, PassKind::MDilate, current, {e, 0, 0, 0}).b = MapInput::field(k);
      current = last(P);
    }
    if (const float x = g.size * (1.0f - g.spread); std::isfinite(x)) current = push_blur(P, current, x);
    // Here the centre source is inverted by the finishing pass. In the other branch MGlow gets
    // that flag itself, so its finish passes false; setting both would invert twice.
    push_finish(P, current, MapInput::none(), center, table, inner);
  } else {
    // Both inner sources measure inside the shape; the centre source inverts the glow, so that it
    // fills the middle instead of hugging the edge.
    const uint8_t k = inner ? 1 : 0;
    request(plan, k, std::max(g.size, 0.0f));
    // Splits the size into a solid band and a ramp: size 20 with spread 0.25 gives 5 and 15. At
    // full spread the ramp would be 0, and the 0.001 floor keeps it positive.
    const float solid = g.spread * g.size;
    push(P, PassKind::MGlow, MapInput::field(k), {solid, std::max(g.size - solid, 0.001f), center ? 1.0f : 0.0f, 0});
    push_finish(P, last(P), MapInput::none(), false, table, inner);
  }
  plan.map_count = 1;
}

// Takes two copies of the shape moved in opposite directions, say by (3, -2) and (-3, 2), blurs
// both alike and lets the finish take their absolute difference within the shape. With no offset
// the copies are equal and the difference is 0 before inversion and contour.
void plan_satin(EffectMapPlan& plan, const doc::Satin& s) {
  auto& P = plan.passes;
  const Offset o = offset_of(s.angle, s.distance);
  const auto fdx = static_cast<float>(o.dx), fdy = static_cast<float>(o.dy);
  MapInput a = MapInput::shape(), b = MapInput::shape();
  if (!o.zero()) {
    push(P, PassKind::MShift, MapInput::shape(), {fdx, fdy, 0, 0}, o.margin());
    a = last(P);
  }
  a = push_blur(P, a, s.size);
  if (!o.zero()) {
    push(P, PassKind::MShift, MapInput::shape(), {-fdx, -fdy, 0, 0}, o.margin());
    b = last(P);
  }
  b = push_blur(P, b, s.size);
  push_finish(P, a, b, s.invert, share(compose::contour_table(s.contour)), true);
  plan.map_count = 1;
}

// Writes the band outside the edge to map 0 and the one inside to map 1. A centred stroke of size
// 6 puts 3 on either side.
void plan_stroke(EffectMapPlan& plan, const doc::StrokeFx& s, bool vector) {
  auto& P = plan.passes;
  float outer = 0.0f, inner = 0.0f;
  switch (s.position) {
    case doc::StrokePosition::Outside: outer = s.size; break;
    case doc::StrokePosition::Inside: inner = s.size; break;
    case doc::StrokePosition::Center: outer = inner = s.size * 0.5f; break;
  }
  if (outer > 0.0f) {
    const uint8_t k = vector ? 5 : 2;
    request(plan, k, outer);
    push(P, PassKind::MStroke, MapInput::field(k), {outer, 0, 0, 0}).output = 0;
  }
  if (inner > 0.0f) {
    request(plan, 4, inner);
    push(P, PassKind::MStroke, MapInput::field(4), {inner, 0, 0, 0}).output = 1;
  }
  // Stays 2 even when one band has no pass, so that map 1 still means the inner band for a stroke
  // that lies inside.
  plan.map_count = 2;
}

bool is_emboss(doc::BevelStyle s) { return s == doc::BevelStyle::Emboss || s == doc::BevelStyle::PillowEmboss; }

// Builds one height map `h` in steps, each reading the previous result: base height, contour,
// texture, softening. Two shading passes then read the final height. The order matters, since
// softening comes after contour and texture and smooths both.
void plan_bevel(EffectMapPlan& plan, const doc::Bevel& b, float global_angle, float global_altitude,
                std::span<const doc::Pattern> patterns, std::array<double, 2> origin) {
  auto& P = plan.passes;
  const float s = std::max(b.size, 1.0f);
  const uint8_t region = compose::bevel_placement(b.style);  // 0 inside, 1 below (outer), 2 emboss
  // Inner bevel and stroke emboss share code 0.
  float shade_code = 0.0f;
  if (b.style == doc::BevelStyle::OuterBevel) shade_code = 1.0f;
  if (b.style == doc::BevelStyle::Emboss) shade_code = 2.0f;
  if (b.style == doc::BevelStyle::PillowEmboss) shade_code = 3.0f;
  // The two emboss styles take half the size, rounded up: 5 gives 3.
  const float w = is_emboss(b.style) ? std::ceil(s * 0.5f) : s;
  // The height factor follows the technique: size 10, depth 2 and style Emboss give 5 * 2 = 10
  // when smooth but 10 * 2 = 20 when chiselled. A bevel pointing down has the sign flipped.
  float k = (b.technique == doc::BevelTechnique::Smooth ? w : s) * b.depth;
  if (!b.up) k = -k;

  MapInput h;
  if (b.technique == doc::BevelTechnique::Smooth) {
    h = push_blur(P, MapInput::shape(), w);
  } else {
    request(plan, 1, s);
    request(plan, 0, s);
    // Recodes the placement for the height pass: 0 (inside) becomes 2, 1 (outer) becomes 0 and 2
    // (emboss) becomes 1.
    const float form = region == 0 ? 2.0f : region == 1 ? 0.0f : 1.0f;
    push(P, PassKind::MBevelH, MapInput::field(1), {form, s, 0, 0}).b = MapInput::field(0);
    h = last(P);
    // The soft chisel blurs the hard one's height by a quarter of the size, at least 1: size 20
    // gives 5, size 2 gives 1.
    if (b.technique == doc::BevelTechnique::ChiselSoft) h = push_blur(P, h, std::max(s * 0.25f, 1.0f));
  }
  if (b.contour) {
    Table t = share(compose::contour_with_range(b.contour->contour, b.contour->range));
    // A finishing pass in the middle of the chain: it has no output, so its result is a temporary.
    // Its third parameter announces a table, hence the identity table when the contour yields
    // none.
    push(P, PassKind::MFinish, h, {0, 0, 1, 0}).table = t ? t : identity_lut();
    h = last(P);
  }
  if (b.texture) {
    const doc::BevelTexture& t = *b.texture;
    const doc::Pattern* pat = doc::find_preset_by_id_or_name(patterns, t.id, t.name);
    // A pattern that is not found or has no area leaves the height untextured.
    if (pat && pat->width != 0 && pat->height != 0) {
      // Dividing the depth back out of `k` leaves the width it was built from, w or s, without its
      // sign. Near depth 0 that division would blow up, so w stands in.
      const float q = std::fabs(b.depth) > 0.000001f ? std::max(std::fabs(k / b.depth), 0.001f) : std::max(w, 1.0f);
      double ox = t.phase[0], oy = t.phase[1];
      // A linked texture starts at the given origin plus its own phase. The sum is made in double
      // and narrowed afterwards.
      if (t.link) {
        ox += origin[0];
        oy += origin[1];
      }
      // The pass gets the inverse scale: 0.5 becomes 2. A scale that is not finite or is at most
      // 0.001 counts as 1.
      const float z = std::isfinite(t.scale) && t.scale > 0.001f ? 1.0f / t.scale : 1.0f;
      MapPass& tp = push(P, PassKind::MBevelTex, h, {t.depth / q, t.invert ? 1.0f : 0.0f, 0, 0});
      // The copy lets the plan outlive the `patterns` span it was found in.
      tp.pattern = std::make_shared<const doc::Pattern>(*pat);
      tp.p3 = {static_cast<float>(ox), static_cast<float>(oy), 1, 0};
      tp.p4 = {z, static_cast<float>(pat->width), static_cast<float>(pat->height), 0};
      h = last(P);
    }
  }
  if (b.soften >= 1.0f) h = push_blur(P, h, b.soften);
  const auto [angle, altitude] =
      b.use_global_light ? std::pair{global_angle, global_altitude} : std::pair{b.angle, b.altitude};
  const compose::Light L = compose::light_vector(angle, altitude);
  const Table gloss = share(compose::contour_table(b.gloss_contour));
  const float g = gloss ? 1.0f : 0.0f;
  // Both passes shade the same height and differ in the `shadow` flag, which also numbers the
  // output map, 0 or 1. The margin of 1 lets them read neighbouring heights.
  for (float shadow : {0.0f, 1.0f}) {
    MapPass& sp = push(P, PassKind::MBevelShade, h, {L.x, L.y, L.z, L.z}, 1);
    sp.c = MapInput::shape();
    sp.table = gloss;
    sp.p1 = {k, shade_code, shadow, g};
    sp.output = static_cast<uint64_t>(shadow);
  }
  plan.map_count = 2;
}

// SipHash-1-3 over the plan; integers little-endian at their width, floats by their bits, texts
// followed by 0xFF.
struct KeyStream {
  base::SipHasher13 h{0, 0};
  void u64(uint64_t v) { h.write_u64(v); }
  // Splitting the value by shifts keeps the key independent of the machine's byte order.
  void i32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    h.write(b, 4);
  }
  // Hashing the bits gives a NaN parameter a stable key, though NaN does not compare equal to
  // itself; 0.0 and -0.0 count as different.
  void f32(float v) { i32(static_cast<int32_t>(std::bit_cast<uint32_t>(v))); }
  // Valid UTF-8 has no 0xFF byte, so the terminator keeps "ab", "c" apart from "a", "bc".
  void text(std::string_view s) {
    h.write(s.data(), s.size());
    const uint8_t end = 0xFF;
    h.write(&end, 1);
  }
  // Writes a presence flag, then the kind counted from 0, then the index where it has a meaning:
  // field 3 gives 1, 1, 3 and the shape gives 1, 0.
  void input(const MapInput& in) {
    u64(in.present() ? 1 : 0);
    if (!in.present()) return;
    u64(static_cast<uint64_t>(in.kind) - 1);
    if (in.kind != MapInput::Kind::Shape) u64(in.index);
  }
};

// Covers whatever makes two plans produce different maps. A new member of MapPass or FieldRequest
// that affects the result must be hashed here too, or plans that differ in it would share a key.
uint64_t plan_key(const EffectMapPlan& plan) {
  KeyStream k;
  for (const MapPass& p : plan.passes) {
    k.text(pass_kind_name(p.kind));
    k.input(p.a);
    k.input(p.b);
    k.input(p.c);
    k.i32(p.margin);
    k.u64(p.output ? 1 : 0);
    if (p.output) k.u64(*p.output);
    for (const Vec4* v : {&p.p0, &p.p1, &p.p3, &p.p4})
      for (float x : *v) k.f32(x);
    if (p.pattern) {
      k.text(p.pattern->id);
      k.text(p.pattern->name);
      k.i32(static_cast<int32_t>(p.pattern->width));
      k.i32(static_cast<int32_t>(p.pattern->height));
      for (const auto& [key, tile] : p.pattern->surface.tiles) {
        k.i32(key.tx);
        k.i32(key.ty);
        // The tile's identity stands for its pixels, because a written tile gets a new one. An
        // edited pattern thus changes the key without a pixel being read.
        k.u64(tile ? raster::tile_id(tile) : 0);
      }
    }
    // Hashes the entries and not the pointer, so equal tables built by separate plannings give the
    // same key.
    if (p.table)
      for (float x : *p.table) k.f32(x);
  }
  k.u64(plan.map_count);
  k.u64(plan.fields.size());
  for (const FieldRequest& f : plan.fields) {
    k.u64(f.kind);
    k.i32(f.reach);
  }
  // Forcing the lowest bit keeps 0 free for the empty plan: a hash of 8 becomes 9.
  return k.h.finish() | 1u;
}

}  // namespace

std::shared_ptr<const std::vector<float>> identity_lut() {
  // Built on the first call and shared afterwards; the language makes this initialisation safe
  // across threads.
  static const Table t = [] {
    std::vector<float> v(compose::kToneTableSize);
    // Dividing by 4095 rather than 4096 makes the last entry exactly 1.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) / 4095.0f;
    return std::make_shared<const std::vector<float>>(std::move(v));
  }();
  return t;
}

MapInput push_blur(std::vector<MapPass>& passes, MapInput input, float x) {
  // The radius first: a blur too wide for one lookup row is planned without its weights, which for
  // the widest sizes would not fit in memory.
  const int64_t radius = 2 * compose::blur_box_radius(x);
  if (radius < 1) return input;
  Table weights;
  // A box radius of 1023 gives 2046 and gets weights; 1024 gives 2048 and leaves the table null,
  // which map_plan_refusal later reports.
  if (radius <= kMaxMapBlurRadius) {
    const compose::BlurKernel kernel = compose::blur_kernel(x);
    std::vector<float> w(kernel.weights.size());
    std::transform(kernel.weights.begin(), kernel.weights.end(), w.begin(),
                   [](double v) { return static_cast<float>(v); });
    weights = std::make_shared<const std::vector<float>>(std::move(w));
  }
  const auto r = static_cast<float>(radius);
  const auto margin = static_cast<int32_t>(std::min<int64_t>(radius, std::numeric_limits<int32_t>::max()));
  // Two one-dimensional passes sharing one weight list, told apart by the first parameter. The
  // second reads the first, so pass_levels adds the margin twice: radius 8 reaches 16 pixels.
  push(passes, PassKind::MBlur, input, {0, r, 0, 0}, margin).table = weights;
  push(passes, PassKind::MBlur, last(passes), {1, r, 0, 0}, margin).table = weights;
  return last(passes);
}

// The four parameters are on/off flags for the steps described in the header. They are computed
// before `table` is moved into the pass, as it would test null afterwards.
void push_finish(std::vector<MapPass>& passes, MapInput a, MapInput b, bool invert,
                 std::shared_ptr<const std::vector<float>> table, bool times_shape) {
  MapPass& p = push(passes, PassKind::MFinish, a,
                    {b.present() ? 1.0f : 0.0f, invert ? 1.0f : 0.0f, table ? 1.0f : 0.0f, times_shape ? 1.0f : 0.0f});
  p.b = b;
  if (times_shape) p.c = MapInput::shape();
  p.table = std::move(table);
  p.output = 0;
}

// Colour, gradient and pattern overlays match no branch and leave the plan empty with key 0.
EffectMapPlan plan_effect_maps(const doc::Effect& effect, float global_angle, float global_altitude, bool vector,
                               std::span<const doc::Pattern> patterns, std::array<double, 2> origin) {
  EffectMapPlan plan;
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, doc::DropShadow>) plan_shadow(plan, e, false, global_angle);
        else if constexpr (std::is_same_v<T, doc::InnerShadow>) plan_shadow(plan, e, true, global_angle);
        else if constexpr (std::is_same_v<T, doc::OuterGlow>) plan_glow(plan, e, false);
        else if constexpr (std::is_same_v<T, doc::InnerGlow>) plan_glow(plan, e, true);
        else if constexpr (std::is_same_v<T, doc::Satin>) plan_satin(plan, e);
        else if constexpr (std::is_same_v<T, doc::StrokeFx>) plan_stroke(plan, e, vector);
        else if constexpr (std::is_same_v<T, doc::Bevel>) plan_bevel(plan, e, global_angle, global_altitude, patterns, origin);
      },
      effect);
  // The key comes last because it hashes the finished passes. A stroke of size 0 has no pass but a
  // map count of 2, so it gets a key as well.
  if (plan.map_count != 0) plan.key = plan_key(plan);
  return plan;
}

// One field per kind serves the whole layer, so it must satisfy the most demanding effect: reaches
// 7 and 12 for the same kind give 12.
std::map<uint8_t, int32_t> field_reaches(std::span<const EffectMapPlan> plans) {
  std::map<uint8_t, int32_t> out;
  for (const EffectMapPlan& p : plans)
    for (const FieldRequest& f : p.fields) {
      auto [it, fresh] = out.emplace(f.kind, f.reach);
      if (!fresh) it->second = std::max(it->second, f.reach);
    }
  return out;
}

// Walks the passes in order, which works because a pass reads only earlier ones. For a drop shadow
// shifted by 7 and grown by 3, the field's reach is 5 and counts 8: the shape shift gets 7, the
// field shift 7 + 8 = 15, the dilation max(7, 15) = 15, and two blurs of radius r lead to 15 + 2r.
std::vector<int32_t> pass_levels(const EffectMapPlan& plan, const std::map<uint8_t, int32_t>& reaches) {
  std::vector<int32_t> levels(plan.passes.size(), 0);
  for (size_t i = 0; i < plan.passes.size(); ++i) {
    const MapPass& p = plan.passes[i];
    int32_t in = 0;
    for (const MapInput* m : {&p.a, &p.b, &p.c}) {
      if (m->kind == MapInput::Kind::Field) {
        const auto it = reaches.find(static_cast<uint8_t>(m->index));
        // A kind missing from `reaches` counts as reach 0 and still gets the extra 3.
        const int32_t r = it == reaches.end() ? 0 : it->second;
        in = std::max(in, base::saturating_add_i32(r, 3));
      } else if (m->kind == MapInput::Kind::Pass && m->index < i) {
        in = std::max(in, levels[m->index]);
      }
    }
    levels[i] = base::saturating_add_i32(std::max(p.margin, 0), in);
  }
  return levels;
}

int32_t effects_reach(std::span<const EffectMapPlan> plans) {
  if (plans.empty()) return 2;
  const std::map<uint8_t, int32_t> reaches = field_reaches(plans);
  int32_t widest = 0;
  for (const EffectMapPlan& plan : plans) {
    const std::vector<int32_t> levels = pass_levels(plan, reaches);
    // Temporaries are passed over: what they contribute is already part of the level of the output
    // that reads them.
    for (size_t i = 0; i < plan.passes.size(); ++i)
      if (plan.passes[i].output) widest = std::max(widest, levels[i]);
  }
  return base::saturating_add_i32(widest, 2);
}

std::optional<std::string> map_plan_refusal(const EffectMapPlan& plan, int32_t max_texture) {
  for (const MapPass& p : plan.passes) {
    // The null table is the mark push_blur leaves on a blur beyond kMaxMapBlurRadius.
    if (p.kind == PassKind::MBlur && !p.table) {
      char r[32];
      const auto n = std::to_chars(r, r + sizeof r, static_cast<int64_t>(p.p0[1])).ptr - r;
      return "an effect blur of radius " + std::string(r, static_cast<size_t>(n)) + " is too wide for the GPU";
    }
    // Clamping to 0 first stops a negative limit from turning into a huge unsigned one, -1 into
    // 4294967295, that would let through patterns of nearly unlimited size.
    if (p.pattern && (p.pattern->width > static_cast<uint32_t>(std::max(max_texture, 0)) ||
                      p.pattern->height > static_cast<uint32_t>(std::max(max_texture, 0))))
      return "the bevel texture `" + p.pattern->name + "` is larger than this GPU's textures";
  }
  return std::nullopt;
}

}  // namespace qv::gpu
