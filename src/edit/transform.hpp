// Plane transforms of the document model: the frame a transform acts on, lifting the selected pixels
// off a surface and compositing them back, transforming a whole layer of any kind, a single-channel
// surface (mask, alpha channel, Quick Mask, selection), or only its selected part, and choosing which
// separate surface a transform targets. Matrices map source to destination coordinates.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <utility>

#include "algo/warp_surface.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/matrix3.hpp"

namespace qv::edit {

// The area a transform or paste acts on: a group's is the union of its children's (limited by the
// selection through them), falling back to its own mask's bounds; any other layer's is the bounds of its
// pixels (raster, or a rendered text, shape or smart object), else of its mask, intersected with the
// selection's bounds when there is a selection. The zero rectangle means nothing.
geom::Rect layer_bounds_in_selection(const doc::Document& document, const doc::Layer& layer);

// (lifted, remainder), both in the source's mode and sample type with alpha: the lifted part holds the
// source with its alpha multiplied by the selection's coverage, the remainder by 1 - coverage.
std::pair<raster::Surface, raster::Surface> extract_masked_pixels(const raster::Surface& source,
                                                                  const raster::Surface& selection);

// Composites `source` over `destination` in place over the source's content bounds: straight-alpha
// source-over with alpha, (1 - v) d + v for single-channel surfaces. Both share one pixel format.
void blend_surface_over(raster::Surface& destination, const raster::Surface& source);

// A single-channel surface (no alpha) transformed whole: the result keeps its format and default value,
// and the warp's edge coverage blends against that default.
raster::Surface transform_mask_surface(const raster::Surface& surface, const geom::Matrix3& m,
                                       algo::ResampleMethod method);
// Only the selected part of a single-channel surface moves; the vacated part takes the default value.
// Other surfaces are transformed whole.
raster::Surface transform_mask_in_selection(const raster::Surface& surface, const raster::Surface& selection,
                                            const geom::Matrix3& m, algo::ResampleMethod method);

// The pixels of a raster surface moved by the matrix; `bounds` must be its content bounds. A turn or mirror by
// whole pixels of an 8- or 16-bit surface with alpha and a transparent default moves the stored
// pixels themselves, exactly; anything else goes through the projective warp.
raster::Surface warp_layer_pixels(const raster::Surface& surface, const geom::Rect& bounds, const geom::Matrix3& m,
                                  algo::ResampleMethod method);

// Transforms the layer in place. A position-locked layer fails with `layer "{name}" is locked` unless
// it is the Background layer (then it becomes "Layer 0" without its position and transparency locks);
// an all-locked layer fails the same way. `selection` (raster content only) limits the move to the
// selected pixels. Text, shape and smart-object content, and linked vector masks, need the affine form;
// without one text, shapes and smart objects fail with their own messages.
base::expected<void, engine::CommandError> transform_layer(doc::Layer& layer, const raster::Surface* selection,
                                                           const geom::Matrix3& m,
                                                           const std::optional<geom::Affine>& affine,
                                                           algo::ResampleMethod method);

// The separate surface "target" names, for a transform that moves it alone: null for the layer itself
// (and for a linked mask, which moves with its layer), else the unlinked mask, the alpha channel or the
// Quick Mask. Failures: "no active layer", NoSuchLayer, "layer has no mask", "no alpha channel {n}
// (document has {m})", "not in Quick Mask mode".
base::expected<raster::Surface*, engine::CommandError> transform_target_surface(doc::Document& document,
                                                                                std::optional<doc::LayerId> layer,
                                                                                const nlohmann::json& params);

}  // namespace qv::edit
