// A smart object's stored warp: it lives in the object's own space and reaches the document through
// the placement. Here are the two directions of that mapping, the warp the canvas edits in document
// space, the warp an object without one starts from, and storing a warp as one undo step.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "doc/layer.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "geom/warp.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// The placement's inverse; none when its determinant is below 1e-12 in magnitude or not finite.
std::optional<geom::Affine> inverse_placement(const geom::Affine& placement);

// A document point in the object's own space; none for a degenerate placement.
std::optional<geom::Point> document_point_to_smart_object(const geom::Affine& placement, geom::Point point);

// The bounding box [x0, y0, x1, y1] of the four corners of `bounds` mapped through `affine`.
std::array<double, 4> map_warp_bounds(const std::array<double, 4>& bounds, const geom::Affine& affine);

// The warp an object without a stored one is edited from: style none over the content bounds of its
// rendering (all zero without one), the two corners taken through the inverse placement (the identity
// for a degenerate one) and ordered.
geom::Warp default_smart_object_warp(const doc::SmartObject& smart);

// The stored warp in document space, as the canvas edits it: a custom warp whose mesh (the stored
// mesh, or a preset sampled as one patch) has every control point taken through the placement, over
// the bounding box of the placed bounds. None unless the layer is a smart object with a stored warp.
std::optional<geom::Warp> smart_object_warp_in_document(const doc::Layer& layer);

// Availability of every smart-object warp row (Warp, Puppet Warp, Perspective Warp): "no document open",
// or "the active layer is not a smart object" when the active layer is missing or of another kind.
engine::Availability require_active_smart_object(const engine::Engine& engine);

// Stores `warp` (even one that does nothing) as layer `id`'s warp in a copy of the active document,
// renders the object again from its contents (contents that do not resolve keep their rendering) and
// commits the copy as one undo step `label`, answering `value`. A layer that is not a smart object
// is committed unchanged. Errors (no document, no such layer, the rendering's own) commit nothing.
engine::CommandResult set_smart_object_warp(engine::Engine& engine, const std::string& label, doc::LayerId id,
                                            const geom::Warp& warp, nlohmann::json value);

}  // namespace qv::edit
