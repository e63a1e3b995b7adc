// Adding a filter to a smart object's stack, and running one recorded filter on a surface: what the
// filter commands do instead of changing pixels when their target layer is a smart object.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

// The smart object of layer `id` in `document`: "no such layer {id}" or "the layer is not a smart object".
base::expected<doc::SmartObject*, engine::CommandError> smart_object_in(doc::Document& document, doc::LayerId id);

// rerender_smart_object with a false answer (contents unavailable) turned into its error.
base::expected<void, engine::CommandError> rerender_smart_object_or_fail(doc::Document& document, doc::LayerId id);

// `source` with the filter `command` (its parameters `params`) applied inside `rect` and through `mask`
// (coverage; none: everywhere) on the canvas `canvas`; pixels outside both keep their samples. Nothing
// when no installed runner runs that id.
std::optional<raster::Surface> run_filter_on_surface(std::string_view command, const nlohmann::json& params,
                                                     const raster::Surface& source, const geom::Rect& rect,
                                                     const raster::Surface* mask, const geom::Rect& canvas);

// Puts `entry` on top of the stack of smart object `id` in `document` (the caller's private copy) and
// re-renders it; the first mask given becomes the object's filter mask. When the contents don't
// resolve, the filter is baked into the pixels the layer shows (within the mask's bounds) and the entry
// kept as a record. Errors leave the copy for the caller to drop; nothing is committed here.
base::expected<void, engine::CommandError> apply_filter_as_smart_filter(doc::Document& document, doc::LayerId id,
                                                                        doc::SmartFilter entry,
                                                                        const raster::Surface* mask);

}  // namespace qv::edit
