// The content planner: a document's layer tree as an ordered list of GPU passes over a small pool of
// chunk-sized scratch slots. Planning reads the document only; it records no GPU work. What the GPU
// path cannot reproduce exactly it refuses as a whole with a reason text, and the caller composites
// on the CPU: there is never a partial plan.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "gpu/lib/shader.hpp"
#include "raster/surface.hpp"

namespace qv::gpu {

// Pages of one layer are told apart by this key in the page cache.
inline constexpr uint8_t kPagePixels = 0;
inline constexpr uint8_t kPageMask = 1;

// Pixels a pass reads as `layer_tex`: a surface of the document (borrowed; the plan must not outlive
// the snapshot it was made from).
struct ContentSource {
  const raster::Surface* surface = nullptr;
  uint64_t layer_id = 0;
  uint8_t page_key = kPagePixels;
  // Instead of a surface: a gradient or pattern fill layer whose paint the CPU compositor renders per
  // chunk (the same routine the CPU composite uses), uploaded uncached.
  const doc::Layer* painted_fill = nullptr;
  // Or: one part of a stroked shape (page key 0 its fill, 2 its stroke), rendered per chunk by the CPU
  // compositor's shape renderer.
  const doc::Layer* shape_part = nullptr;
};

inline constexpr uint8_t kPageStroke = 2;

// The mask a pass reads as `mask_tex`. A plain pixel mask is uploaded from its own surface and the
// kernel applies density and default; any other mask (vector masks, feathers) is the CPU compositor's
// coverage of the layer, read per chunk, with density 1.
struct MaskSource {
  enum class Kind : uint8_t { Pixels, Coverage };
  Kind kind = Kind::Pixels;
  const doc::Layer* layer = nullptr;
  uint64_t layer_id = 0;
  float density = 1.0f;
  float default_value = 1.0f;
  bool has_pixels = false;  // the surface holds at least one tile (Pixels)
};

// Rows of the lookup-table texture (`lut_tex`): 4096 values each.
inline constexpr size_t kLutRow = 4096;

// An effect map a pass reads as `map_tex`: the layer's shape or one map of one of its effects (a
// stroke's are its outer band, 0, and its inner band, 1), from the GPU's maps of the layer or the CPU
// compositor's, cropped to each chunk.
struct FxMapSource {
  enum class Plane : uint8_t { Effect, Shape };
  const doc::Layer* layer = nullptr;
  Plane plane = Plane::Effect;
  uint32_t effect = 0;  // Effect: the index among the layer's enabled effects
  uint32_t index = 0;   // Effect: which of its maps
  float outside = 0.0f;  // what the map reads as beyond its region
};

// The colour an effect pass paints with in place of its solid colour: the gradient or pattern of
// `effect` (a glow's or a stroke's paint, a gradient or a pattern overlay) laid out as the CPU
// compositor lays it for `layer`, rendered per chunk.
struct FxPaintSource {
  const doc::Layer* layer = nullptr;
  const doc::Effect* effect = nullptr;
};

struct Pass {
  PassKind kind = PassKind::Clear;
  // Lookup-table rows the pass reads (Adjust passes); shared by the plan's copies.
  std::shared_ptr<const std::vector<float>> lut;
  std::optional<ContentSource> content;
  std::optional<MaskSource> mask;
  std::optional<FxMapSource> fx_map;
  std::optional<FxPaintSource> paint;
  std::optional<uint32_t> a, b, c;  // slot inputs
  Vec4 color{};
  Vec4 p0{}, p1{}, p2{}, p3{}, p4{};
  float opacity = 1.0f;
  int32_t op_kind = 0;
  uint32_t flags = 0;  // planner flags; the renderer adds the placement flags
  uint8_t mode = 1;    // BlendMode index
  uint32_t target = 0;
};

struct Plan {
  std::vector<Pass> passes;
  uint32_t slot_count = 0;
  uint32_t output_slot = 0;
};

// The Adjust kernel's record of one adjustment: the kernel's sub-kind, its parameters and the lookup
// rows it reads (a multiple of kLutRow values, empty when it reads none). `exposure_gamma` is the
// transfer gamma of Exposure (2.2 when absent); `integer` and `integer_max` describe the document's
// samples as the CPU's Levels quantises to them (255 or 32768; 0 for float documents). Never fails: an
// adjustment that changes nothing packs as kind 0.
struct AdjustmentOp {
  int32_t kind = 0;
  Vec4 p0{}, p1{}, p2{}, p3{};
  std::vector<float> lut;
};
AdjustmentOp adjustment_op(const doc::Adjustment& adjustment, std::optional<float> exposure_gamma, bool integer,
                           float integer_max);

// `values` in rows of kLutRow, the last row padded with zeros; no rows for no values.
std::vector<float> lut_rows_from_values(std::span<const float> values);

// Largest colour-lookup cube the GPU path takes (3 n³ values stay within 12288 lookup rows, and every
// index the kernel forms within 32 bits); a larger one is composited on the CPU.
inline constexpr uint32_t kMaxGpuCubeSize = 256;

// The whole document, or the reason it goes to the CPU.
base::expected<Plan, std::string> plan_document(const doc::Document& document);

// The op record of a pass before the renderer places it (mode, flags, opacity, colour, parameters,
// mask density and default).
Op pass_op(const Pass& pass);

}  // namespace qv::gpu
