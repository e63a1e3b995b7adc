// Small pieces the command groups of the core table share: the edit result of a commit, the canvas
// rectangle, and the walk over a rectangle in bands one tile row high.
#pragma once

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/commit.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {

inline EditResult edit_result(std::string label, std::optional<doc::LayerId> active = std::nullopt,
                              nlohmann::json value = nullptr) {
  EditResult r;
  r.label = std::move(label);
  r.active_layer = active;
  r.value = std::move(value);
  return r;
}

// (0, 0)-(width, height), the sides saturated to the 32-bit range.
inline geom::Rect canvas_rect(const doc::Document& d) {
  return {0, 0, static_cast<int32_t>(std::min<uint32_t>(d.width, INT32_MAX)),
          static_cast<int32_t>(std::min<uint32_t>(d.height, INT32_MAX))};
}

// Calls fn(band) for each band of `rect` that stays inside one tile row, top to bottom, so work on a
// large rectangle needs buffers of one strip only.
template <typename Fn>
void for_each_tile_row_band(const geom::Rect& rect, Fn&& fn) {
  if (rect.empty()) return;
  for (int64_t y = rect.y0; y < rect.y1;) {
    const int64_t next = std::min<int64_t>(rect.y1, ((y >> raster::kTileShift) + 1) << raster::kTileShift);
    fn(geom::Rect{rect.x0, static_cast<int32_t>(y), rect.x1, static_cast<int32_t>(next)});
    y = next;
  }
}

}  // namespace qv::engine
