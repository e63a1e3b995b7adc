// Perspective planes of a photographed scene: quads in the image lifted into a pinhole camera's space,
// so that lengths on different planes compare; finding the plane under a point, growing a plane off an
// edge at an angle, cloning along a stroke across planes and laying an image into a plane.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/geom.hpp"
#include "geom/project_quad.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

using Quad = std::array<geom::Point, 4>;

// The planes (corners clockwise from the top left, image pixels), the focal length and principal point
// in pixels. Plane indices are list positions; grown planes are appended.
struct VanishingModel {
  std::vector<Quad> planes;
  double focal = 1;
  geom::Point principal;
};

// The unit square's map onto a plane and the plane's size in camera space (mean of opposite edges).
struct PlaneMetric {
  geom::Matrix3 unit_to_image{};
  double width = 0, height = 0;
};

// Edges: 0 top (corner 0 to 1), 1 right, 2 bottom, 3 left. Plane indices passed in must exist.
std::optional<PlaneMetric> vanishing_plane_metric(const VanishingModel& model, size_t plane);
geom::CameraQuad vanishing_plane_camera(const VanishingModel& model, size_t plane);
// The last-added plane whose unit square holds the point (edges included); none when no plane does.
std::optional<size_t> find_vanishing_plane(const VanishingModel& model, const geom::Point& point);
// Appends the plane grown off `edge` of `from`, folded by `angle` degrees (180 continues it flat) and
// `depth` (at least 0.05) times the parent's extent across that edge; none, and the model unchanged,
// when it would lie behind the camera whichever way it folds.
std::optional<size_t> extend_vanishing_plane(VanishingModel& model, size_t from, int edge, double angle,
                                             double depth);

struct VanishingClone {
  uint64_t dabs = 0;          // dabs that reached at least one pixel
  bool over_budget = false;   // stopped before a dab that would have passed the pixel budget
};
// Stamps one dab per point with the brush scaled through the planes (the plane under the first point
// for the whole stroke), sampling from the surface as it was before the stroke. Each dab's footprint
// counts against `pixel_budget` (its rectangle's area), which the call lowers; the dab that would pass
// it is not stamped and the stroke ends there.
VanishingClone clone_in_vanishing_planes(const VanishingModel& model, raster::Surface& surface,
                                         const geom::Point& source, std::span<const geom::Point> points,
                                         double size, double hardness, float opacity, uint64_t& pixel_budget);

// `image` over `image_rect` laid into `plane` with its top-left corner at plane coordinates `at` and its
// width `span` of the plane's width, square pixels kept square in camera space; bicubic, in the image's
// format with alpha (added when it has none), transparent outside the plane. Only the part of the image
// that can land on the plane is resampled. None without a plane mapping or for an empty rectangle.
std::optional<raster::Surface> paste_into_vanishing_plane(const VanishingModel& model, size_t plane,
                                                          const raster::Surface& image, const geom::Rect& image_rect,
                                                          const geom::Point& at, double span);

}  // namespace qv::algo
