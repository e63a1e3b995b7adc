// Wide-angle correction: lens models between image points and viewing directions, the curve a straight
// scene line follows in the photo, a grid mesh solved so that those curves come out straight while the
// grid's cells keep their shape, and the render through that mesh.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/exif.hpp"
#include "algo/warp_filter_names.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::algo {

// A segment along something straight in the scene, in document pixels.
struct Constraint {
  geom::Point a, b;
  ConstraintOrientation orientation = ConstraintOrientation::Free;
  friend bool operator==(const Constraint&, const Constraint&) = default;
};

// The settings of the correction: focal length in millimetres (0 or less: unknown), the sensor's crop
// factor, the output scale in percent and the lines to straighten.
struct WideAngle {
  WideAngleModel model = WideAngleModel::Auto;
  double focalLength = 0;
  double cropFactor = 1;
  double scale = 100;
  std::vector<Constraint> constraints;
  friend bool operator==(const WideAngle&, const WideAngle&) = default;
};

// An unknown focal length (0 or less) taken from the camera's EXIF: the lens's own with the crop
// factor its 35 mm equivalent gives, else the 35 mm equivalent with crop factor 1.
void apply_exif_focal_length(WideAngle& settings, const ExifInfo& exif);

// The camera of a rectangle: focal length in pixels, centre, size, and the model resolved (never Auto).
struct WideAngleCamera {
  double focal = 1;
  geom::Point centre;
  double width = 1, height = 1;
  WideAngleModel model = WideAngleModel::Perspective;
};

// A unit viewing direction: +z through the image centre, +x right, +y down.
using Direction = std::array<double, 3>;

WideAngleCamera wide_angle_camera(const WideAngle& settings, const geom::Rect& rect);
Direction unproject_point(const WideAngleCamera& camera, const geom::Point& p);
// None when the direction has no image (Perspective, behind the camera).
std::optional<geom::Point> project_direction(const WideAngleCamera& camera, const Direction& d);
// The great circle from a to b sampled at segments + 1 points and projected; points without an image
// are left out.
std::vector<geom::Point> sample_constraint_curve(const WideAngleCamera& camera, const geom::Point& a,
                                                 const geom::Point& b, size_t segments);

// The solved grid: one vertex per grid point row-major (destination, then source = rest position), the
// constraint curves in source coordinates, the cell counts and the largest remaining deviation from
// straightness in output pixels.
struct WideAngleMesh {
  std::vector<raster::MeshVertex> vertices;
  std::vector<std::vector<geom::Point>> curves;
  size_t columns = 0, rows = 0;
  double residual = 0;
};

// Never fails; non-finite constraint points are the caller's to refuse (they leave the solve's
// result unspecified but finite work).
WideAngleMesh solve_wide_angle_mesh(const WideAngle& settings, const geom::Rect& rect);
// The destination of source point p: the bilinear blend of its cell's vertices (rect as solved for).
geom::Point map_point_through_mesh(const WideAngleMesh& mesh, const geom::Rect& rect, const geom::Point& p);
// Two triangles per cell, (TL, TR, BR) then (TL, BR, BL), cells row-major.
std::vector<raster::MeshTriangle> triangulate_grid(const WideAngleMesh& mesh);
// Solves for `rect` and renders `source` within it through the mesh.
raster::Surface apply_wide_angle(const raster::Surface& source, const geom::Rect& rect, const WideAngle& settings,
                                 raster::Interpolation interpolation);

// The sparse products the solve is made of: A·x, and Aᵀ·v over the first min(rows, |v|) rows.
struct SparseRow {
  std::vector<std::pair<size_t, double>> entries;
  double rhs = 0;
};
std::vector<double> sparse_multiply(std::span<const SparseRow> rows, std::span<const double> x);
std::vector<double> sparse_multiply_transposed(size_t n, std::span<const SparseRow> rows, std::span<const double> v);
// The rows of the solve's first outer pass, in its order: the shape rows, the anchor rows, then the
// line rows of the constraints it uses with their starting normals; none when it uses no constraint.
// The system other least-squares solvers are measured on.
std::vector<SparseRow> wide_angle_rows(const WideAngle& settings, const geom::Rect& rect);

}  // namespace qv::algo
