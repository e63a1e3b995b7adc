// Where the clone and healing brushes sample: a source point, the anchor it corresponds to and a
// scale-rotation-flip transform, from the parameters or from the engine's active clone-source slot.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/pixel_region.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The destination pixel p samples at source + M (p - anchor).
struct CloneMapping {
  std::array<double, 4> m{1, 0, 0, 1};  // a, b; c, d
  geom::Point source;
  geom::Point anchor;

  bool pure_offset() const;
  geom::Point apply(geom::Point p) const;
  // round(source - anchor) half away from zero, saturated, NaN as 0.
  std::pair<int32_t, int32_t> integer_offset() const;
};

struct ResolvedCloneSource {
  CloneMapping mapping;
  std::optional<geom::Point> anchor_to_store;  // for the active slot, once the stroke succeeds
};

// From "aligned", "scale", "rotation", "flipH", "flipV", "anchor", "offset" and "source", else the active
// slot; InvalidParams "missing `source` ([x,y]) or `offset` ([dx,dy]); or set one with cloneSource.set".
base::expected<ResolvedCloneSource, engine::CommandError> clone_mapping_for_stroke(
    const engine::Engine& engine, const nlohmann::json& params, double first_x, double first_y,
    std::string_view id);
void store_clone_anchor(engine::Engine& engine, const ResolvedCloneSource& resolved);

// The bilinear resampling of `sampled` over `rect` through the mapping; neighbours outside the buffer
// count as zero, colour interpolated premultiplied when the layout has alpha.
raster::PixelRegion resample_clone_patch(const raster::PixelRegion& sampled, const geom::Rect& rect,
                                         const CloneMapping& mapping, bool has_alpha,
                                         uint32_t color_channels);

}  // namespace qv::commands
