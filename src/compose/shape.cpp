// Shape fill and stroke surfaces.
#include "compose/shape.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/hash.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "compose/content.hpp"
#include "compose/lru_cache.hpp"
#include "vector/shape_render.hpp"

namespace qv::compose {

namespace {

using ShapeSurfaces = std::pair<raster::Surface, raster::Surface>;  // fill, stroke

// The fill and stroke of one shape share an entry, so they are kept and dropped together. The
// static is built on the first call, and the language makes that initialisation safe between
// threads.
LruCache<ShapeSurfaces>& shape_cache() {
  static auto* cache = new LruCache<ShapeSurfaces>(kShapeCacheEntries);  // lives to the end of the process
  return *cache;
}

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// Fixed-width binary rendering of every field: the hasher sees the same bytes exactly when the values
// are equal field for field.
struct Feed {
  // Refers to the caller's hasher, so shape_key can mix direct writes to it with calls on this
  // struct and still get one ordered stream.
  base::SipHasher13& h;
  void u8(uint8_t v) { h.write(&v, 1); }
  // Hashes the bit pattern, so 0.0 and -0.0 give different keys; the cost is one more rendering,
  // not a wrong one.
  void f32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    h.write(&b, 4);
  }
  void f64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    h.write_u64(b);
  }
  // Writes the low byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
  void i32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    h.write(b, 4);
  }
  // Used for counts ahead of variable-length lists. Without them, subpaths of one and two knots
  // could feed the same knot bytes as subpaths of two and one.
  void n(size_t v) { h.write_u64(v); }
  void text(const std::string& s) {
    h.write(s.data(), s.size());
    // Ends the string with a byte that valid UTF-8 does not contain, so the text cannot run into
    // the field that follows it.
    u8(0xFF);
  }
  void color(const color::Color& c) {
    u8(static_cast<uint8_t>(c.mode));
    for (float v : c.c) f32(v);
    f32(c.alpha);
  }
  void path(const vector::Path& p) {
    u8(static_cast<uint8_t>(p.fill_rule));
    u8(p.inverted);
    n(p.subpaths.size());
    for (const auto& sp : p.subpaths) {
      u8(sp.closed);
      u8(static_cast<uint8_t>(sp.op));
      n(sp.knots.size());
      for (const auto& k : sp.knots) {
        for (const auto* pt : {&k.anchor, &k.in_ctrl, &k.out_ctrl}) {
          f64(pt->x);
          f64(pt->y);
        }
        u8(k.smooth);
      }
    }
  }
  void fill(const vector::Fill& f) {
    // The index of the alternative goes first, so two kinds of paint whose fields happen to have
    // the same bytes still differ.
    u8(static_cast<uint8_t>(f.value.index()));
    if (const auto* s = std::get_if<vector::Fill::Solid>(&f.value)) {
      color(s->color);
    } else if (const auto* g = std::get_if<vector::Fill::Gradient>(&f.value)) {
      n(g->stops.size());
      for (const auto& st : g->stops) {
        f32(st.location);
        color(st.color);
      }
      f32(g->angle);
      f32(g->scale);
      u8(static_cast<uint8_t>(g->style));
      u8(g->reverse);
      n(g->opacity_stops.size());
      for (const auto& st : g->opacity_stops) {
        f32(st.location);
        f32(st.opacity);
      }
      n(g->midpoints.size());
      for (float m : g->midpoints) f32(m);
      f32(g->offset.x);
      f32(g->offset.y);
      u8(g->dither);
      u8(g->align);
    } else if (const auto* p = std::get_if<vector::Fill::Pattern>(&f.value)) {
      text(p->name);
      f32(p->scale);
      text(p->id);
      f32(p->angle);
      u8(p->link);
      f32(p->phase.x);
      f32(p->phase.y);
    }
  }
  void stroke(const vector::ShapeStroke& s) {
    f32(s.width);
    fill(s.paint);
    f32(s.opacity);
    u8(static_cast<uint8_t>(s.align));
    u8(static_cast<uint8_t>(s.cap));
    u8(static_cast<uint8_t>(s.join));
    f32(s.miter_limit);
    n(s.dashes.size());
    for (float d : s.dashes) f32(d);
    f32(s.dash_offset);
  }
  void live(const vector::LiveShape& l) {
    // As in fill, the alternative's index separates kinds with equal fields: a Rect and an Ellipse
    // both begin with their rect values.
    u8(static_cast<uint8_t>(l.value.index()));
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, vector::LiveShape::Rect>) {
            for (double x : v.rect) f64(x);
            for (double x : v.radii) f64(x);
          } else if constexpr (std::is_same_v<T, vector::LiveShape::Ellipse>) {
            for (double x : v.rect) f64(x);
          } else if constexpr (std::is_same_v<T, vector::LiveShape::Polygon>) {
            for (double x : v.rect) f64(x);
            n(v.sides);
            f64(v.star_ratio);
          } else {
            f64(v.from.x);
            f64(v.from.y);
            f64(v.to.x);
            f64(v.to.y);
            f64(v.weight);
          }
        },
        l.value);
  }
};

// What a pattern paint resolves to: whether patterns were given at all, and the found pattern's size
// and pixel tiles (tile ids change with the pixels), so a rendering made without the pattern, or with
// other pixels under the same id, is never reused for this one.
void feed_pattern_source(Feed& f, const vector::Fill& paint, const PatternCache* patterns) {
  const auto* p = std::get_if<vector::Fill::Pattern>(&paint.value);
  // A solid or gradient paint adds nothing here; shape_key feeds its own values later through
  // fill.
  if (!p) return;
  const doc::Pattern* found = patterns ? patterns->record(p->id, p->name) : nullptr;
  // No pattern cache and a cache that lacks this pattern both feed 0, so the two cases share a
  // key.
  f.u8(found != nullptr);
  if (!found) return;
  f.n(found->width);
  f.n(found->height);
  // Tile ids stand in for the pixels, so the cost of a key grows with the number of tiles, not
  // with the pattern's area.
  for (const auto& [key, tile] : found->surface.tiles) {
    f.i32(key.tx);
    f.i32(key.ty);
    f.h.write_u64(raster::tile_id(tile));
  }
}

// Every input that can change the rendered pair has to be fed here. A new shape field that affects
// drawing but is left out would let render_shape_surfaces return surfaces made for another value.
// The rectangle is part of the key, so the same shape over another area is a separate entry.
uint64_t shape_key(const vector::ShapeContent& shape, const geom::Rect& rect, const PatternCache* patterns) {
  base::SipHasher13 h;
  Feed f{h};
  if (shape.fill) feed_pattern_source(f, *shape.fill, patterns);
  if (shape.stroke) feed_pattern_source(f, shape.stroke->paint, patterns);
  f.i32(rect.x0);
  f.i32(rect.y0);
  f.i32(rect.x1);
  f.i32(rect.y1);
  f.path(shape.path);
  f.u8(shape.fill.has_value());
  if (shape.fill) f.fill(*shape.fill);
  f.u8(shape.stroke.has_value());
  if (shape.stroke) f.stroke(*shape.stroke);
  f.u8(shape.live.has_value());
  if (shape.live) f.live(*shape.live);
  // The stored rendering counts because rebuild_stroke derives the stroke's pixels from it.
  if (shape.cache) {
    const raster::Surface& c = *shape.cache;
    f.u8(static_cast<uint8_t>(c.format.mode));
    f.u8(static_cast<uint8_t>(c.format.sample));
    f.u8(c.format.alpha);
    // Pixels outside the tile map take the default value, so equal tiles over different defaults
    // must not share a key.
    for (float v : raster::default_pixel_values(c)) f.f32(v);
    for (const auto& [key, tile] : c.tiles) {
      f.i32(key.tx);
      f.i32(key.ty);
      h.write_u64(raster::tile_id(tile));
    }
  }
  return h.finish();
}

// Where the stored rendering's alpha exceeds what the fill explains, that excess is the stroke.
void rebuild_stroke(const raster::Surface& stored, const raster::Surface& fill, raster::Surface& stroke,
                    const geom::Rect& rect) {
  const geom::Rect cb = nonzero_bounds(stored);
  const geom::Rect sb = nonzero_bounds(stroke);
  // Covers both surfaces: stored pixels the rendered stroke missed must be added, and stroke
  // pixels the stored rendering lacks must be brought down to alpha 0. An empty side is left out,
  // and if both are empty the stroke stays as rendered.
  geom::Rect region = cb.empty() ? sb : (sb.empty() ? cb : geom::rect_union(cb, sb));
  region = geom::rect_intersect(region, rect);
  if (region.empty()) return;
  const size_t n = region.area();
  std::vector<float> F(n * 4), S(n * 4), C(n * 4), out(n * 4);
  color::read_region_rgba(fill, region, F);
  color::read_region_rgba(stroke, region, S);
  color::read_region_rgba(stored, region, C);
  for (size_t j = 0; j < n; ++j) {
    const float* f = &F[4 * j];
    const float* s = &S[4 * j];
    const float* c = &C[4 * j];
    float* o = &out[4 * j];
    // Close to an opaque fill the division below would blow up small differences, and the stored
    // alpha no longer tells whether a stroke lies on top.
    if (f[3] < 0.999f) {
      // Solves stored = fill + a * (1 - fill) for the stroke's alpha: stored 0.75 over fill 0.5
      // gives 0.25 / 0.5 = 0.5. Where the stored alpha is below the fill's, the clamp gives 0.
      const float a = std::clamp((c[3] - f[3]) / (1.0f - f[3]), 0.0f, 1.0f);
      // The rendered stroke supplies the colour where it has coverage; elsewhere the stored pixel
      // is the only source for it.
      const float* col = s[3] > 0.0f ? s : c;
      o[0] = col[0];
      o[1] = col[1];
      o[2] = col[2];
      o[3] = a;
    } else {
      // Under an opaque fill the rendered stroke is kept unchanged, colour and alpha.
      std::copy(s, s + 4, o);
    }
  }
  // RGBA8 surfaces store display RGBA as it is.
  (void)raster::write_region(stroke, region, out);
}

}  // namespace

vector::PatternResolver shape_pattern_resolver(const PatternCache& patterns) {
  // Runs once per paint and box to find the tile and fix its placement; the function it returns
  // then only samples. The cache is captured by reference.
  return [&patterns](const vector::Fill::Pattern& p, const vector::PathBox& box) -> std::function<vector::Rgba(double, double)> {
    PatternTileRef tile = render_pattern_tile(patterns, p.id, p.name);
    // An empty function tells the rasterizer that the pattern was not found.
    if (!tile) return {};
    // Rounds outwards to whole pixels, so a box from 10.2 to 20.5 becomes 10 to 21.
    const geom::Rect pixel_box{base::saturate_cast<int32_t>(std::floor(box.x0)), base::saturate_cast<int32_t>(std::floor(box.y0)),
                               base::saturate_cast<int32_t>(std::ceil(box.x1)), base::saturate_cast<int32_t>(std::ceil(box.y1))};
    const Placement pl = new_placement(pixel_box, p.link, p.phase.x, p.phase.y, p.scale, p.angle);
    // The tile reference moves into the sampler, which therefore does not depend on this call's
    // locals.
    return [tile = std::move(tile), pl](double x, double y) { return sample_placed(*tile, pl, x, y); };
  };
}

// Draws fill and stroke together into one surface and bypasses the shape cache, so each call
// renders again. The local pattern cache must stay alive until the rasterizer returns, because the
// resolver refers to it.
raster::Surface rasterize_shape(const vector::ShapeContent& shape, raster::PixelFormat format, const geom::Rect& rect,
                                std::span<const doc::Pattern> patterns) {
  const PatternCache cache = new_pattern_cache(patterns);
  const vector::PatternResolver resolver = shape_pattern_resolver(cache);
  return vector::rasterize_path_to_surface(shape, format, rect, &resolver);
}

std::optional<std::pair<raster::Surface, raster::Surface>> render_shape_surfaces(const vector::ShapeContent& shape,
                                                                                  const geom::Rect& rect,
                                                                                  const PatternCache* patterns) {
  if (!shape.stroke) return std::nullopt;
  // Computed from the whole shape before it is split, so one key covers both parts and the stored
  // rendering.
  const uint64_t key = shape_key(shape, rect, patterns);
  if (std::optional<ShapeSurfaces> kept = shape_cache().find(key)) return kept;
  // Each part keeps the path and live shape but drops the other paint and the stored rendering, so
  // its coverage comes from that paint alone.
  vector::ShapeContent fill_part{shape.path, std::nullopt, shape.fill, shape.live, std::nullopt, nullptr};
  vector::ShapeContent stroke_part{shape.path, shape.stroke, std::nullopt, shape.live, std::nullopt, nullptr};
  const vector::PatternResolver resolver = patterns ? shape_pattern_resolver(*patterns) : vector::PatternResolver{};
  raster::Surface F = vector::rasterize_path_to_surface(fill_part, kRgba8, rect, &resolver);
  raster::Surface S = vector::rasterize_path_to_surface(stroke_part, kRgba8, rect, &resolver);
  // Needs both finished surfaces, as it reads the fill and rewrites the stroke in place. It comes
  // before the insert so that a later hit returns the rebuilt stroke.
  if (shape.cache) rebuild_stroke(*shape.cache, F, S, rect);

  // Inserts copies first; moving the surfaces out before this would cache emptied ones.
  shape_cache().insert(key, ShapeSurfaces{F, S});
  return std::pair{std::move(F), std::move(S)};
}

// Affects the whole process. Callers hold their surfaces by value, so pairs already returned stay
// usable.
void shape_cache_clear() { shape_cache().clear(); }

size_t shape_cache_size() {
  return shape_cache().size();
}

// Shapes without a stroke return before the lookup and so do not show up here.
uint64_t shape_cache_misses() {
  return shape_cache().misses();
}

}  // namespace qv::compose
