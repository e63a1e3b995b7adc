// Resampling whole surfaces to a new pixel size, and cutting a surface down to a rectangle. Both keep
// the surface's format and default pixel and work output tile by output tile on the pool, reading what a
// tile covers in bands, so memory stays near one band of a tile's source footprint per thread.
#pragma once

#include <cstdint>
#include <optional>

#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::algo {

// The interpolation of resize_surface. Downscaling widens every kernel by 1 / scale, so each output
// pixel averages the whole area it covers (nearest neighbour becomes a box average there).
enum class ResampleMethod : uint8_t {
  Nearest = 0,          // box of radius 0.5
  Bilinear = 1,         // triangle of radius 1
  Bicubic = 2,          // cubic with a = -0.5, radius 2
  Lanczos = 3,          // three-lobe Lanczos window, radius 3
  PreserveDetails = 4,  // Lanczos, then an unsharp mask when enlarging
};

// A new surface whose content is the source's sampled area {x0, y0, x1, y1} scaled to
// {floor(x0·sx), floor(y0·sy), ceil(x1·sx), ceil(y1·sy)}, resampled separably with per-axis weight
// tables (normalised when their sum exceeds 1e-12 in magnitude). The sampled area is the union of
// the content bounds and `domain` (the canvas, for a document's surfaces); reads past it repeat its
// edge pixels, so a layer that fills the canvas stays opaque to its new edge, while content inside
// the canvas blends with the default pixel around it. Formats with alpha are resampled
// premultiplied, so the colour of transparent pixels never bleeds in; alpha is kept within 0..1.
// With PreserveDetails and a scale above 1 an unsharp mask (amount 30, radius 0.6 × the larger scale,
// threshold 0) follows. Output tiles whose whole footprint is one uniform source tile share one
// solid tile. Scales that are not finite and positive give an unchanged copy. The result never
// depends on the thread count.
raster::Surface resize_surface(const raster::Surface& surface, double sx, double sy, ResampleMethod method,
                               const geom::Rect& domain = {});

// While one lives, resize_surface runs its plain scalar loops only, in the whole process: the
// vector passes must give exactly the same samples, and tests hold them to it.
class ScalarResampleScope {
 public:
  ScalarResampleScope();
  ~ScalarResampleScope();
  ScalarResampleScope(const ScalarResampleScope&) = delete;
  ScalarResampleScope& operator=(const ScalarResampleScope&) = delete;
};

// An upper bound of the new memory resize_surface takes for the same arguments (tiles it cannot
// share, its weight tables, and with PreserveDetails enlarging every tile the sharpening may
// rewrite), for the memory check a command makes before it starts.
uint64_t resize_surface_bytes(const raster::Surface& surface, double sx, double sy,
                              const geom::Rect& domain = {}, ResampleMethod method = ResampleMethod::Lanczos);
// What the workers of the pool hold besides the result while they resize surfaces of `format` whose sampled
// areas are at most `width` x `height` by (sx, sy): each, for the part of an output tile it resamples, a band
// of the stored footprint it reads (up to 4 MiB), one row of it decoded, the footprint's rows filtered across
// and the part, in floats. A part reads at most 1024 x 192 source pixels unless one output pixel's kernel
// alone reads more, and never past the source, so a thumbnail of a large layer holds a band and a column
// of floats, not the layer. Its scratch is kept between the parts and surfaces. No more workers hold one
// than there are output tiles of the `surfaces` resized at once (a document's surfaces go side by side).
uint64_t resize_working_bytes(raster::PixelFormat format, double sx, double sy, uint64_t width, uint64_t height,
                              uint64_t surfaces = 1);
// What resize_surface holds for the vector rows of four samples while it resizes one surface: the across
// weights widened to pairs and halving steps of 8 floats per output column; 0 for other formats.
uint64_t resize_vector_table_bytes(const raster::Surface& surface, double sx, double sy,
                                   const geom::Rect& domain = {});

// A new surface of the same format and default pixel holding only the content inside `rect`, at the
// same coordinates: tiles wholly inside are shared, tiles across the edge are copied with their outside
// part set to the default pixel. An empty rectangle gives a surface without tiles.
raster::Surface crop_surface(const raster::Surface& surface, const geom::Rect& rect);
// The new memory crop_surface takes: a tile for each distinct cut across the rectangle's edges and the
// nodes of the kept keys.
uint64_t crop_surface_bytes(const raster::Surface& surface, const geom::Rect& rect);

// The power-of-two factor H (1/2, 1/4, ...) by which warp_surface_projective first shrinks the source:
// present when `forward` reduces one source pixel at the rectangle's centre to less than half a pixel
// across (the square root of its mapped area below 0.5) and the method interpolates. Nearest never
// shrinks first, so it stays a pure pixel selection.
std::optional<double> projective_preshrink(const geom::Rect& rect, const geom::Matrix3& forward,
                                           raster::Interpolation method);

// raster::warp_surface_projective (same contract: `forward` maps source to destination, nothing outside
// `rect` is sampled, degenerate input gives an empty surface) with strong reductions done first by a
// bicubic resize_surface by projective_preshrink's factor, so the projective pass never reduces by more
// than 2 at the centre and its kernels do not skip pixels.
raster::Surface warp_surface_projective(const raster::Surface& source, const geom::Rect& rect,
                                        const geom::Matrix3& forward, raster::Interpolation method);

}  // namespace qv::algo
