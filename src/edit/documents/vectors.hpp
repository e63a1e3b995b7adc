// Carrying a document's geometric, non-pixel data through an affine map when the whole canvas changes
// geometry: Image Size (a scale), Canvas Size (a translation), the quarter turns and mirrors of the
// canvas and its arbitrary rotation. Each caller resamples the pixels its own way first, then runs
// transform_layer_vectors on every top-level layer and transform_document_vectors once, on the copy it
// is editing. Nothing here fails: every map is accepted.
#pragma once

#include <functional>

#include "doc/document.hpp"
#include "geom/geom.hpp"

namespace qv::edit {

// Lays a text layer out again after its transform changed, at the document resolution (pixels per
// inch), and rebuilds its kept PSD text descriptor from that layout. The text subsystem supplies it;
// without one the kept descriptor stays as it was.
using TextRelayout = std::function<void(doc::TextContent& text, float resolution)>;

// The document's own positioned records: named paths and the work path, notes (position mapped, popup
// replaced by the box of its mapped corners), count points, the ruler, slices (transform_rect) and
// guides. Guides follow a map without rotation or shear, trade places under a quarter turn, and are
// removed under any other map, since a slanted guide cannot be kept.
void transform_document_vectors(doc::Document& document, const geom::Affine& m);

// One layer and, recursively, its children: vector mask (a linked one only when `full`), the effects
// reference point, the fill cache (dropped unless `full`), artboards, gradient and pattern angles and
// offsets of fills and shape paints, and with `full` the text placement, shape outlines and
// smart-object placement. Image Size, Canvas Size and the canvas turns pass full = true; the arbitrary
// rotation passes false.
void transform_layer_vectors(doc::Layer& layer, const geom::Affine& m, bool full, float resolution,
                             const TextRelayout& relayout = {});

// The nearest whole number when `v` lies within 1e-9 of it, else `v`: placements that a map moved by a
// whole amount land on it exactly.
double snap_whole(double v);

// A pattern or gradient angle (degrees) after the map: the direction (cos θ, -sin θ) through the
// linear part, read back with atan2 into (-180, 180], snapped to a whole degree within 1e-6. A
// direction that the map collapses (both parts below 1e-9) keeps the angle.
float map_fill_angle(const geom::Affine& m, float degrees);

}  // namespace qv::edit
