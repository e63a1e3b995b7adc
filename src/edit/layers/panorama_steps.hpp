// The steps the panorama merge and the layer alignment and blending commands share: registering
// images against each other, warping one through its placement, choosing and blending the seams
// between warped images, and filling what no image covers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "algo/panorama.hpp"
#include "edit/layers/align.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

// The placement record of the alignment walk for a panorama camera (unset projection when not
// placed), and back.
AlignmentPlacement placement_of(const algo::PanoramaTransform& camera);
algo::PanoramaTransform camera_of(const AlignmentPlacement& placement);

// The source pixels of `rect` carried into canvas space by the camera with (ox, oy) added there: the
// exact projective resampler for a plane without distortion, the mapped resampler otherwise. Nothing
// for a degenerate mapping or an image left unplaced.
std::optional<raster::Surface> warp_by_homography(const raster::Surface& source, const geom::Rect& rect,
                                                  const algo::PanoramaTransform& camera, double ox, double oy,
                                                  raster::Interpolation interpolation);
// warp_by_homography in the shape the alignment walk calls.
std::optional<raster::Surface> warp_placement(const raster::Surface& source, const geom::Rect& content,
                                              const AlignmentPlacement& placement, double ox, double oy,
                                              raster::Interpolation interpolation);

struct RegistrationInput {
  const raster::Surface* surface = nullptr;
  geom::Rect rect;
};

struct RegistrationResult {
  std::vector<algo::PanoramaTransform> cameras;  // one per input; kNotPlaced when not placed
  std::vector<algo::AcceptedPair> pairs;
  size_t reference = 0;
  double focal = 0;  // full-resolution pixels
  double k1 = 0;
  double rms = 0;  // full-resolution pixels
  algo::PanoramaLayout layout = algo::PanoramaLayout::Perspective;
};

// The common reduction that brings the longest input side to at most 1200: ceil(d / 1200), at least 1.
uint32_t registration_reduction(uint64_t largest_side);

// Reduced luminance (alpha weighted) of every input, features, pair matches and the camera solve,
// scaled back to full resolution. `focal_mm` is a 35 mm equivalent (a 36 mm frame across the longest
// side of the largest input). Nothing when the images cannot be connected.
std::optional<RegistrationResult> register_panorama_images(std::span<const RegistrationInput> images,
                                                           algo::PanoramaLayout layout,
                                                           std::optional<size_t> reference, bool geometric_correction,
                                                           std::optional<double> focal_mm);

// The layout name the commands answer with ("auto" ... "reposition").
std::string layout_name(algo::PanoramaLayout layout);

// Every index once: the reference (clamped to the last image) first, then by the distance of their
// content centres to the reference's, equal distances in input order. Empty for no images.
std::vector<size_t> blend_order(std::span<const raster::Surface> images, size_t reference);

// The seams' levels: 1 unless seamless, else from the shorter canvas side m: 2 from 17, 3 from 34, 4
// from 68, 5 from 136, 6 from 272, 7 from 544 (1 below 17).
uint32_t panorama_blend_levels(uint32_t width, uint32_t height, bool seamless);

struct BlendedLayer {
  raster::Surface pixels;
  raster::Surface mask;  // 8-bit grey, default 0
};
struct BlendedPanorama {
  std::vector<BlendedLayer> layers;       // one per input image
  std::vector<std::vector<float>> gains;  // per image, per colour channel: the divisor applied (1 none)
  raster::Surface composite;              // the blend over the canvas, coverage as alpha
  std::array<double, 2> vignette{0, 0};   // (a, b) of the fall-off e^(a r^2 + b r^4); (0, 0) none
};

// What vignetting correction needs: where each image came from (its camera and source size) and the
// offset its warp added in canvas space.
struct VignetteInput {
  std::vector<algo::PanoramaTransform> cameras;
  std::vector<std::array<double, 2>> sizes;
  double ox = 0, oy = 0;
};

// r^2 of a canvas point in the source image: the squared distance to the image centre over a quarter
// of the squared diagonal (1 at the corners); nothing where the camera has no inverse there.
std::optional<double> vignette_radius2(const algo::PanoramaTransform& camera, std::array<double, 2> size,
                                       double ox, double oy, double x, double y);

// The images (one pixel format, canvas coordinates) blended over `canvas`: exposure gains fitted to the
// overlaps when `compensate` (and seamless), seams on a grid of at most 1000 cells a side,
// hard masks from the seams, then the multi-band blend. Layers keep their own corrected colour except
// where the seamless blend took them (weight above 0.5). With a vignette input the fall-off is fitted
// with the gains to the log-intensity differences of the overlaps and divided out of every image.
BlendedPanorama blend_panorama_layers(std::span<const raster::Surface> images, const geom::Rect& canvas,
                                      std::span<const size_t> order, bool seamless, bool compensate,
                                      const VignetteInput* vignette = nullptr);

// The composite made rectangular: what its coverage leaves open filled by content-aware fill at
// about 1.5 megapixels, then blended in at full size; every pixel opaque.
raster::Surface fill_panorama_edges(const raster::Surface& composite, const geom::Rect& rect);

// New bytes the merge needs for a canvas: the composite and its blend buffers over the whole canvas
// and the warped images with their pyramids, masks and layers over their own rectangles.
uint64_t panorama_memory_bytes(uint64_t canvas_width, uint64_t canvas_height, uint32_t channels,
                               std::span<const uint64_t> image_areas);
// "the panorama would be {W}×{H} px; try another layout" when a side passes 30000, the area 6e8, or
// the memory the merge needs is more than `available`; nothing otherwise.
std::optional<std::string> panorama_size_error(uint64_t canvas_width, uint64_t canvas_height, uint64_t bytes,
                                               uint64_t available);

}  // namespace qv::edit
