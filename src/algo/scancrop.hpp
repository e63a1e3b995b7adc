// Finding the photographs that lie on one flatbed scan: a coarse grid of cell means (at most 800 cells
// on the long side, so any scan costs about the same after one pass over its pixels), each cell's
// colour distance from the border's median colour, an Otsu threshold with a floor, a closing and an
// opening of the mask, 8-connected regions, and the rectangle of least area around each large region's
// convex hull. Pure functions; single-threaded and reentrant.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::algo {

// One directional pass of binary morphology over a width x height mask of 0/1 bytes: along rows when
// `horizontal`, else along columns, over the offsets -radius..+radius. Dilation ORs the window (cells
// outside ignored); erosion keeps a cell only when the whole window lies inside and is set, so cells
// within `radius` of the border are cleared. A negative radius is an empty window (dilation all 0,
// erosion all 1).
std::vector<uint8_t> morphology_pass(std::span<const uint8_t> mask, uint32_t width, uint32_t height, int32_t radius,
                                     bool dilate, bool horizontal);
// The square window of side 2 radius + 1: a horizontal pass, then a vertical one on its result.
std::vector<uint8_t> morph_square(std::span<const uint8_t> mask, uint32_t width, uint32_t height, int32_t radius,
                                  bool dilate);

// A photo found on a scan: a rotated rectangle in pixels of the scan (y down) and its share of the grid.
struct ScannedPhoto {
  double cx = 0, cy = 0;
  double width = 1, height = 1;  // along `angle`, and across it
  double angle = 0;              // degrees, -45..45
  double coverage = 0;           // 0..1
};

// The photos of a width x height scan of straight RGBA f32 pixels (only R, G, B read; the caller
// flattens transparency onto white first), in reading order: bands of a third of the smallest photo
// side top to bottom, left to right within a band. Empty below 8 pixels a side, for a uniform scan,
// or when every region covers 1 % of the grid or less. Reads no more than width x height pixels.
std::vector<ScannedPhoto> detect_scanned_photos(uint32_t width, uint32_t height, std::span<const float> rgba);

}  // namespace qv::algo
