// Where a layer can show something: its bounds, the bounds of what it can change inside a rectangle,
// whether a tile may skip it, the rectangle its masks reveal, whether an opaque fill hides what lies
// below and whether its stored pixels are what it shows. All pure reads of one layer and its children.
#pragma once

#include <optional>

#include "doc/document.hpp"
#include "doc/layer.hpp"
#include "geom/geom.hpp"
#include "raster/pixel_format.hpp"

namespace qv::compose {

// The rectangle treated as "everywhere" (±2^29).
inline constexpr geom::Rect kUnboundedRect{-536870912, -536870912, 536870911, 536870911};

// The surface that holds the layer's pixels: a raster layer's own, the rendered surface of a text,
// shape or smart-object layer; none for other kinds or a missing rendering.
const raster::Surface* layer_surface(const doc::Layer& layer);
// The pixels of a raster layer whose stored samples are what it shows, nothing on the way changing them:
// visible, full opacity and fill, Normal or Pass Through, no layer mask, enabled vector mask, effects,
// channel restriction or Blend If, its surface in the document's layer format (with or without alpha). None
// otherwise.
const raster::Surface* plain_layer_surface(const doc::Layer& layer, const doc::Document& document);

geom::Rect layer_bounds(const doc::Layer& layer, const geom::Rect& canvas);
bool content_is_bounded(const doc::Layer& layer);
// Where the layer, effects included, can change pixels inside `rect`; none when anywhere.
std::optional<geom::Rect> layer_content_bounds(const doc::Layer& layer, const geom::Rect& rect);
bool layer_can_be_skipped(const doc::Layer& layer, const geom::Rect& rect);
geom::Rect layer_visible_bounds(const doc::Layer& layer, const geom::Rect& rect);
bool fill_layer_hides_below(const doc::Layer& layer, raster::ColorMode mode);

// Whether the layer's effects draw: switch on and at least one enabled item.
bool effects_active(const doc::Layer& layer);

// {floor x0, floor y0, floor x1, floor y1} of a box, saturated to 32 bits with NaN as 0.
geom::Rect floor_box(double x0, double y0, double x1, double y1);

}  // namespace qv::compose
