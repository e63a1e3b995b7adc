// Building a layer's effect maps on the GPU.
#include "gpu/fx/effect_maps.hpp"

#include <epoxy/gl.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compose/fx_cache.hpp"
#include "compose/fx_distance.hpp"
#include "compose/fx_maps.hpp"
#include "doc/effects.hpp"
#include "gpu/fx/settings_text.hpp"
#include "gpu/lib/draw_state.hpp"
#include "gpu/plan/plan.hpp"

namespace qv::gpu {

namespace {

// Temporaries unused for this many renders are released.
constexpr uint64_t kTempLife = 240;

GLuint float_plane(const std::vector<float>& values, int32_t w, int32_t h, std::string_view label) {
  const GLuint t = kernel_texture(GL_R32F, w, h, label);
  if (w > 0 && h > 0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_FLOAT, values.data());
  }
  return t;
}

// Set (to anything, empty included) in the environment, every build that computed a shape or a field
// writes how long that CPU work took to standard error. Read once per process.
bool fx_trace() {
  static const bool on = std::getenv("QUORVANE_FX_TRACE") != nullptr;
  return on;
}

void release(GLuint& t) {
  if (t) glDeleteTextures(1, &t);
  t = 0;
}

// The largest reach a field is asked for; a request at it may stand for a farther distance (the
// requests are capped), so such a field is computed whole.
constexpr int32_t kCappedReach = 514;

// A distance field of `shape` whose values up to `reach` pixels are those of the field computed over
// the whole map. The chamfer fields (2 to 5) look no farther than the value they give (every step of
// their paths costs at least the distance it moves), so horizontal bands cut with a margin of
// reach + 4 rows (one more for the local normalisation) give them exactly and run on the pool; beyond
// the reach they may read farther, which no consumer tells apart. The exact fields break ties between
// seeds by position and run on the pool by themselves: they are computed whole.
std::vector<float> banded_field(const compose::Map& shape, uint8_t kind, int32_t reach) {
  const size_t W = shape.width, H = shape.height;
  const auto margin = static_cast<size_t>(std::max(reach, 0)) + 4;
  const size_t band = std::max<size_t>(128, margin);
  if (kind < 2 || reach >= kCappedReach || H <= band || W == 0) return compose::distance_field(shape, kind);
  std::vector<float> out(W * H);
  const size_t bands = (H + band - 1) / band;
  tbb::parallel_for(size_t{0}, bands, [&](size_t b) {
    const size_t y0 = b * band, y1 = std::min(H, y0 + band);
    const size_t s0 = y0 > margin ? y0 - margin : 0, s1 = std::min(H, y1 + margin);
    compose::Map slice(std::vector<float>(shape.values.begin() + static_cast<ptrdiff_t>(s0 * W),
                                          shape.values.begin() + static_cast<ptrdiff_t>(s1 * W)),
                       W, s1 - s0);
    const std::vector<float> f = compose::distance_field(slice, kind);
    std::copy(f.begin() + static_cast<ptrdiff_t>((y0 - s0) * W), f.begin() + static_cast<ptrdiff_t>((y1 - s0) * W),
              out.begin() + static_cast<ptrdiff_t>(y0 * W));
  });
  return out;
}

// `rect` (within the region) of a plane laid over `region` row by row.
std::vector<float> cut(const std::vector<float>& plane, const geom::Rect& region, const geom::Rect& rect) {
  const auto W = static_cast<size_t>(region.width()), w = static_cast<size_t>(rect.width());
  std::vector<float> out(w * static_cast<size_t>(rect.height()));
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    std::copy_n(
        plane.begin() + static_cast<ptrdiff_t>(size_t(y - region.y0) * W + size_t(rect.x0 - region.x0)), w,
        out.begin() + static_cast<ptrdiff_t>(size_t(y - rect.y0) * w));
  return out;
}

// Writes `rect` of texture `t` (texel (0, 0) at the region's top-left pixel) from rows of `row_length`
// floats starting at `values`.
void upload_rect(GLuint t, const geom::Rect& region, const geom::Rect& rect, const float* values,
                 int32_t row_length) {
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x0 - region.x0, rect.y0 - region.y0, rect.width(), rect.height(),
                  GL_RED, GL_FLOAT, values);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

geom::Rect tile_rect(const raster::TileKey& k) {
  constexpr int64_t T = raster::kTileSize;
  const auto clamp32 = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {clamp32(k.tx * T), clamp32(k.ty * T), clamp32(k.tx * T + T), clamp32(k.ty * T + T)};
}

}  // namespace

geom::Rect changed_tiles(const std::optional<raster::TileMap>& before, const raster::Surface* now,
                         const geom::Rect& region) {
  geom::Rect d;
  const auto add = [&](const raster::TileKey& k) {
    d = geom::rect_union(d, geom::rect_intersect(tile_rect(k), region));
    if (d.empty()) d = {};
  };
  if (!before && !now) return d;
  if (!before) return region;
  if (!now) {
    for (const auto& [k, t] : *before) add(k);
    return d;
  }
  const raster::TileMap& after = now->tiles;
  if (before->identity() == after.identity()) return d;
  // Both maps are in key order: one merge finds every tile added, removed or rewritten.
  auto a = before->begin(), b = after.begin();
  while (a != before->end() || b != after.end()) {
    if (b == after.end() || (a != before->end() && a->first < b->first)) {
      add((a++)->first);
    } else if (a == before->end() || b->first < a->first) {
      add((b++)->first);
    } else {
      if (raster::tile_id(a->second) != raster::tile_id(b->second)) add(a->first);
      ++a, ++b;
    }
  }
  return d;
}

struct EffectMapCache::Temp {
  GLuint texture = 0;
  int32_t width = 0, height = 0;
  uint64_t used = 0;
};

struct EffectMapCache::EffectEntry {
  uint64_t key = 0;  // what the layer's shape is made from
  compose::Map shape;
  GpuFxMaps gpu;
  std::vector<uint64_t> plan_keys;  // per enabled effect; 0 where no part was made
  std::map<uint8_t, int32_t> field_reach;  // the reach each field was built for
  std::vector<float> stroke_sizes;         // size and position of each gradient stroke the boxes are for
  // The tiles of the layer's tracked surfaces at the last build (absent: no such surface). Holding them
  // keeps every tile compared against alive, so no identity is given to a new tile meanwhile.
  std::optional<raster::TileMap> content_tiles, mask_tiles;
  uint64_t used = 0;
  uint64_t bytes = 0;

  ~EffectEntry() {
    release(gpu.shape);
    for (auto& [k, t] : gpu.fields) release(t);
    for (auto& part : gpu.maps)
      for (GLuint& t : part) release(t);
  }
};

uint8_t stroke_field_kind(const doc::Layer& layer) {
  return std::holds_alternative<vector::ShapeContent>(layer.content) && !compose::shape_outline(layer) ? 5 : 2;
}

std::vector<EffectMapPlan> layer_map_plans(const doc::Layer& layer, const doc::Document& document,
                                           const compose::CompositeContext& ctx) {
  const geom::Point origin = compose::fx_texture_origin(layer, ctx);
  const bool vector = stroke_field_kind(layer) == 5;
  std::vector<EffectMapPlan> plans;
  for (const doc::Effect& e : layer.effects.items)
    if (doc::effect_enabled(e))
      plans.push_back(plan_effect_maps(e, ctx.light.angle, ctx.light.altitude, vector, document.patterns,
                                       {origin.x, origin.y}));
  return plans;
}

EffectMapCache::EffectMapCache() = default;

EffectMapCache::~EffectMapCache() {
  entries_.clear();
  for (auto& t : temps_) release(t->texture);
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (ubo_) glDeleteBuffers(1, &ubo_);
}

uint64_t EffectMapCache::bytes() const {
  uint64_t n = 0;
  for (const auto& [k, e] : entries_) n += e->bytes;
  for (const auto& t : temps_) n += uint64_t(std::max(t->width, 1)) * uint64_t(std::max(t->height, 1)) * 4;
  return n;
}

size_t EffectMapCache::entries() const { return entries_.size(); }

void EffectMapCache::end_render(uint64_t document, uint64_t now, const std::set<uint64_t>& layers) {
  // A page whose layer changed since its maps were made was made anew under the layer's new key.
  std::set<std::pair<uint64_t, std::array<int32_t, 2>>> made_now;
  for (const auto& [k, e] : entries_)
    if (std::get<0>(k) == document && std::get<3>(k) && e->used == now) made_now.insert({std::get<1>(k), *std::get<3>(k)});
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto& [doc_id, layer, key, page] = it->first;
    const bool stale = doc_id == document && it->second->used != now &&
                       (!page || !layers.contains(layer) || made_now.contains({layer, *page}));
    it = stale ? entries_.erase(it) : std::next(it);
  }
  for (auto it = temps_.begin(); it != temps_.end();) {
    if (now - (*it)->used > kTempLife) {
      release((*it)->texture);
      it = temps_.erase(it);
    } else {
      ++it;
    }
  }
}

void EffectMapCache::trim(uint64_t budget, uint64_t now) {
  uint64_t total = bytes();
  while (total > budget) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second->used != now && (oldest == entries_.end() || it->second->used < oldest->second->used)) oldest = it;
    if (oldest == entries_.end()) return;
    total -= oldest->second->bytes;
    entries_.erase(oldest);
  }
}

void EffectMapCache::forget(uint64_t document) {
  for (auto it = entries_.begin(); it != entries_.end();)
    it = std::get<0>(it->first) == document ? entries_.erase(it) : std::next(it);
}

base::expected<const GpuFxMaps*, std::string> EffectMapCache::build_effect_maps(
    const doc::Layer& layer, const doc::Document& document, const compose::CompositeContext& ctx,
    const geom::Rect& region, std::optional<std::array<int32_t, 2>> page, const MapKernels& kernels,
    uint64_t now, FxCounters& counters) {
  if (region.width() > kernels.max_texture_size || region.height() > kernels.max_texture_size)
    return base::unexpected("the effect region of `" + layer.name + "` is larger than this GPU's textures");
  const std::vector<EffectMapPlan> plans = layer_map_plans(layer, document, ctx);
  for (const EffectMapPlan& plan : plans)
    if (auto why = map_plan_refusal(plan, kernels.max_texture_size)) return base::unexpected(*why);
  const std::map<uint8_t, int32_t> reaches = field_reaches(plans);

  // Entries are kept by what the shape is made from, less the tiles of the surfaces it reads pixel for
  // pixel: editing an effect keeps the shape and the fields and remakes only that effect's maps, and
  // editing pixels remakes everything only over the tiles written, grown by how far each step reaches.
  const uint64_t key = compose::fx_shape_key(layer, ctx);
  const compose::FxTrackedSurfaces tracked = compose::fx_tracked_surfaces(layer);
  auto& slot = entries_[{document.id, layer.id, key, page}];
  const auto started = std::chrono::steady_clock::now();
  geom::Rect dirty;
  // A layer moved whole (its region moved, its shape there the same value for value) keeps its maps:
  // they are relative to the region, except a bevel texture's, which is laid over the document.
  bool moved = false;
  std::optional<std::vector<float>> shape_here;
  if (slot && slot->gpu.region != region) {
    if (!region.empty() && slot->gpu.region.width() == region.width() &&
        slot->gpu.region.height() == region.height()) {
      shape_here = compose::banded_layer_shape(layer, region, ctx);
      moved = *shape_here == slot->shape.values;
    }
    if (moved)
      slot->gpu.region = region;
    else
      slot.reset();
  }
  if (!slot) {
    slot = std::make_unique<EffectEntry>();
    slot->key = key;
    slot->shape = compose::Map(shape_here ? std::move(*shape_here) : compose::banded_layer_shape(layer, region, ctx),
                               static_cast<size_t>(region.width()), static_cast<size_t>(region.height()));
    slot->gpu.region = region;
    ++counters.shape_updates;
    if (!region.empty()) {
      slot->gpu.shape = float_plane(slot->shape.values, region.width(), region.height(), "qv_fx_shape");
      slot->bytes += uint64_t(region.area()) * 4;
    }
    dirty = region;
  } else if (!moved) {
    dirty = geom::rect_union(changed_tiles(slot->content_tiles, tracked.content, region),
                             changed_tiles(slot->mask_tiles, tracked.mask, region));
    if (!dirty.empty()) {
      ++counters.shape_updates;
      const std::vector<float> part = compose::banded_layer_shape(layer, dirty, ctx);
      const auto W = static_cast<size_t>(region.width()), w = static_cast<size_t>(dirty.width());
      for (int32_t y = dirty.y0; y < dirty.y1; ++y)
        std::copy_n(part.begin() + static_cast<ptrdiff_t>(size_t(y - dirty.y0) * w), w,
                    slot->shape.values.begin() +
                        static_cast<ptrdiff_t>(size_t(y - region.y0) * W + size_t(dirty.x0 - region.x0)));
      upload_rect(slot->gpu.shape, region, dirty, part.data(), 0);
    }
  }
  EffectEntry& entry = *slot;
  entry.used = now;
  entry.content_tiles = tracked.content ? std::optional(tracked.content->tiles) : std::nullopt;
  entry.mask_tiles = tracked.mask ? std::optional(tracked.mask->tiles) : std::nullopt;
  // Gradient strokes are laid out in boxes around the shape, one per reach.
  std::vector<float> stroke_reaches;
  for (const doc::Effect& e : layer.effects.items)
    if (const auto* st = std::get_if<doc::StrokeFx>(&e);
        st && doc::effect_enabled(e) && std::holds_alternative<vector::Gradient>(st->paint.value))
      stroke_reaches.insert(stroke_reaches.end(), {st->size, static_cast<float>(st->position)});
  const auto same_bits = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
  if (!entry.gpu.stroke_boxes || !dirty.empty() || moved ||
      !std::equal(stroke_reaches.begin(), stroke_reaches.end(), entry.stroke_sizes.begin(),
                  entry.stroke_sizes.end(), same_bits)) {
    auto boxes = std::make_shared<compose::FxMaps>();
    boxes->rect = region;
    boxes->stroke_boxes = compose::gradient_stroke_boxes(layer, entry.shape, region);
    entry.gpu.stroke_boxes = std::move(boxes);
    entry.stroke_sizes = std::move(stroke_reaches);
  }
  if (region.empty()) {
    entry.gpu.maps.assign(plans.size(), {});
    return &entry.gpu;
  }

  // Fields no longer asked for are dropped, and those asked to reach farther than they were built for
  // (beyond its reach a banded field may read farther than the whole one).
  for (auto it = entry.gpu.fields.begin(); it != entry.gpu.fields.end();) {
    const auto want = reaches.find(it->first);
    if (want == reaches.end() || want->second > entry.field_reach[it->first]) {
      release(it->second);
      entry.bytes -= uint64_t(region.area()) * 4;
      entry.field_reach.erase(it->first);
      it = entry.gpu.fields.erase(it);
    } else {
      ++it;
    }
  }
  // Each field to compute: a new one over the whole region; a kept one over the changed rectangle grown
  // by its reach + 3, from the shape grown by a further pixel (the margin banded_field relies on). The
  // exact fields break ties between seeds by position, and a capped reach stands for any farther one:
  // those are computed whole.
  struct FieldJob {
    uint8_t kind;
    int32_t reach;
    geom::Rect rect, window;
    std::vector<float> values;  // over `window`
  };
  std::vector<FieldJob> jobs;
  for (const auto& [k, r] : reaches) {
    if (!entry.gpu.fields.contains(k)) {
      jobs.push_back({k, r, region, region, {}});
      continue;
    }
    if (dirty.empty()) continue;
    const int32_t kept = entry.field_reach.at(k);
    geom::Rect rect = region;
    if (k >= 2 && kept < kCappedReach)
      rect = geom::rect_intersect(geom::rect_grown(dirty, int64_t{kept} + 3), region);
    jobs.push_back(
        {k, kept, rect, geom::rect_intersect(geom::rect_grown(rect, int64_t{kept} + 4), region), {}});
  }
  if (!jobs.empty()) {
    // Each field is one independent transform of the shape; they run side by side on the pool.
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(size_t{0}, jobs.size(), [&](size_t i) {
        FieldJob& j = jobs[i];
        if (j.window == region) {
          j.values = banded_field(entry.shape, j.kind, j.reach);
        } else {
          const compose::Map part(cut(entry.shape.values, region, j.window),
                                  static_cast<size_t>(j.window.width()),
                                  static_cast<size_t>(j.window.height()));
          j.values = banded_field(part, j.kind, j.reach);
        }
      });
    });
    for (const FieldJob& j : jobs) {
      GLuint& t = entry.gpu.fields[j.kind];
      if (!t) {
        t = kernel_texture(GL_R32F, region.width(), region.height(), "qv_fx_field");
        entry.field_reach[j.kind] = j.reach;
        entry.bytes += uint64_t(region.area()) * 4;
      }
      const size_t start =
          size_t(j.rect.y0 - j.window.y0) * size_t(j.window.width()) + size_t(j.rect.x0 - j.window.x0);
      upload_rect(t, region, j.rect, j.values.data() + start, j.window.width());
      counters.effect_pixels += j.rect.area();
    }
  }

  if (!dirty.empty() && fx_trace()) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "effect maps of `%s`: shape + distance fields over %s in %.2f ms (CPU)\n",
                 layer.name.c_str(), settings_text(dirty).c_str(), ms);
  }

  // Parts: one per enabled effect, rebuilt whole where its plan changed and over the changed rectangle
  // where only the shape did; those of effects no longer there go.
  auto release_part = [&](std::vector<uint32_t>& part) {
    for (GLuint& t : part) {
      if (t) entry.bytes -= uint64_t(region.area()) * 2;
      release(t);
    }
  };
  for (size_t i = plans.size(); i < entry.gpu.maps.size(); ++i) release_part(entry.gpu.maps[i]);
  entry.gpu.maps.resize(plans.size());
  entry.plan_keys.resize(plans.size(), 0);
  for (size_t i = 0; i < plans.size(); ++i) {
    const EffectMapPlan& plan = plans[i];
    auto& part = entry.gpu.maps[i];
    geom::Rect update = dirty;
    if (entry.plan_keys[i] != plan.key || part.size() != plan.map_count) {
      release_part(part);
      part.assign(plan.map_count, 0);
      entry.plan_keys[i] = plan.key;
      for (const MapPass& p : plan.passes)
        if (p.output && *p.output < part.size() && !part[*p.output]) {
          part[*p.output] = kernel_texture(GL_R16F, region.width(), region.height(), "qv_fx_map");
          entry.bytes += uint64_t(region.area()) * 2;
        }
      update = region;
    }
    if (moved && std::any_of(plan.passes.begin(), plan.passes.end(),
                             [](const MapPass& p) { return p.kind == PassKind::MBevelTex; }))
      update = region;
    if (plan.passes.empty() || update.empty()) continue;
    run_plan(plan, entry, part, update, kernels, now, counters);
  }
  return &entry.gpu;
}

void EffectMapCache::run_plan(const EffectMapPlan& plan, EffectEntry& entry, std::vector<uint32_t>& outputs,
                              const geom::Rect& update, const MapKernels& kernels, uint64_t now,
                              FxCounters& counters) {
  const geom::Rect& region = entry.gpu.region;
  const int32_t W = region.width(), H = region.height();
  ++counters.plan_runs;
  const size_t n = plan.passes.size();

  // What each pass computes: an output map changes within `update` grown by how far its value reaches
  // (its level); every earlier pass, over what its readers read of it.
  const std::vector<int32_t> levels = pass_levels(plan, entry.field_reach);
  std::vector<geom::Rect> rects(n);
  const auto within = [&](const geom::Rect& r, int64_t grow) {
    const geom::Rect g = geom::rect_intersect(geom::rect_grown(r, grow), region);
    return g.empty() ? geom::Rect{} : g;
  };
  for (size_t i = 0; i < n; ++i)
    if (plan.passes[i].output) rects[i] = within(update, levels[i]);
  for (size_t i = n; i-- > 0;) {
    if (rects[i].empty()) continue;
    const MapPass& p = plan.passes[i];
    for (const MapInput* m : {&p.a, &p.b, &p.c})
      if (m->kind == MapInput::Kind::Pass && m->index < i)
        rects[m->index] = geom::rect_union(rects[m->index], within(rects[i], std::max(p.margin, 0)));
  }

  // Temporaries numbered like registers: a number is free again after its last reader.
  std::vector<size_t> last_read(n, 0);
  for (size_t i = 0; i < n; ++i)
    for (const MapInput* m : {&plan.passes[i].a, &plan.passes[i].b, &plan.passes[i].c})
      if (m->kind == MapInput::Kind::Pass && m->index < i) last_read[m->index] = i;
  std::vector<int> number(n, -1);
  std::vector<int> free_numbers;
  int numbers = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < i; ++j)
      if (number[j] >= 0 && last_read[j] + 1 == i) free_numbers.push_back(number[j]);
    if (plan.passes[i].output) continue;
    if (!free_numbers.empty()) {
      number[i] = free_numbers.back();
      free_numbers.pop_back();
    } else {
      number[i] = numbers++;
    }
  }
  // One pool texture per number: the smallest that holds the region and is not already taken.
  std::vector<GLuint> temp_tex(static_cast<size_t>(numbers), 0);
  std::vector<bool> taken(temps_.size(), false);
  for (int t = 0; t < numbers; ++t) {
    size_t best = temps_.size();
    for (size_t j = 0; j < temps_.size(); ++j) {
      const Temp& c = *temps_[j];
      if (taken[j] || c.width < W || c.height < H) continue;
      if (best == temps_.size() ||
          int64_t(c.width) * c.height < int64_t(temps_[best]->width) * temps_[best]->height)
        best = j;
    }
    if (best == temps_.size()) {
      auto tt = std::make_unique<Temp>();
      tt->texture = kernel_texture(GL_R32F, W, H, "qv_fx_temp");
      tt->width = W;
      tt->height = H;
      temps_.push_back(std::move(tt));
      taken.push_back(false);
    }
    taken[best] = true;
    temps_[best]->used = now;
    temp_tex[static_cast<size_t>(t)] = temps_[best]->texture;
  }
  auto written = [&](size_t i) -> GLuint {
    const MapPass& p = plan.passes[i];
    return p.output ? outputs[*p.output] : temp_tex[static_cast<size_t>(number[i])];
  };
  auto input = [&](const MapInput& m) -> GLuint {
    switch (m.kind) {
      case MapInput::Kind::Shape: return entry.gpu.shape;
      case MapInput::Kind::Field: {
        const auto it = entry.gpu.fields.find(static_cast<uint8_t>(m.index));
        return it == entry.gpu.fields.end() ? kernels.dummy : it->second;
      }
      case MapInput::Kind::Pass: return m.index < n ? written(m.index) : kernels.dummy;
      default: return kernels.dummy;
    }
  };

  // Records: the region's Chunk in slot 0, the Op of pass i in slot i + 1.
  std::vector<uint8_t> uniforms(kUniformSlot * (n + 1), 0);
  const Chunk rec{{region.x0, region.y0}, {W, H}};
  std::memcpy(uniforms.data(), &rec, sizeof rec);
  for (size_t i = 0; i < n; ++i) {
    const MapPass& p = plan.passes[i];
    Op op;
    op.mode = 1;
    op.mask_density = 0.0f;
    op.mask_default = 1.0f;
    op.p0 = p.p0;
    op.p1 = p.p1;
    op.p3 = p.p3;
    op.p4 = p.p4;
    std::memcpy(uniforms.data() + kUniformSlot * (i + 1), &op, sizeof op);
  }
  if (!ubo_) {
    glGenBuffers(1, &ubo_);
    glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
    glObjectLabel(GL_BUFFER, ubo_, -1, "qv_fx_uniforms");
  }
  glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(uniforms.size()), uniforms.data(), GL_STREAM_DRAW);
  if (!fbo_) glGenFramebuffers(1, &fbo_);

  // Tables go up once per list; a blur's two passes share theirs.
  std::map<const std::vector<float>*, GLuint> tables;
  for (const MapPass& p : plan.passes) {
    if (!p.table || tables.contains(p.table.get())) continue;
    std::vector<float> row(kLutRow, 0.0f);
    std::copy_n(p.table->begin(), std::min(p.table->size(), kLutRow), row.begin());
    tables[p.table.get()] = float_plane(row, static_cast<int32_t>(kLutRow), 1, "qv_fx_table");
  }

  begin_kernel_draws(kernels.vao, ubo_, W, H);
  glEnable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  for (size_t i = 0; i < n; ++i) {
    const MapPass& p = plan.passes[i];
    const geom::Rect& r = rects[i];
    if (r.empty()) continue;
    glScissor(r.x0 - region.x0, r.y0 - region.y0, r.width(), r.height());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, written(i), 0);
    glUseProgram((*kernels.programs)[static_cast<size_t>(p.kind)]);
    glBindBufferRange(GL_UNIFORM_BUFFER, 1, ubo_, static_cast<GLintptr>(kUniformSlot * (i + 1)), sizeof(Op));
    const GLuint pattern = p.pattern && kernels.pattern_texture ? kernels.pattern_texture(*p.pattern) : 0;
    const GLuint units[8] = {p.a.present() ? input(p.a) : kernels.dummy,
                             p.b.present() ? input(p.b) : kernels.dummy,
                             p.c.present() ? input(p.c) : kernels.dummy,
                             kernels.dummy,
                             p.table ? tables[p.table.get()] : kernels.dummy,
                             kernels.dummy,
                             kernels.dummy,
                             pattern ? pattern : kernels.dummy};
    for (GLuint u = 0; u < 8; ++u) {
      glActiveTexture(GL_TEXTURE0 + u);
      glBindTexture(GL_TEXTURE_2D, units[u]);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
    counters.effect_pixels += r.area();
  }
  glDisable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  for (auto& [k, t] : tables) glDeleteTextures(1, &t);
}

}  // namespace qv::gpu
