// Surface geometry: the tiles a rectangle touches, walked in bands one tile row high or listed by key,
// whole-surface moves by whole pixels (shifts, canvas rotations and flips), and resampling through a
// plane projective map or through a triangle mesh that carries a forward map.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "geom/geom.hpp"
#include "geom/project_quad.hpp"
#include "raster/surface.hpp"
#include "raster/vector_level.hpp"

namespace qv::raster {

// Calls fn(band) for each band of `rect` that stays inside one tile row, top to bottom, so work on a
// large rectangle needs buffers of one strip only.
template <typename Fn>
void for_each_tile_row_band(const geom::Rect& rect, Fn&& fn) {
  if (rect.empty()) return;
  for (int64_t y = rect.y0; y < rect.y1;) {
    const int64_t next = std::min<int64_t>(rect.y1, ((y >> kTileShift) + 1) << kTileShift);
    fn(geom::Rect{rect.x0, static_cast<int32_t>(y), rect.x1, static_cast<int32_t>(next)});
    y = next;
  }
}

// The bytes of new tiles for every stored tile `rect` touches in a surface of `format`: what an edit
// that writes each of them afresh adds. None past 64 bits.
std::optional<uint64_t> touched_tile_bytes(const PixelFormat& format, const geom::Rect& rect);

// The keys of the tiles `rect` touches, in the order a tile map holds them (column by column, each
// column top to bottom), so they go into a map with hints at its end. Empty for an empty rectangle.
std::vector<TileKey> tile_keys_of(const geom::Rect& rect);

// The tiles a per-tile edit of `rect` reads, grouped by what they hold: keys whose stored tiles are the
// same shared tiles (or none) in each of `surfaces` and whose part of `rect` is the same part of the
// tile form one group, so an edit whose result depends only on those is made once per group and its
// tile shared by every key of the group. A whole-canvas edit of a canvas that shares a few tiles then
// costs a few tiles, not one per key. Groups come in the order of their first key.
struct TilePartGroup {
  std::vector<SharedTile> sources;  // the stored tile of each surface; empty where none is stored
  geom::Rect part;                  // the part of `rect` inside the tile, in the tile's own pixels
  std::vector<TileKey> keys;
};
std::vector<TilePartGroup> group_tile_parts(std::span<const Surface* const> surfaces, const geom::Rect& rect);
inline std::vector<TilePartGroup> group_tile_parts(const Surface& surface, const geom::Rect& rect) {
  const Surface* one = &surface;
  return group_tile_parts(std::span<const Surface* const>(&one, 1), rect);
}

// The tile of one group to edit: a surface of `surface`'s format and default pixel holding the group's
// source from surface `index` of the grouping under key (0, 0), so its part reads and writes with the
// region calls; what the edit leaves under (0, 0) is the group's result.
Surface group_tile_surface(const Surface& surface, const TilePartGroup& group, size_t index = 0);

// The new memory of an edit that makes one tile of `format` per group and stores it under every key:
// the tiles, and a map node for each key the edited surface did not hold before (all of them, counted
// high). Checked in 64 bits, saturating.
uint64_t group_result_bytes(std::span<const TilePartGroup> groups, PixelFormat format);
// The same for an edit that makes `tiles` tiles of `format` and stores them under `keys` keys.
uint64_t tiles_and_keys_bytes(uint64_t tiles, uint64_t keys, PixelFormat format);

// Puts `result` (the tile a group's edit left, empty for the default pixel everywhere) under every key
// of the group: one shared tile, no copies.
void store_group_result(Surface& surface, const TilePartGroup& group, const SharedTile& result);

// One rotation or flip of the canvas. Width and height are those of the canvas before the operation.
struct Orientation {
  enum Kind : uint8_t {
    FlipHorizontal = 0,
    FlipVertical = 1,
    Rotate180 = 2,
    Rotate90Clockwise = 3,
    Rotate90CounterClockwise = 4,
  };
  int32_t width = 0;
  int32_t height = 0;
  uint8_t kind = FlipHorizontal;
};

// A new surface with the same format and default pixel whose pixels are those inside the source's content
// bounds, each moved by whole pixels from (x, y) to: flip horizontal (W-1-x, y); flip vertical
// (x, H-1-y); 180 degrees (W-1-x, H-1-y); 90 clockwise (H-1-y, x); 90 counter-clockwise (y, W-1-x).
// Everything else stays at the default pixel; pixels that would leave the 32-bit plane are dropped.
// An unknown kind gives an unchanged copy. Tiles of the result are built on the task pool.
Surface transform_surface(const Surface& surface, const Orientation& orientation);

// An upper bound of the new memory transform_surface takes for the same turn (the tiles it copies and
// its bookkeeping per destination tile), found without allocating per tile.
uint64_t transform_surface_bytes(const Surface& surface, const Orientation& orientation);

// A new surface of the same format and default pixel whose content is moved by (dx, dy) pixels;
// content that would leave the 32-bit plane is dropped. A move by whole tiles re-keys the shared
// tiles; any other move builds each destination tile with one copy of the rows of its sources,
// except where all its sources are one uniform tile, which it then shares.
Surface offset_surface(const Surface& surface, int32_t dx, int32_t dy);

// The new memory offset_surface takes for the same move: the destination tiles it builds.
uint64_t offset_surface_bytes(const Surface& surface, int32_t dx, int32_t dy);

// How resampling reads between pixel centres.
enum class Interpolation : uint8_t { Nearest = 0, Bilinear = 1, Bicubic = 2 };

// A new surface of the same format and default pixel holding the pixels of `source` inside `rect`
// moved through `matrix` (source to destination, row-major over (x, y, 1)): each destination pixel
// centre is mapped back through the inverse and sampled with the interpolation (bicubic is Catmull-Rom).
// Formats with alpha interpolate premultiplied and read transparent outside `rect`; formats without
// read the default pixel there. Only the bounding box of the mapped corners of `rect`, widened by one
// pixel, is written; a destination pixel whose preimage lies beyond the vanishing line stays at the
// default. A singular matrix, or a corner of `rect` mapped onto or beyond the vanishing line or off the
// 32-bit plane, gives an empty surface. Tiles run on the task pool; tiles equal to the default are dropped.
// `level` caps the vector units the row kernels use, and without `row_kernels` every pixel goes through
// the general loop (tests compare each against the general loop).
Surface warp_surface_projective(const Surface& source, const geom::Rect& rect, const geom::Matrix3& matrix,
                                Interpolation interpolation, VectorLevel level = VectorLevel::Avx512,
                                bool row_kernels = true);

// The destination area warp_surface_projective writes for `rect`: none when a mapped corner is not
// finite, lies on or beyond the vanishing line, or falls outside the 32-bit pixel plane.
std::optional<geom::Rect> projective_bounds(const geom::Rect& rect, const geom::Matrix3& matrix);

// A triangle mesh that carries a warp: each vertex holds where it lands (dx, dy) and where it reads the
// source (sx, sy); a triangle names three vertices, in either winding.
struct MeshVertex {
  double dx = 0, dy = 0, sx = 0, sy = 0;
};
struct MeshTriangle {
  std::array<uint64_t, 3> v{};
};
struct WarpMesh {
  std::vector<MeshVertex> vertices;
  std::vector<MeshTriangle> triangles;
};

// Where a source point goes: the forward map of a warp, called once per mesh vertex on this thread.
using PointMapping = std::function<geom::Point(double x, double y)>;

// The forward map sampled on a grid over `rect` with cells about 4 pixels wide (at most 512 cells each
// way), two triangles per cell, row by row.
WarpMesh mapped_grid(const geom::Rect& rect, const PointMapping& mapping);

// The destination area render_mapped_warp writes for the mesh (confined to +-2^20 pixels): none when a
// vertex lands on a non-finite point; empty without triangles.
std::optional<geom::Rect> mapped_warp_bounds(const WarpMesh& mesh);

// The pixels of `source` inside `rect` carried by the mesh: every triangle is filled in destination
// space and its pixels read the source at the barycentric mix of its vertices' source points, so the
// map is applied piecewise affinely and never inverted; where the mesh folds over itself the later
// triangle wins. The result has the source's mode and sample type with alpha and a transparent
// default; sampling is premultiplied and reads transparent outside `rect`. Tiles run on the pool, all
// at once. Every triangle index must be below the number of vertices. `level` caps the vector units
// the fill and the bilinear four-sample rows use; every level gives the same bytes (tests hold them to
// the scalar loop).
Surface render_mapped_warp(const Surface& source, const geom::Rect& rect, const WarpMesh& mesh,
                           Interpolation interpolation, VectorLevel level = VectorLevel::Avx512);

// render_mapped_warp of mapped_grid(rect, mapping).
Surface resample_mapped(const Surface& source, const geom::Rect& rect, const PointMapping& mapping,
                        Interpolation interpolation);

// A single-channel surface (masks, alpha channels, the Quick Mask, the selection) moved through
// `matrix`: its content is warped with a coverage carried beside it, so the edges blend against the
// surface's default value instead of ending hard; everything else keeps the default.
Surface transform_surface(const Surface& surface, const geom::Matrix3& matrix, Interpolation interpolation);

// The same blend for a forward map: the content goes through resample_mapped.
Surface warp_surface_mapped(const Surface& surface, const PointMapping& mapping, Interpolation interpolation);

}  // namespace qv::raster
