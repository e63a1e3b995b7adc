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

}  // namespace qv::vector
