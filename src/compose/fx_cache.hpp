// The effect cache: a layer's effect maps are built once per layer state and shared, first through the
// composite context's memo, then through one process-wide store bounded by a byte budget and evicted
// first in, first out. The environment variable QUORVANE_FX_NOCACHE turns both off.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/hash.hpp"
#include "compose/fx_maps.hpp"
#include "compose/records.hpp"

namespace qv::compose {

// The rectangle a layer's maps are rendered over: its bounds and the canvas, both grown by the effects'
// reach, intersected; {0, 0, 0, 0} when empty. Independent of the rectangle being composited.
geom::Rect effect_region(const doc::Layer& layer, const geom::Rect& canvas);

// What a layer's maps are built from: its effect region, its shape over it and the point a linked
// bevel texture starts at.
struct FxShape {
  geom::Rect region;
  Map shape;
  geom::Point texture_origin;
};
FxShape fx_shape(const doc::Layer& layer, const CompositeContext& ctx);
geom::Point fx_texture_origin(const doc::Layer& layer, const CompositeContext& ctx);

// The layer's shape over `rect`, read in bands on the pool where its kind allows; equal value for value
// to `layer_shape` over the same rectangle.
std::vector<float> banded_layer_shape(const doc::Layer& layer, const geom::Rect& rect,
                                      const CompositeContext& ctx);

// The surfaces a layer's shape reads pixel for pixel, so that a kept shape can follow their edits tile by
// tile: the pixels of a raster, text or smart-object layer, and an enabled pixel mask that is not
// feathered. A group's shape comes from its children's composite and a shape layer's analytic edge
// reads a neighbourhood: they have none, nor does a feathered mask (it is blurred over the canvas).
struct FxTrackedSurfaces {
  const raster::Surface* content = nullptr;
  const raster::Surface* mask = nullptr;
};
FxTrackedSurfaces fx_tracked_surfaces(const doc::Layer& layer);

// The key of what a layer's shape is made from: its fingerprint without its own effects (which shape
// its maps, not its coverage) and without the tiles of its tracked surfaces (their formats and default
// pixels stay in) and, for a group, the document's light. Where the shape lies is not part of it.
uint64_t fx_shape_key(const doc::Layer& layer, const CompositeContext& ctx);

// Renders the layer's maps without any cache.
std::shared_ptr<const FxMaps> render_fx_maps(const doc::Layer& layer, const CompositeContext& ctx);

// Bytes an entry is charged: 4 × region pixels × (1 + maps + optional distance maps).
uint64_t fx_maps_cost(const FxMaps& maps);

// Budget of the process-wide store in bytes (768 MiB at start).
inline constexpr uint64_t kDefaultFxCacheBudget = uint64_t{768} << 20;
extern std::atomic<uint64_t> fx_cache_budget;
// The budget for the effectCacheMb preference: below 2 MiB it is 1 MiB.
uint64_t fx_cache_budget_for_mb(int64_t effect_cache_mb);

// Releases every stored entry and returns the bytes they were charged; handles already given out stay
// valid.
uint64_t purge_effect_cache();
// Bytes currently charged to the store.
uint64_t effect_cache_total();
size_t effect_cache_entries();

// The cache key's contribution of one layer: its id, visibility, opacities, content (surfaces by their
// tiles' never-reused ids), masks and effects.
void layer_fingerprint(const doc::Layer& layer, base::SipHasher13& hasher);

}  // namespace qv::compose
