// "edit.clear": the selected pixels of a layer erased, or painted with the background colour on a
// background layer. Work runs in bands of tile rows; without a selection whole tiles are dropped.

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <climits>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/selected_pixels.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

using nlohmann::json;

CommandResult run_edit_clear(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const std::array<float, 4> background = engine.background_color;
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    geom::Rect area = doc::canvas_rect(d);
    std::optional<raster::Surface> mask;
    if (d.selection) {
      area = raster::surface_content_bounds(*d.selection);
      mask = *d.selection;
    }
    if (auto r = clear_layer_pixels(d, *id, area, mask ? &*mask : nullptr, background); !r)
      return base::unexpected(r.error());
    return edit_result("Clear");
  });
}

}  // namespace qv::commands
