// Resampling a surface through a 3 x 3 projective matrix: every destination pixel centre is carried
// back into the source by the inverse and sampled there in premultiplied alpha, tile piece by tile piece
// on the task pool. The free transform, its fixed turns and mirrors, and the mask transforms run on it.
#pragma once

#include <cstdint>

#include "geom/geom.hpp"
#include "geom/matrix3.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

enum class ResampleMethod : uint8_t { Nearest = 0, Bilinear = 1, Bicubic = 2 };

// "nearest" and "nearestNeighbor" give Nearest, "bilinear" Bilinear, any other text Bicubic.
ResampleMethod parse_resample_method(std::string_view name);

// The pixels of `source` inside `source_rect` moved by `forward` (source to destination coordinates) into
// a new surface of the source's mode and sample type with alpha and a transparent default. The
// destination covers the bounding box of the mapped corners (limited to +-2^20) plus one pixel on each
// side; nothing outside `source_rect` is sampled (it counts as transparent), and pieces over source
// areas without stored tiles stay transparent. Nearest takes the pixel containing the source position,
// Bilinear four taps, Bicubic sixteen (Catmull-Rom); colours are divided by the alpha and clamped to
// 0..1. An empty rectangle, a singular matrix (|det| < 1e-12) or a corner sent to infinity gives an
// empty surface. The result does not depend on the number of threads.
raster::Surface warp_surface_projective(const raster::Surface& source, const geom::Rect& source_rect,
                                        const geom::Matrix3& forward, ResampleMethod method);

// The pieces of `rect` cut by the 256 x 256 tile grid, row by row from the top, left to right.
std::vector<geom::Rect> tile_pieces(const geom::Rect& rect);

}  // namespace qv::algo
