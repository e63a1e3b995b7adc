// The context memo and the process-wide store of layer effect maps, with the key that identifies a
// layer's state without reading its pixels.
#include "compose/fx_cache.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <bit>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "base/hash.hpp"
#include "compose/bounds.hpp"
#include "compose/content.hpp"
#include "compose/coverage.hpp"
#include "compose/effects.hpp"
#include "compose/layer_list.hpp"

namespace qv::compose {

// Builds a layer's effect maps and keeps them for reuse under a 64-bit key hashed from the layer's
// state, its effect region and the light. A request goes through layer_fx_maps: the key is looked
// up in the context's memo, then in the process-wide store, and only a miss in both renders.
// Rendering finds the region, reads the layer's shape over it and hands both to build_maps. Each
// store entry is filled once, outside the store's lock, and charged afterwards under it; the
// oldest entries then leave until the total fits the budget. The memo and the store are never
// locked together.
std::atomic<uint64_t> fx_cache_budget{kDefaultFxCacheBudget};

// The comparison comes before the cast, so zero and negative settings also end at the 1 MiB floor
// instead of turning into huge unsigned values. 2 gives 2 << 20 = 2097152 bytes.
uint64_t fx_cache_budget_for_mb(int64_t mb) {
  return mb < 2 ? uint64_t{1} << 20 : static_cast<uint64_t>(mb) << 20;
}

// The canvas is grown too because pixels just outside it can still throw effects onto it. With a
// reach of 12, a canvas spanning 0..100 and a layer spanning 90..150 in x, the spans -12..112 and
// 78..162 meet in 78..112. Empty results are all turned into the same rectangle, so they also feed
// the same coordinates into fx_key.
geom::Rect effect_region(const doc::Layer& layer, const geom::Rect& canvas) {
  const int32_t e = effects_extent(layer);
  const geom::Rect r =
      geom::rect_intersect(geom::rect_grown(canvas, e), geom::rect_grown(layer_bounds(layer, canvas), e));
  return r.empty() ? geom::Rect{} : r;
}

// Counts float planes of the region's size, four bytes a pixel: the 1 stands for the shape itself.
// A region of 1000 × 1000 with two maps and one distance plane costs 4 × 1000000 × (1 + 2 + 1) =
// 16000000 bytes.
uint64_t fx_maps_cost(const FxMaps& m) {
  uint64_t maps = 0;
  for (const auto& e : m.maps) maps += e.size();
  const uint64_t opt = uint64_t{m.inner_distance.has_value()} + m.outer_distance.has_value() +
                       m.shape_outer_distance.has_value();
  return 4 * static_cast<uint64_t>(m.shape.size()) * (1 + maps + opt);
}

namespace {

// The layer's shape over the region. A layer's pixels and coverage do not depend on the rectangle
// they are read over (tiles rely on that), so most layers are read in bands on the pool, each band
// holding a strip of pixels instead of the whole region at once. Two kinds are read whole: a
// shape layer, whose analytic edge looks at a neighbourhood cut at the rectangle's border, and a
// group, whose children may blend by the calling thread's colour state.
std::vector<float> effect_shape(const doc::Layer& layer, const geom::Rect& region,
                                const CompositeContext& ctx) {
  const doc::LayerKind kind = doc::layer_kind(layer.content);
  const int64_t W = region.width(), H = region.height();
  constexpr int32_t kBand = 64;
  // Below 65536 pixels, or when everything fits in one band, splitting gains nothing. Width and
  // height are 64-bit so that their product cannot overflow an int32.
  if (kind == doc::LayerKind::Shape || kind == doc::LayerKind::Group || W * H < 65536 || H <= kBand)
    return layer_shape(layer, region, ctx);
  std::vector<float> out;
  prefault_plane(out, static_cast<size_t>(W * H));
  out.resize(static_cast<size_t>(W * H));
  // Rounded up so that leftover rows get a band of their own: 200 rows make 263 / 64 = 4 bands,
  // the last one holding 8 rows. The bands write disjoint row ranges of the output, so they need
  // no lock.
  const size_t bands = static_cast<size_t>((H + kBand - 1) / kBand);
  // Isolation keeps a thread that waits for the bands from picking up unrelated outer tasks.
  // layer_fx_maps renders inside a call_once, and an outer task asking for the same key on that
  // thread would wait for itself.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t{0}, bands, [&](size_t b) {
      const int32_t y0 = region.y0 + static_cast<int32_t>(b) * kBand;
      const geom::Rect band{region.x0, y0, region.x1, std::min(region.y1, y0 + kBand)};
      const std::vector<float> s = layer_shape(layer, band, ctx);
      std::copy(s.begin(), s.end(), out.begin() + static_cast<ptrdiff_t>((y0 - region.y0) * W));
    });
  });
  return out;
}

}  // namespace

// The style's reference point wins. Otherwise a shape layer starts at the box of its path, and
// falls back to the layer's bounds when the path has no bounds or an empty box.
geom::Point fx_texture_origin(const doc::Layer& layer, const CompositeContext& ctx) {
  if (layer.effects.reference) return {(*layer.effects.reference)[0], (*layer.effects.reference)[1]};
  geom::Rect a = layer_bounds(layer, ctx.canvas);
  if (const auto* s = std::get_if<vector::ShapeContent>(&layer.content)) {
    if (auto pb = vector::path_bounds(s->path)) {
      const geom::Rect f = floor_box(pb->x0, pb->y0, pb->x1, pb->y1);
      if (!f.empty()) a = f;
    }
  }
  return {static_cast<double>(a.x0), static_cast<double>(a.y0)};
}

std::vector<float> banded_layer_shape(const doc::Layer& layer, const geom::Rect& rect,
                                      const CompositeContext& ctx) {
  return rect.empty() ? std::vector<float>{} : effect_shape(layer, rect, ctx);
}

// The pointers are borrowed from the layer and are valid only while it stays in place. fingerprint
// compares them by address to decide which surfaces to feed without their tiles, so they must come
// from the very layer being hashed.
FxTrackedSurfaces fx_tracked_surfaces(const doc::Layer& layer) {
  FxTrackedSurfaces t;
  const doc::LayerKind kind = doc::layer_kind(layer.content);
  if (kind == doc::LayerKind::Group || kind == doc::LayerKind::Shape) return t;
  t.content = layer_surface(layer);
  if (layer.mask && layer.mask->enabled && !layer_mask_feathered(layer)) t.mask = &layer.mask->surface;
  return t;
}

// An empty region skips the read and yields a map of 0 × 0, matching the zero rectangle from
// effect_region.
FxShape fx_shape(const doc::Layer& layer, const CompositeContext& ctx) {
  FxShape out;
  out.region = effect_region(layer, ctx.canvas);
  std::vector<float> shape;
  if (!out.region.empty()) shape = effect_shape(layer, out.region, ctx);
  out.texture_origin = fx_texture_origin(layer, ctx);
  out.shape = Map(std::move(shape), static_cast<size_t>(out.region.width()), static_cast<size_t>(out.region.height()));
  return out;
}

// Only the shape plane is moved out of the FxShape; its region and texture origin are separate
// members and stay readable in the same call.
std::shared_ptr<const FxMaps> render_fx_maps(const doc::Layer& layer, const CompositeContext& ctx) {
  FxShape in = fx_shape(layer, ctx);
  return std::make_shared<const FxMaps>(build_maps(layer, std::move(in.shape), in.region, ctx.light.angle,
                                                   ctx.light.altitude, in.texture_origin, ctx.patterns));
}

// ---------------------------------------------------------------- fingerprint

namespace {

// A canonical binary rendering of the descriptive values: every field in a fixed order, floats by
// their bit patterns, lists with their lengths, variants with their index. Equal values feed equal
// bytes; each top-level value ends with 0xFF.
struct Feed {
  // Borrowed from the caller, so a group and its nested children all write into one running hash.
  base::SipHasher13& h;

  void u8(uint8_t v) { h.write(&v, 1); }
  // The bytes are laid out by shifts, lowest first, so the result does not depend on the machine's
  // byte order: 0x01020304 feeds 04 03 02 01.
  void u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    h.write(b, 4);
  }
  void u64(uint64_t v) { h.write_u64(v); }
  void operator()(bool v) { u8(v ? 1 : 0); }
  // Bit patterns separate 0.0 from -0.0, which costs at most a needless render, and let a NaN
  // match itself when its bits are the same, which a comparison by value would not.
  void operator()(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void operator()(double v) { u64(std::bit_cast<uint64_t>(v)); }
  void operator()(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void operator()(uint8_t v) { u8(v); }
  // The length goes first so that neighbouring strings cannot run together: "ab", "c" and "a",
  // "bc" hold the same letters but feed the lengths 2, 1 and 1, 2.
  void operator()(const std::string& s) {
    u64(s.size());
    h.write(s.data(), s.size());
  }
  template <typename E>
  requires std::is_enum_v<E>
  void operator()(E e) { u64(static_cast<uint64_t>(e)); }
  template <typename T>
  void operator()(const std::vector<T>& v) {
    u64(v.size());
    for (const T& x : v) (*this)(x);
  }
  // No length is fed, since N is fixed by the type.
  template <typename T, size_t N>
  void operator()(const std::array<T, N>& v) {
    for (const T& x : v) (*this)(x);
  }
  template <typename T>
  void operator()(const std::optional<T>& v) {
    (*this)(v.has_value());
    if (v) (*this)(*v);
  }
  // The index is needed because alternatives can feed identical bytes or none at all, as
  // LinearContour and the plain artboard backgrounds do.
  template <typename... T>
  void operator()(const std::variant<T...>& v) {
    u64(v.index());
    std::visit([&](const auto& x) { (*this)(x); }, v);
  }
  // Null and empty stay apart: null feeds a single 0, an empty block feeds 1 and then a length of
  // 0.
  void operator()(const doc::SharedBytes& b) {
    (*this)(b != nullptr);
    if (b) {
      u64(b->size());
      h.write(b->data(), b->size());
    }
  }
  void operator()(const color::Color& c) {
    (*this)(c.mode);
    (*this)(c.c);
    (*this)(c.alpha);
  }
  // The comma operator evaluates from left to right, which fixes the field order here and in the
  // overloads below; function arguments would carry no such guarantee.
  void operator()(const geom::Point& p) { (*this)(p.x), (*this)(p.y); }
  void operator()(const geom::Rect& r) { (*this)(r.x0), (*this)(r.y0), (*this)(r.x1), (*this)(r.y1); }
  void operator()(const vector::Vec2f& p) { (*this)(p.x), (*this)(p.y); }
  void operator()(const vector::ColorStop& s) { (*this)(s.location), (*this)(s.color); }
  void operator()(const vector::OpacityStop& s) { (*this)(s.location), (*this)(s.opacity); }
  // Here and in the overloads below, a field that affects the maps must be fed when it is added to
  // its type. Left out, a change to it would keep the old key and the cache would return the maps
  // of the earlier state.
  void operator()(const vector::Gradient& g) {
    (*this)(g.stops), (*this)(g.opacity_stops), (*this)(g.style), (*this)(g.angle), (*this)(g.scale);
    (*this)(g.reverse), (*this)(g.align), (*this)(g.offset);
  }
  void operator()(const vector::Fill::Solid& s) { (*this)(s.color); }
  void operator()(const vector::Fill::Gradient& g) {
    (*this)(g.stops), (*this)(g.angle), (*this)(g.scale), (*this)(g.style), (*this)(g.reverse);
    (*this)(g.opacity_stops), (*this)(g.midpoints), (*this)(g.offset), (*this)(g.dither), (*this)(g.align);
  }
  void operator()(const vector::Fill::Pattern& p) {
    (*this)(p.name), (*this)(p.scale), (*this)(p.id), (*this)(p.angle), (*this)(p.link), (*this)(p.phase);
  }
  void operator()(const vector::Fill& f) { (*this)(f.value); }
  void operator()(const vector::FxPaint::Color& c) { (*this)(c.color); }
  void operator()(const vector::FxPaint::Pattern& p) { (*this)(p.name), (*this)(p.id), (*this)(p.scale); }
  void operator()(const vector::FxPaint& p) { (*this)(p.value); }
  void operator()(const vector::Knot& k) {
    (*this)(k.anchor), (*this)(k.in_ctrl), (*this)(k.out_ctrl), (*this)(k.smooth);
  }
  void operator()(const vector::Subpath& s) { (*this)(s.closed), (*this)(s.knots), (*this)(s.op); }
  void operator()(const vector::Path& p) { (*this)(p.subpaths), (*this)(p.fill_rule), (*this)(p.inverted); }
  void operator()(const vector::VectorMask& m) {
    (*this)(m.path), (*this)(m.enabled), (*this)(m.linked), (*this)(m.density), (*this)(m.feather);
  }
  void operator()(const doc::ArtboardBackground::White&) {}
  void operator()(const doc::ArtboardBackground::Black&) {}
  void operator()(const doc::ArtboardBackground::Transparent&) {}
  void operator()(const doc::ArtboardBackground::Custom& c) { (*this)(c.color); }
  void operator()(const doc::Artboard& a) { (*this)(a.rect), (*this)(a.background.value), (*this)(a.preset); }
  void operator()(const doc::BlendRange& r) { (*this)(r.black), (*this)(r.white); }
  void operator()(const doc::BlendIfChannel& c) { (*this)(c.this_layer), (*this)(c.underlying); }
  void operator()(const doc::CurvePoint& p) { (*this)(p.input), (*this)(p.output); }
  void operator()(const doc::LinearContour&) {}
  void operator()(const doc::CustomContour& c) { (*this)(c.name), (*this)(c.points); }
  void operator()(const doc::FxCommon& c) { (*this)(c.enabled), (*this)(c.blend), (*this)(c.opacity); }
  void operator()(const doc::Shadow& s) {
    (*this)(s.common), (*this)(s.color), (*this)(s.angle), (*this)(s.use_global_light), (*this)(s.distance);
    (*this)(s.spread), (*this)(s.size), (*this)(s.contour), (*this)(s.anti_alias), (*this)(s.noise);
    (*this)(s.knocks_out);
  }
  void operator()(const doc::Glow& g) {
    (*this)(g.common), (*this)(g.paint), (*this)(g.technique), (*this)(g.spread), (*this)(g.size);
    (*this)(g.contour), (*this)(g.anti_alias), (*this)(g.range), (*this)(g.jitter), (*this)(g.noise);
    (*this)(g.source);
  }
  // The cast picks the overload for the base type. Without it the call would match this same
  // overload again and recurse without end.
  void operator()(const doc::DropShadow& s) { (*this)(static_cast<const doc::Shadow&>(s)); }
  void operator()(const doc::InnerShadow& s) { (*this)(static_cast<const doc::Shadow&>(s)); }
  void operator()(const doc::OuterGlow& g) { (*this)(static_cast<const doc::Glow&>(g)); }
  void operator()(const doc::InnerGlow& g) { (*this)(static_cast<const doc::Glow&>(g)); }
  void operator()(const doc::StrokeFx& s) {
    (*this)(s.common), (*this)(s.size), (*this)(s.position), (*this)(s.paint);
  }
  void operator()(const doc::ColorOverlay& c) { (*this)(c.common), (*this)(c.color); }
  void operator()(const doc::GradientOverlay& g) {
    (*this)(g.common), (*this)(g.gradient), (*this)(g.dither);
  }
  void operator()(const doc::PatternOverlay& p) {
    (*this)(p.common), (*this)(p.name), (*this)(p.id), (*this)(p.scale), (*this)(p.angle), (*this)(p.link);
    (*this)(p.phase);
  }
  void operator()(const doc::Satin& s) {
    (*this)(s.common), (*this)(s.color), (*this)(s.angle), (*this)(s.distance), (*this)(s.size);
    (*this)(s.contour), (*this)(s.anti_alias), (*this)(s.invert);
  }
  void operator()(const doc::BevelContour& c) { (*this)(c.contour), (*this)(c.range), (*this)(c.anti_alias); }
  void operator()(const doc::BevelTexture& t) {
    (*this)(t.name), (*this)(t.id), (*this)(t.scale), (*this)(t.depth), (*this)(t.invert), (*this)(t.link);
    (*this)(t.phase);
  }
  void operator()(const doc::Bevel& b) {
    (*this)(b.enabled), (*this)(b.style), (*this)(b.technique), (*this)(b.depth), (*this)(b.up),
        (*this)(b.size);
    (*this)(b.soften), (*this)(b.angle), (*this)(b.altitude), (*this)(b.use_global_light),
        (*this)(b.gloss_contour);
    (*this)(b.highlight), (*this)(b.highlight_color), (*this)(b.shadow), (*this)(b.shadow_color);
    (*this)(b.contour), (*this)(b.texture);
  }
  void operator()(const doc::Effects& e) {
    (*this)(e.enabled), (*this)(e.items), (*this)(e.psd_raw), (*this)(e.reference);
  }
  template <typename T>
  void text(const T& v) {
    (*this)(v);
    u8(0xFF);
  }
};

void surface_key(base::SipHasher13& h, const raster::Surface* s) {
  h.write_u64(s ? surface_fingerprint(*s) : 0);
}

// A surface without its tiles: its format and default pixel.
void surface_head_key(base::SipHasher13& h, const raster::Surface& s) {
  // A tracked surface starts with 1 where surface_key feeds 0 for a missing one.
  h.write_u64(1);
  const uint8_t head[3] = {static_cast<uint8_t>(s.format.mode), static_cast<uint8_t>(s.format.sample),
                           static_cast<uint8_t>(s.format.alpha ? 1 : 0)};
  h.write(head, sizeof head);
  h.write_u64(s.default_pixel.size());
  h.write(s.default_pixel.data(), s.default_pixel.size());
}

}  // namespace

namespace {

// `tracked`: the surfaces whose tiles stay out (fx_shape_key); children always enter whole.
void fingerprint(const doc::Layer& layer, base::SipHasher13& h, bool own_effects,
                 const FxTrackedSurfaces& tracked = {});

}  // namespace

void layer_fingerprint(const doc::Layer& layer, base::SipHasher13& h) { fingerprint(layer, h, true); }

namespace {

// Feeds one layer into the hash. The layer's own clipping, blend mode, Blend If and excluded
// channels are not fed here; a group adds them for each child, because there they change the
// group's pixels. Children go through layer_fingerprint, so their effects and tiles count in full
// even when the group's own effects are left out.
void fingerprint(const doc::Layer& layer, base::SipHasher13& h, bool own_effects,
                 const FxTrackedSurfaces& tracked) {
  Feed f{h};
  const auto surface = [&](const raster::Surface* s) {
    if (s && (s == tracked.content || s == tracked.mask))
      surface_head_key(h, *s);
    else
      surface_key(h, s);
  };
  // With the id in the key, two layers that look the same still have separate entries.
  h.write_u64(layer.id);
  f(layer.visible);
  f(layer.opacity);
  f(layer.fill_opacity);
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Raster:
      surface(&std::get<raster::Surface>(layer.content));
      break;
    case doc::LayerKind::Group: {
      const doc::GroupContent& g = *layer.group();
      for (const doc::Layer& c : g.children) {
        layer_fingerprint(c, h);
        // How a child is drawn into the group decides the group's pixels, and with them its shape.
        f(c.clipped);
        f(c.blend);
        f.text(c.blend_if.ranges);
        f.u32(c.excluded_channels);
      }
      f.text(g.artboard);
      break;
    }
    case doc::LayerKind::Adjustment:
      // Adjustments change colour, never coverage, and the maps are built from coverage alone.
      f.u64(std::get<doc::Adjustment>(layer.content).index());
      f.u8(0xFF);
      break;
    case doc::LayerKind::Fill:
      f.text(std::get<vector::Fill>(layer.content));
      break;
    default:
      surface(layer_surface(layer));
      break;
  }
  if (layer.mask) {
    surface(&layer.mask->surface);
    f(layer.mask->enabled);
    f(layer.mask->density);
    f(layer.mask->feather);
  }
  if (layer.vector_mask) f.text(*layer.vector_mask);
  if (own_effects) f.text(layer.effects);
  // Closes the layer's record. A group's children follow one another in the stream with no count
  // in front of them.
  f.u8(0xFE);
}

}  // namespace

// ---------------------------------------------------------------- store

namespace {

// Created empty under the store's lock, filled once through `once` outside it, then charged under
// the lock again. After the fill, maps and cost no longer change. Requests hold it by shared_ptr,
// so an eviction during rendering cannot destroy the flag that other threads are waiting on.
struct Entry {
  std::once_flag once;
  std::shared_ptr<const FxMaps> maps;
  uint64_t cost = 0;
  bool accounted = false;  // cost added to the total; guarded by the store's lock
};

// Between calls each key in the map stands exactly once in the queue, and total is the sum of the
// costs of the map's accounted entries. Code that adds or removes entries must change all three
// under the mutex.
struct Store {
  std::mutex mutex;
  std::deque<uint64_t> queue;
  std::unordered_map<uint64_t, std::shared_ptr<Entry>> map;
  uint64_t total = 0;
};

Store& store() {
  static Store* s = new Store();  // lives for the whole process, also while threads end
  return *s;
}

// The region is fed because a new canvas size can change it while the layer stays the same. The
// light is fed for every layer, so turning it gives each one a new key.
uint64_t fx_key(const doc::Layer& layer, const geom::Rect& region, const CompositeContext& ctx) {
  base::SipHasher13 h(0, 0);
  layer_fingerprint(layer, h);
  Feed f{h};
  f(region.x0), f(region.y0), f(region.x1), f(region.y1);
  f(ctx.light.angle), f(ctx.light.altitude);
  return h.finish();
}

}  // namespace

// Painting on a raster layer leaves this key alone, while switching its mask on or off changes it.
// A feathered mask is not tracked, so an edit to its tiles does change the key.
uint64_t fx_shape_key(const doc::Layer& layer, const CompositeContext& ctx) {
  base::SipHasher13 h(0, 0);
  fingerprint(layer, h, false, fx_tracked_surfaces(layer));
  Feed f{h};
  // A group's pixels, and so its shape, follow its children's effects, which the light places.
  if (layer.group()) f(ctx.light.angle), f(ctx.light.altitude);
  return h.finish();
}

namespace {

// When another thread has stored the key first, try_emplace keeps that value and it is returned,
// so users of one context share one set of maps. The memo's handle also keeps the maps alive after
// the store has evicted them.
std::shared_ptr<const FxMaps> remember(const CompositeContext& ctx, uint64_t key,
                                       std::shared_ptr<const FxMaps> maps) {
  std::lock_guard lock(ctx.fx_memo->mutex);
  auto [it, inserted] = ctx.fx_memo->maps.try_emplace(key, std::move(maps));
  return it->second;
}

}  // namespace

// ctx.fx_memo must be set unless the environment variable turns caching off. A memo hit returns
// without touching the store, so it neither evicts nor changes any order there.
std::shared_ptr<const FxMaps> layer_fx_maps(const doc::Layer& layer, const CompositeContext& ctx) {
  if (std::getenv("QUORVANE_FX_NOCACHE") != nullptr) return render_fx_maps(layer, ctx);
  const uint64_t key = fx_key(layer, effect_region(layer, ctx.canvas), ctx);
  {
    std::lock_guard lock(ctx.fx_memo->mutex);
    if (auto it = ctx.fx_memo->maps.find(key); it != ctx.fx_memo->maps.end()) return it->second;
  }
  Store& st = store();
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(st.mutex);
    auto& slot = st.map[key];
    if (!slot) {
      slot = std::make_shared<Entry>();
      // Queued only when the slot is new, which keeps each key in the queue once. Later hits do
      // not move it, so age and not use decides what leaves first.
      st.queue.push_back(key);
    }
    entry = slot;
  }
  bool filler = false;
  // Rendering runs without the store's lock: requests for other keys go on, and those for this key
  // wait here for the one result. If rendering throws, the flag stays unset, the exception reaches
  // the caller and the next request for the entry tries again.
  std::call_once(entry->once, [&] {
    auto maps = render_fx_maps(layer, ctx);
    // The cost has to be taken before the next line moves the maps away.
    entry->cost = fx_maps_cost(*maps);
    entry->maps = std::move(maps);
    filler = true;
  });
  std::shared_ptr<const FxMaps> maps;
  {
    std::lock_guard lock(st.mutex);
    if (filler) {
      // An entry evicted or purged while it was being rendered is charged nothing, and only an entry
      // that was charged is ever subtracted again.
      if (auto it = st.map.find(key); it != st.map.end() && it->second == entry) {
        st.total += entry->cost;
        entry->accounted = true;
      }
    }
    const uint64_t budget = fx_cache_budget.load(std::memory_order_relaxed);
    // The requested key is moved to the back instead of evicted, and the last queued entry stays
    // even when it alone exceeds the budget. With a budget of 100, a queue of K (50, requested)
    // and A (60) totals 110: K goes to the back, A is dropped and 50 remains.
    while (st.total > budget && st.queue.size() >= 2) {
      const uint64_t k = st.queue.front();
      st.queue.pop_front();
      if (k == key) {
        st.queue.push_back(k);
        continue;
      }
      if (auto it = st.map.find(k); it != st.map.end()) {
        // An entry still being rendered has not been charged, so dropping it must leave the total
        // unchanged.
        if (it->second->accounted) st.total -= std::min(st.total, it->second->cost);
        st.map.erase(it);
      }
    }
    maps = entry->maps;
  }
  // Never under the store's lock: a call holds one lock at a time.
  return remember(ctx, key, std::move(maps));
}

// The memos of live contexts are not cleared, and memory held by handles elsewhere is freed only
// when the last of them goes. A rendering in progress finishes on its own entry, which is then no
// longer in the map and is not charged.
uint64_t purge_effect_cache() {
  Store& st = store();
  std::lock_guard lock(st.mutex);
  const uint64_t before = st.total;
  st.map.clear();
  st.queue.clear();
  st.total = 0;
  return before;
}

uint64_t effect_cache_total() {
  std::lock_guard lock(store().mutex);
  return store().total;
}

// Entries still being rendered are counted here although their bytes are not yet in
// effect_cache_total.
size_t effect_cache_entries() {
  std::lock_guard lock(store().mutex);
  return store().map.size();
}

}  // namespace qv::compose
