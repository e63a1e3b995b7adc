// The GPU compositor: the kernel programs, the scratch slots, the layer page cache, and the entry
// that composites a region of a document chunk by chunk into straight-alpha RGBA floats equal to the
// CPU compositor's. One compositor per GL context, used by one thread at a time (the one whose
// context is current).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "geom/geom.hpp"
#include "gpu/health/health.hpp"
#include "gpu/plan/plan.hpp"

namespace qv::gpu {

// What a device offers that a plan needs; read from the context by `current_limits`, or made by hand
// where there is no context (the support check itself needs none).
struct GpuLimits {
  int gl_version = 43;  // major × 10 + minor
  int32_t max_texture_size = 16384;
  int32_t max_texture_units = 16;
};
GpuLimits current_limits();

// Chunks are squares of this edge (the last row and column smaller).
inline constexpr int32_t kDefaultChunkEdge = 512;

// Why this device cannot run the plan in chunks of `chunk_edge`; none when it can.
std::optional<std::string> check_gpu_support(const Plan& plan, const GpuLimits& limits,
                                             int32_t chunk_edge = kDefaultChunkEdge);

// Whether a device of `limits` composites `document` in chunks of `chunk_edge`: the planner takes its
// layer stack and the device runs the plan. A document without pixels is never taken. The support
// check needs no context, so this serves places that decide before anything is uploaded.
bool gpu_accepts_document(const doc::Document& document, const GpuLimits& limits,
                          int32_t chunk_edge = kDefaultChunkEdge);

// The chunks of `region` in row order: squares of `edge` anchored at the region's corner.
std::vector<geom::Rect> grid_chunks(const geom::Rect& region, int32_t edge);

// Bytes the layer pages of `region` take on the GPU when every page of the plan is kept.
uint64_t estimate_page_bytes(const Plan& plan, const geom::Rect& region, int32_t chunk_edge = kDefaultChunkEdge);

struct ComposeStats {
  uint32_t chunks = 0;
  uint32_t passes = 0;          // draws over all chunks
  uint32_t pages_uploaded = 0;  // layer and mask pages written to the GPU
  uint32_t pages_reused = 0;    // pages found in the cache with the same tiles
  uint32_t patterns_uploaded = 0;  // pattern tiles written to the GPU (unchanged ones stay from before)
  uint32_t fx_layers_gpu = 0;      // styled layers whose effect maps were made (or kept) on the GPU
  uint32_t fx_layers_cpu = 0;      // styled layers whose effect maps came from the CPU
  uint64_t fx_shape_updates = 0;   // layer shapes computed for GPU maps
  uint64_t fx_plan_runs = 0;       // effect plans whose map passes were recorded
  uint64_t fx_pixels = 0;          // pixels of the distance fields computed and the map passes drawn
};

// One finished chunk: its rectangle in document pixels and its RGBA floats, row by row from the top.
using ChunkSink = std::function<void(const geom::Rect&, std::span<const float>)>;

// The effect maps of one layer of `document` as the GPU makes them for a render (read back, for checks
// and diagnostics): the effect region, the shape and, per enabled effect, its maps row by row (empty
// where nothing writes one); the reason when that layer's maps come from the CPU.
struct EffectMapsReadback {
  geom::Rect region;
  std::vector<float> shape;
  std::vector<std::vector<std::vector<float>>> maps;
  std::map<uint8_t, std::vector<float>> fields;
};
class GpuCompositor;

class GpuCompositor {
 public:
  // Compiles every kernel on the current context; the text of the first failure otherwise.
  static base::expected<std::unique_ptr<GpuCompositor>, std::string> build(int32_t chunk_edge = kDefaultChunkEdge);
  ~GpuCompositor();
  GpuCompositor(const GpuCompositor&) = delete;
  GpuCompositor& operator=(const GpuCompositor&) = delete;

  int32_t chunk_edge() const { return chunk_edge_; }
  // Pages beyond this many bytes are trimmed after a render, oldest use first, never the current ones.
  void set_page_budget(uint64_t bytes) { page_budget_ = bytes; }
  uint64_t page_bytes() const;
  // Effect maps beyond this many bytes are released after a render, oldest use first, never the
  // current render's.
  void set_effect_budget(uint64_t bytes) { effect_budget_ = bytes; }
  // The largest effect region whose maps are made as one texture each (at least 256, at most the
  // device's limit, which is the default); larger ones are made page by page. Releases the kept maps.
  void set_texture_limit(int32_t limit);
  // Whether layers' effect maps are made on the GPU (the default) or taken from the CPU compositor.
  void set_gpu_effect_maps(bool on) { gpu_effect_maps_ = on; }
  bool gpu_effect_maps() const { return gpu_effect_maps_; }
  // Bytes of the effect maps kept on the GPU, and for how many layers.
  uint64_t effect_bytes() const;
  size_t effect_entries() const;

  struct Impl;

 private:
  explicit GpuCompositor(int32_t chunk_edge);
  friend base::expected<ComposeStats, std::string> gpu_compose(GpuCompositor&, GpuHealth&, const doc::Document&,
                                                             const geom::Rect&, const ChunkSink&);
  friend void forget_document(GpuCompositor&, uint64_t);
  friend base::expected<EffectMapsReadback, std::string> read_effect_maps(GpuCompositor&, const doc::Document&,
                                                                          const doc::Layer&);
  int32_t chunk_edge_;
  uint64_t page_budget_ = uint64_t{1} << 30;
  uint64_t effect_budget_ = uint64_t{3} << 29;  // 1.5 GiB
  bool gpu_effect_maps_ = true;
  int32_t texture_limit_ = INT32_MAX;
  std::unique_ptr<Impl> impl_;
};

// Composites `region` of the document and hands each chunk to `sink`. A reason text when the document
// or the device cannot go to the GPU (the caller then composites on the CPU); nothing is handed to the
// sink before the plan and the support check have passed.
base::expected<ComposeStats, std::string> gpu_compose(GpuCompositor& compositor, GpuHealth& health,
                                                      const doc::Document& document, const geom::Rect& region,
                                                      const ChunkSink& sink);

base::expected<EffectMapsReadback, std::string> read_effect_maps(GpuCompositor& compositor, const doc::Document& document,
                                                                 const doc::Layer& layer);

// Drops the cached pages of a closed document.
void forget_document(GpuCompositor& compositor, uint64_t document_id);

}  // namespace qv::gpu
