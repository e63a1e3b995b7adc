// Moving content through a plane projective map: a layer of any kind with its linked masks, a single
// surface (an unlinked mask, an alpha channel, the Quick Mask, the selection), optionally only the
// selected part, and the Free Transform edit that applies one such map to a document as one step.
//
// Matrices are 3 x 3, row-major over (x, y, 1), source to destination. Text, shape and smart-object
// content and vector masks take only the affine form; pixels take any invertible map.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "geom/project_quad.hpp"
#include "geom/warp.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::engine {
struct Engine;
struct DocumentSlot;
}  // namespace qv::engine

namespace qv::edit {

// "nearest" and "nearestNeighbor" give Nearest, "bilinear" Bilinear, anything else Bicubic.
raster::Interpolation parse_interpolation(std::string_view name);

// The affine form of a matrix without perspective terms (both below 1e-12 in magnitude), its first
// two rows divided by the corner entry; none otherwise.
std::optional<geom::Affine> affine_form(const geom::Matrix3& m);

// The area a transform of the layer acts on: the bounds of its pixels (a raster surface or the cached
// rendering of text, shapes and smart objects; its mask's when it has none), met with the selection's
// bounds; a group the union of its children (its mask's bounds when that is empty). Zero rectangle for
// nothing.
geom::Rect layer_bounds_in_selection(const doc::Document& document, const doc::Layer& layer);

// The slot's layer-mask view as {"layer": id, "mode": "gray" | "overlay"} while it applies (a mode is
// set, the viewed layer is the active one, exists and has a mask); null otherwise.
nlohmann::json layer_mask_view_json(const engine::DocumentSlot& slot);

// The selected part of a surface lifted off it: `lifted` holds the pixels with alpha scaled by the
// selection's coverage, `remainder` the rest (alpha scaled by 1 - coverage), both in the source's mode
// and sample type with alpha.
struct LiftedPixels {
  raster::Surface lifted;
  raster::Surface remainder;
};
LiftedPixels extract_masked_pixels(const raster::Surface& surface, const raster::Surface& selection);

// Composites `source` over `destination` (one pixel format) over the source's content bounds: straight
// alpha "over" with alpha last, or (1 - v) d + v for a single channel.
void blend_surface_over(raster::Surface& destination, const raster::Surface& source);

// The selected part of a single-channel surface moved through the map, the vacated area taking the
// surface's default value; the whole surface when the selection selects nothing.
raster::Surface transform_selected_pixels(const raster::Surface& surface, const raster::Surface& selection,
                                          const geom::Matrix3& matrix, raster::Interpolation interpolation);

// Transforms the layer in place (on a working copy). A position or all lock fails with
// `layer "{name}" is locked` (the edit turns the Background layer into an ordinary one first).
// `selection` lifts only the selected pixels of raster content (groups, text, shapes and smart objects
// move whole). Text, shapes and smart objects need the affine form, else their "Distort and
// Perspective" messages; their cached renderings are resampled. A linked layer mask moves along (only
// its selected part with a selection); a linked vector mask follows an affine map. A target whose
// transformed pixels would not fit in memory fails before any pixel moves.
base::expected<void, engine::CommandError> transform_layer(doc::Layer& layer, const raster::Surface* selection,
                                                           const geom::Matrix3& matrix,
                                                           const std::optional<geom::Affine>& affine,
                                                           raster::Interpolation interpolation);

// What the Free Transform edit applies.
struct TransformSpec {
  bool standalone_target = false;  // an unlinked mask, an alpha channel or the Quick Mask moves alone
  std::optional<doc::LayerId> layer;
  nlohmann::json params;  // read again for its "target"
  geom::Matrix3 matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  raster::Interpolation interpolation = raster::Interpolation::Bicubic;
  std::optional<geom::Affine> affine;
};

// The Free Transform edit on `document` in place: the target or the layer (then drawn again from its
// source) and the selection outline moved. What the command commits and what the canvas previews
// while a transform is being placed, so the two cannot differ.
base::expected<void, engine::CommandError> free_transform_document(doc::Document& document,
                                                                   const TransformSpec& spec);

// The Free Transform edit as one undo step "Free Transform": the target moved, and the selection
// moved with it (always bilinearly; it is dropped when nothing of it is left on the canvas); text,
// shape and smart-object layers are then rendered again from their source (refresh_live_layers). `value` is
// the command's result. Every failure leaves the document and history as they were.
engine::CommandResult apply_free_transform(engine::Engine& engine, const TransformSpec& spec,
                                           nlohmann::json value);

// A warp's mesh with every control point mapped through the affine; the knot lists are kept.
geom::BezierMesh transform_bezier_mesh(const geom::BezierMesh& mesh, const geom::Affine& affine);

}  // namespace qv::edit
