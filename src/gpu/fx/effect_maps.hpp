// The layer-effect maps made on the GPU: the layer's shape and the distance fields of it come from the
// CPU compositor's own routines and go up as float textures; every enabled effect's map plan then runs
// as map passes into half-float maps over the layer's effect region. Kept between renders while the
// layer, its region, the light and each effect's plan stay the same. Used on the thread whose GL
// context is current.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "compose/fx_maps.hpp"
#include "compose/records.hpp"
#include "doc/document.hpp"
#include "geom/geom.hpp"
#include "gpu/fx/map_plan.hpp"
#include "gpu/lib/shader.hpp"
#include "raster/surface.hpp"

namespace qv::gpu {

// The GL objects the map passes draw with, owned by the compositor.
struct MapKernels {
  const std::array<uint32_t, kPassKindCount>* programs = nullptr;
  uint32_t vao = 0;
  uint32_t dummy = 0;
  int32_t max_texture_size = 0;
  // The texture of a pattern's tile (premultiplied RGBA), uploaded when new or changed.
  std::function<uint32_t(const doc::Pattern&)> pattern_texture;
};

// One layer's maps on the GPU; texel (0, 0) of each is the region's top-left pixel. A texture of 0 is
// one nothing wrote.
struct GpuFxMaps {
  geom::Rect region;
  uint32_t shape = 0;                       // coverage, 32-bit float
  std::map<uint8_t, uint32_t> fields;       // distance fields by kind, 32-bit float
  std::vector<std::vector<uint32_t>> maps;  // per enabled effect, per output index; half float
  // The boxes gradient strokes are laid out in (only `stroke_boxes` and `rect` are filled).
  std::shared_ptr<const compose::FxMaps> stroke_boxes;
};

struct FxCounters {
  uint64_t shape_updates = 0;  // shapes computed (a layer new or changed)
  uint64_t plan_runs = 0;      // effect plans whose passes were recorded
  uint64_t effect_pixels = 0;  // pixels of every field computed and every map pass drawn
};

// The map plans of the layer's enabled effects, in list order, as its maps are built from them.
std::vector<EffectMapPlan> layer_map_plans(const doc::Layer& layer, const doc::Document& document,
                                           const compose::CompositeContext& ctx);

// The part of `region` covered by the tiles that differ between the snapshot `before` and the surface
// `now` (absent: no snapshot, no surface): every tile present in one and not the other or rewritten
// since (tiles get a new identity when written). All of `region` when a surface has no snapshot yet.
geom::Rect changed_tiles(const std::optional<raster::TileMap>& before, const raster::Surface* now,
                         const geom::Rect& region);

// The field of the stroke bands outside the layer: of the locally normalised shape for a shape layer
// that is not drawn from its filled outline, else of the shape.
uint8_t stroke_field_kind(const doc::Layer& layer);

class EffectMapCache {
 public:
  EffectMapCache();
  ~EffectMapCache();
  EffectMapCache(const EffectMapCache&) = delete;
  EffectMapCache& operator=(const EffectMapCache&) = delete;

  // The layer's maps over `region`, made or kept: its whole effect region (no `page`), or, for a
  // region too large for one texture, the part of it around one page cell (kept under that cell). The
  // reason when they must come from the CPU instead (a blur too wide for the map passes, a region or a
  // bevel texture larger than the device's textures).
  base::expected<const GpuFxMaps*, std::string> build_effect_maps(
      const doc::Layer& layer, const doc::Document& document, const compose::CompositeContext& ctx,
      const geom::Rect& region, std::optional<std::array<int32_t, 2>> page, const MapKernels& kernels,
      uint64_t now, FxCounters& counters);
  // After a render of `document` at `now`: drops its whole-region entries that render did not use, its
  // page entries of layers no longer among `layers` or made anew for a changed layer (pages out of view
  // are kept), and temporaries unused for many renders.
  void end_render(uint64_t document, uint64_t now, const std::set<uint64_t>& layers);
  void forget(uint64_t document);
  // Releases entries not used at `now`, oldest use first, while the cache holds more than `budget`.
  void trim(uint64_t budget, uint64_t now);
  uint64_t bytes() const;
  size_t entries() const;

  struct EffectEntry;
  struct Temp;

 private:
  // Records the plan's passes over what of them `update` changes.
  void run_plan(const EffectMapPlan& plan, EffectEntry& entry, std::vector<uint32_t>& outputs,
                const geom::Rect& update, const MapKernels& kernels, uint64_t now, FxCounters& counters);
  // By document, layer id and the key of the layer's state: two layers of one document that share an id
  // (copies in a damaged file) keep entries of their own.
  // A page cell joins the key; the whole region has none.
  using Key = std::tuple<uint64_t, uint64_t, uint64_t, std::optional<std::array<int32_t, 2>>>;
  std::map<Key, std::unique_ptr<EffectEntry>> entries_;
  std::vector<std::unique_ptr<Temp>> temps_;
  uint32_t fbo_ = 0, ubo_ = 0;
};

}  // namespace qv::gpu
