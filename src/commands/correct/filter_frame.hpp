// The frame the correction filters share: one layer of the active document filtered on a copy and
// blended through the selection, or the filter added to a smart object's stack, committed as one undo
// step; and the re-render of such a filter from its stored parameters when its stack renders again.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "doc/layer.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// A filter's work on one layer: its surface and the canvas {0, 0, width, height} to a new surface.
// Never fails; the settings travel in the callable.
using LayerOperation = std::function<raster::Surface(const raster::Surface& layer, const geom::Rect& canvas)>;

// Filters the layer "layer" names (a non-negative integer) or the active layer and commits the copy
// under `label`. A smart object takes the filter into its stack with `params` less "layer" (no lock
// test, no operation run); a raster layer with the pixels or all lock is refused; with
// `convert_background` a position-locked "Background" becomes "Layer 0" without its position and
// transparency locks; other kinds fail "{label} needs a pixel layer". Every error leaves the slot as it
// was. Filtering every pixel of a large layer takes seconds: a background job on the snapshot when the
// caller allows one, so `operation` owns what it uses. Answers `reply` with the layer's id as "layer"
// and the milliseconds the step took as "ms".
engine::CommandResult apply_filter_to_layer(engine::Engine& engine, std::string_view command_id,
                                            const std::string& label, const nlohmann::json& params,
                                            bool convert_background, LayerOperation operation,
                                            nlohmann::json reply);

// What a filter works out from the canvas before it touches the layer (a solve over the whole canvas,
// seconds on a large one): the layer operation and the members of its reply.
struct PreparedFilter {
  LayerOperation operation;
  nlohmann::json reply;
};
using PrepareFilter = std::function<PreparedFilter(const geom::Rect& canvas)>;

// The same step for such a filter: `prepare` runs first on the job's thread (on the caller's when no job
// is allowed), so it owns what it uses, and its reply is answered as above.
engine::CommandResult apply_filter_to_layer(engine::Engine& engine, std::string_view command_id,
                                            const std::string& label, const nlohmann::json& params,
                                            bool convert_background, PrepareFilter prepare);

// `filtered` with, over the union of both surfaces' content, each pixel mixed back towards `unfiltered`
// (brought to the filtered format first) by the selection's coverage there; colour is mixed
// premultiplied when the format has alpha.
raster::Surface blend_through_selection(const raster::Surface& unfiltered, const raster::Surface& filtered,
                                        const raster::Surface& selection);

// One correction filter of a smart object's stack run again from its stored parameters over `rect`;
// nothing for another id or parameters that do not read.
std::optional<raster::Surface> rerender_correction_filter(std::string_view command_id, const nlohmann::json& params,
                                                          const raster::Surface& surface, const geom::Rect& rect);

}  // namespace qv::commands
