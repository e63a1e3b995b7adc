// The content of a shape layer: a path filled and/or stroked, the live-shape parameters it was built
// from, its cached rendering and the vector data kept from an imported PSD file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "raster/surface.hpp"
#include "vector/fill.hpp"
#include "vector/path.hpp"

namespace qv::vector {

struct ShapeContent {
  Path path;                          // what is filled and stroked; rendering never reads `live`
  std::optional<ShapeStroke> stroke;  // absent: no stroke
  std::optional<Fill> fill;           // absent: no fill
  std::optional<LiveShape> live;      // present while the shape is still parametric
  std::optional<raster::Surface> cache;  // the shape rendered in the document's format; tiles shared
  std::shared_ptr<const std::vector<uint8_t>> psd_raw;  // opaque, shared between copies; null: none
};

// Maps the shape's path through `m` and carries the live-shape parameters along while they can still
// describe the mapped outline: a positive axis-aligned scale plus translation keeps every kind (corner
// radii scale by the smaller factor, a line's weight stays); a mirror or quarter turn keeps ellipses,
// lines (weight scaled) and rectangles whose four radii are equal; any other map (a free rotation, a
// shear) drops them and the shape stays a plain path. The kept PSD vector data no longer matches the
// outline and is dropped. The cached rendering is left to the caller.
void transform_shape_content(ShapeContent& shape, const geom::Affine& m);

}  // namespace qv::vector
