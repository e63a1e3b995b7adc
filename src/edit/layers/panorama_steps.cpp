// Registration, warping, seam blending and edge fill of the panorama merge and the layer alignment.
#include "edit/layers/panorama_steps.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>

#include "algo/content_aware.hpp"
#include "algo/panorama_blend.hpp"
#include "algo/panorama_exposure.hpp"
#include "algo/photo_util.hpp"
#include "algo/resample.hpp"
#include "color/display_convert.hpp"

namespace qv::edit {

AlignmentPlacement placement_of(const algo::PanoramaTransform& camera) {
  AlignmentPlacement p;
  p.tx = camera.centre_x;
  p.ty = camera.centre_y;
  p.projection_parameter = camera.k1;
  p.focal = camera.focal;
  p.homography = camera.matrix;
  // An unplaced camera leaves the optional empty, and camera_of turns the empty value back into
  // kNotPlaced, so the two functions undo each other.
  if (camera.projection != algo::kNotPlaced) p.projection = camera.projection;
  return p;
}

algo::PanoramaTransform camera_of(const AlignmentPlacement& placement) {
  algo::PanoramaTransform c;
  c.centre_x = placement.tx;
  c.centre_y = placement.ty;
  c.k1 = placement.projection_parameter;
  c.focal = placement.focal;
  c.matrix = placement.homography;
  c.projection = placement.projection.value_or(algo::kNotPlaced);
  return c;
}

std::optional<raster::Surface> warp_by_homography(const raster::Surface& source, const geom::Rect& rect,
                                                  const algo::PanoramaTransform& camera, double ox, double oy,
                                                  raster::Interpolation interpolation) {
  // An image that registration could not place has no usable matrix, and an empty rectangle has
  // nothing to warp. Both give none, not an empty surface.
  if (camera.projection == algo::kNotPlaced || rect.empty()) return std::nullopt;
  algo::PanoramaTransform shifted = camera;
  algo::Matrix3& m = shifted.matrix;
  // Adding ox and oy times the third row to the first two rows puts a translation after the
  // camera's map, perspective included. With an identity matrix and ox = 5 only m[2] changes, from
  // 0 to 5.
  for (int c = 0; c < 3; ++c) {
    m[c] += ox * m[6 + c];
    m[3 + c] += oy * m[6 + c];
  }
  // Without distortion and with projection 0 the whole camera is a single matrix, so the exact
  // warp can be used and the point-by-point mapping below is not needed.
  if (camera.projection == 0 && camera.k1 == 0) {
    // H = M' T(-cx, -cy): the exact projective path.
    const double cx = camera.centre_x, cy = camera.centre_y;
    // Only the third column changes when the centre is taken off first. An identity matrix with
    // centre (100, 50) becomes a translation by (-100, -50).
    geom::Matrix3 h{m[0], m[1], m[2] - cx * m[0] - cy * m[1], m[3], m[4], m[5] - cx * m[3] - cy * m[4],
                    m[6], m[7], m[8] - cx * m[6] - cy * m[7]};
    for (double v : h)
      if (!std::isfinite(v)) return std::nullopt;
    const double det = h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) +
                       h[2] * (h[3] * h[7] - h[4] * h[6]);
    // The comparison is negated so that a NaN determinant, possible when large finite entries
    // overflow, is refused along with a near-zero one. Missing bounds mean that the image has no
    // usable destination.
    if (!(std::fabs(det) >= 1e-12) || !raster::projective_bounds(rect, h)) return std::nullopt;
    return algo::warp_surface_projective(source, rect, h, interpolation);
  }
  // The mapping holds its own copy of the shifted camera, so it does not depend on locals of this
  // function.
  const raster::PointMapping mapping = [shifted](double x, double y) {
    const algo::Point2 p = algo::camera_to_panorama(shifted, x, y);
    return geom::Point{p[0], p[1]};
  };
  // The curved map is tested on a grid of points before any resampling, and an image whose grid
  // gives no bounds is refused.
  if (!raster::mapped_warp_bounds(raster::mapped_grid(rect, mapping))) return std::nullopt;
  return raster::resample_mapped(source, rect, mapping, interpolation);
}

std::optional<raster::Surface> warp_placement(const raster::Surface& source, const geom::Rect& content,
                                              const AlignmentPlacement& placement, double ox, double oy,
                                              raster::Interpolation interpolation) {
  return warp_by_homography(source, content, camera_of(placement), ox, oy, interpolation);
}

uint32_t registration_reduction(uint64_t largest_side) {
  // This is the side divided by 1200, rounded up and at least 1: 1200 gives 1, 1201 gives 2 and
  // 4000 gives 4, so the reduced side stays at or below 1200 pixels.
  return static_cast<uint32_t>(std::max<uint64_t>(1, (largest_side + 1199) / 1200));
}

std::string layout_name(algo::PanoramaLayout layout) {
  // The names are looked up by the enum's numeric value, so their order must follow the enum. A
  // value past the end reads as "auto".
  static constexpr const char* kNames[] = {"auto", "perspective", "cylindrical", "spherical", "collage", "reposition"};
  const auto i = static_cast<size_t>(layout);
  return i < std::size(kNames) ? kNames[i] : "auto";
}

namespace {

// The alpha-weighted mean luminance of f x f boxes, and a mask of the mostly covered boxes when some
// box is less than half covered.
algo::FeatureImage reduced_luminance(const RegistrationInput& in, uint32_t f) {
  algo::FeatureImage out;
  const geom::Rect r = in.rect;
  const uint64_t w = static_cast<uint64_t>(r.width()), h = static_cast<uint64_t>(r.height());
  // Sizes round up, so the last column and row may cover narrower boxes: 10 pixels at f = 4 make 3
  // cells, the last one 2 pixels wide.
  out.width = std::max<uint64_t>(1, (w + f - 1) / f);
  out.height = std::max<uint64_t>(1, (h + f - 1) / f);
  const size_t cells = out.width * out.height;
  std::vector<double> lum(cells, 0.0), alpha(cells, 0.0), count(cells, 0.0);
  // Without a surface all sums stay zero. Every cell then counts as uncovered and the mask below
  // excludes the whole image.
  if (in.surface && w > 0) {
    const raster::PixelFormat format = in.surface->format;
    const size_t spp = raster::samples_per_pixel(format);
    // Rows are read one at a time, so the full-size image is never held as floats in memory.
    for (int32_t y = r.y0; y < r.y1; ++y) {
      auto row = raster::read_region(*in.surface, {r.x0, y, r.x1, y + 1});
      if (!row) continue;
      const size_t cy = static_cast<size_t>(y - r.y0) / f;
      for (uint64_t x = 0; x < w; ++x) {
        const color::Rgba c = color::pixel_to_rgba(format, std::span(row->data() + x * spp, spp));
        // A non-finite alpha counts as transparent and a non-finite luminance as black, since a
        // single NaN would spoil the sum of its whole cell.
        const double a = std::isfinite(c[3]) ? std::clamp(c[3], 0.0f, 1.0f) : 0.0;
        double l = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        if (!std::isfinite(l)) l = 0;
        const size_t cell = cy * out.width + x / f;
        lum[cell] += l * a;
        alpha[cell] += a;
        count[cell] += 1;
      }
    }
  }
  out.plane.resize(cells);
  std::vector<float> coverage(cells);
  bool partial = false;
  for (size_t c = 0; c < cells; ++c) {
    // Dividing by the summed alpha keeps transparent pixels from darkening a cell: if half of it
    // is opaque at 0.8 and the rest is clear, the result is 0.8, not 0.4.
    out.plane[c] = alpha[c] > 0 ? static_cast<float>(lum[c] / alpha[c]) : 0.0f;
    // The divisor is the number of pixels actually read, not f * f, so a narrow box at the edge
    // can still reach full coverage.
    coverage[c] = static_cast<float>(alpha[c] / std::max(count[c], 1.0));
    partial = partial || coverage[c] < 0.5f;
  }
  // A mask is made only when some cell lies below one half. Once it exists the test is stricter: a
  // cell at exactly 0.5 does not cause a mask, but is left out of one.
  if (partial) {
    out.mask.resize(cells);
    for (size_t c = 0; c < cells; ++c) out.mask[c] = coverage[c] > 0.5f ? 1 : 0;
  }
  return out;
}

}  // namespace

std::optional<RegistrationResult> register_panorama_images(std::span<const RegistrationInput> images,
                                                           algo::PanoramaLayout layout,
                                                           std::optional<size_t> reference, bool geometric_correction,
                                                           std::optional<double> focal_mm) {
  // The longest side over all images sets one common factor. Reducing each image by its own factor
  // would change their relative scale and so the matches between them.
  uint64_t d = 0;
  for (const RegistrationInput& in : images)
    d = std::max<uint64_t>({d, static_cast<uint64_t>(in.rect.width()), static_cast<uint64_t>(in.rect.height())});
  const uint32_t f = registration_reduction(d);
  std::vector<algo::FeatureImage> reduced(images.size());
  // Each task writes only its own preallocated element, so no locking is needed.
  tbb::parallel_for(size_t{0}, images.size(), [&](size_t i) { reduced[i] = reduced_luminance(images[i], f); });
  const std::vector<algo::ImageFeatures> features = algo::extract_features_parallel(reduced, 800);
  const std::vector<algo::PairMatches> pairs = algo::match_all_pairs(features);
  algo::AlignOptions options;
  options.layout = layout;
  options.reference = reference;
  options.estimate_distortion = geometric_correction;
  // The focal length in millimetres is taken relative to a 36 mm long side and then brought to
  // reduced pixels. With d = 6000 and f = 5, 50 mm becomes 6000 * 50 / 36 / 5, about 1667. A
  // missing, non-finite or non-positive value leaves the option unset.
  if (focal_mm && std::isfinite(*focal_mm) && *focal_mm > 0)
    options.focal_length = static_cast<double>(d) * (*focal_mm / 36.0) / f;
  auto aligned = algo::align_panorama(features, pairs, options);
  if (!aligned) return std::nullopt;
  RegistrationResult out;
  out.cameras.reserve(aligned->cameras.size());
  for (const algo::PanoramaTransform& c : aligned->cameras) {
    // Unplaced images keep their slot, so cameras stay in step with the input images; scaling them
    // would have no meaning.
    if (c.projection == algo::kNotPlaced) {
      out.cameras.push_back(c);
    } else {
      out.cameras.push_back(algo::scale_camera(c, f));
    }
  }
  out.pairs = aligned->pairs;
  out.reference = aligned->reference;
  // The focal length and the rms error were measured in reduced pixels and are multiplied back to
  // full size, while the distortion is handed on unscaled.
  out.focal = aligned->focal * f;
  out.k1 = aligned->distortion;
  out.rms = aligned->rms * f;
  out.layout = aligned->layout;
  return out;
}

std::vector<size_t> blend_order(std::span<const raster::Surface> images, size_t reference) {
  if (images.empty()) return {};
  // A reference past the end falls back to the last image.
  const size_t ref = std::min(reference, images.size() - 1);
  auto centre = [&](size_t i) {
    const geom::Rect b = raster::surface_content_bounds(images[i]);
    return std::array<double, 2>{(double(b.x0) + double(b.x1)) / 2, (double(b.y0) + double(b.y1)) / 2};
  };
  const auto c0 = centre(ref);
  std::vector<std::pair<double, size_t>> rest;
  for (size_t i = 0; i < images.size(); ++i)
    if (i != ref) {
      const auto c = centre(i);
      rest.emplace_back(std::hypot(c[0] - c0[0], c[1] - c0[1]), i);
    }
  // The strong order is total even if a distance is NaN, which a plain less-than is not, and the
  // sort requires a consistent order. Being stable, it keeps images at equal distance in input
  // order.
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  std::vector<size_t> order{ref};
  for (const auto& [dist, i] : rest) order.push_back(i);
  return order;
}

uint32_t panorama_blend_levels(uint32_t width, uint32_t height, bool seamless) {
  if (!seamless) return 1;
  const uint32_t m = std::min(width, height);
  uint32_t levels = 1;
  // Each doubling of the shorter side from 17 pixels on adds a level, up to 7. A side of 16 gives
  // 1 level, 100 gives 4 (17, 34 and 68 fit), and 544 or more gives 7.
  for (uint32_t step = 17; step <= m && levels < 7; step *= 2) ++levels;
  return levels;
}

namespace {

// One image's part inside the canvas: colour channels and alpha split apart.
struct BlendSource {
  // Colour holds the channels interleaved and alpha holds one value per pixel, both row by row
  // over `part`.
  std::vector<float> colour, alpha;
  geom::Rect part;  // canvas coordinates
  // Both stay zero for an image that misses the canvas, so the pixel loops pass over it.
  uint32_t width = 0, height = 0;
};

}  // namespace

std::optional<double> vignette_radius2(const algo::PanoramaTransform& camera, std::array<double, 2> size,
                                       double ox, double oy, double x, double y) {
  // The point comes in the coordinates of the warped images. Taking off ox and oy undoes the shift
  // warp_by_homography added, which returns it to the camera's own plane.
  return algo::normalised_radius2(camera, size, x - ox, y - oy);
}

BlendedPanorama blend_panorama_layers(std::span<const raster::Surface> images, const geom::Rect& canvas,
                                      std::span<const size_t> order, bool seamless, bool compensate,
                                      const VignetteInput* vignette) {
  BlendedPanorama out;
  if (images.empty()) return out;
  // The first image's format is used to read all the others, so the caller must pass images of one
  // format.
  const raster::PixelFormat format = images[0].format;
  const size_t spp = raster::samples_per_pixel(format);
  const uint32_t ch = raster::channel_count(format.mode);
  const bool cmyk = format.mode == raster::ColorMode::Cmyk;
  // Integer formats cannot store values beyond 0..1, while 32-bit float images keep theirs through
  // the correction and the composite.
  const bool clamp_values = format.sample != raster::SampleType::F32;
  const size_t n = images.size();
  const uint32_t cw = static_cast<uint32_t>(canvas.width()), chh = static_cast<uint32_t>(canvas.height());

  // 1. Extract.
  std::vector<BlendSource> sources(n);
  tbb::parallel_for(size_t{0}, n, [&](size_t i) {
    BlendSource& s = sources[i];
    // Only the part on the canvas is loaded. An image outside it, or one that cannot be read,
    // keeps an empty part but also its index, on which gains, labels and layers rely.
    s.part = geom::rect_intersect(raster::surface_content_bounds(images[i]), canvas);
    if (s.part.empty()) {
      s.part = {};
      return;
    }
    auto values = raster::read_region(images[i], s.part);
    if (!values) {
      s.part = {};
      return;
    }
    s.width = static_cast<uint32_t>(s.part.width());
    s.height = static_cast<uint32_t>(s.part.height());
    const size_t px = s.part.area();
    s.colour.resize(px * ch);
    // Images without alpha count as fully opaque inside their part.
    s.alpha.assign(px, 1.0f);
    for (size_t p = 0; p < px; ++p) {
      for (uint32_t c = 0; c < ch; ++c) s.colour[p * ch + c] = (*values)[p * spp + c];
      if (format.alpha) s.alpha[p] = (*values)[p * spp + spp - 1];
    }
  });

  // 2. The photometric model: gains (seamless and compensating) and the fall-off (with a vignette
  // input), fitted to the overlaps. The estimate reads the sources in canvas-relative coordinates, so
  // each camera takes the canvas offset into its matrix. Ink values are turned into light first, since
  // the correction divides what is not ink.
  const bool gains_wanted = seamless && compensate && n > 1;
  // The fall-off needs a camera and a size for each image; with fewer, it is left out altogether.
  const bool vignette_wanted = vignette && vignette->cameras.size() >= n && vignette->sizes.size() >= n;
  out.gains.assign(n, std::vector<float>(ch, 1.0f));
  if (gains_wanted || vignette_wanted) {
    std::vector<algo::WarpedImage> views(n);
    for (size_t i = 0; i < n; ++i) {
      algo::WarpedImage& v = views[i];
      BlendSource& src = sources[i];
      // Ink is inverted into a separate buffer, so the source colours remain in place and only the
      // masks are swapped back later. For other modes both buffers are lent.
      if (cmyk) {
        v.colour.resize(src.colour.size());
        std::transform(src.colour.begin(), src.colour.end(), v.colour.begin(), [](float x) { return 1.0f - x; });
      } else {
        v.colour.swap(src.colour);  // lent, not copied: given back below
      }
      v.mask.swap(src.alpha);
      v.width = src.width;
      v.height = src.height;
      v.channels = ch;
      v.x = src.part.x0 - canvas.x0;
      v.y = src.part.y0 - canvas.y0;
    }
    std::vector<algo::PanoramaTransform> folded;
    if (vignette_wanted) {
      // The views are placed relative to the canvas corner, so the cameras take the offset less
      // that corner, folded in with the same row operation as in warp_by_homography.
      const double tx = vignette->ox - canvas.x0, ty = vignette->oy - canvas.y0;
      for (size_t i = 0; i < n; ++i) {
        algo::PanoramaTransform c = vignette->cameras[i];
        for (int k = 0; k < 3; ++k) {
          c.matrix[size_t(k)] += tx * c.matrix[size_t(6 + k)];
          c.matrix[size_t(3 + k)] += ty * c.matrix[size_t(6 + k)];
        }
        folded.push_back(c);
      }
    }
    const algo::StitchCameras cams{folded, vignette_wanted ? std::span(vignette->sizes) : std::span<const std::array<double, 2>>{}};
    const algo::ExposureModel model =
        algo::stitch_panorama_images(views, vignette_wanted ? &cams : nullptr, gains_wanted, vignette_wanted);
    // The lent buffers must return before step 3, which reads and changes the colours in the
    // sources.
    for (size_t i = 0; i < n; ++i) {
      if (!cmyk) sources[i].colour.swap(views[i].colour);
      sources[i].alpha.swap(views[i].mask);
    }
    if (gains_wanted) out.gains = model.gains;
    if (vignette_wanted) out.vignette = {model.alpha, model.beta};
  }
  // The fall-off is written only when a vignette input was accepted, so the pointer may be
  // followed below. This relies on BlendedPanorama starting with zeros here.
  const bool devignette = out.vignette[0] != 0 || out.vignette[1] != 0;

  // 3. Correction: every colour sample divided by its image's gain and the fall-off at its source point.
  for (size_t i = 0; i < n; ++i) {
    const std::vector<float>& g = out.gains[i];
    // An image whose gains all lie within 1e-6 of one is skipped, unless a fall-off has to be
    // removed.
    if (!devignette && std::all_of(g.begin(), g.end(), [](float v) { return std::fabs(v - 1.0f) <= 1e-6f; }))
      continue;
    BlendSource& src = sources[i];
    std::vector<float>& colour = src.colour;
    tbb::parallel_for(size_t{0}, colour.size() / std::max<size_t>(ch, 1), [&](size_t p) {
      float fall = 1.0f;
      if (devignette) {
        // The index is turned back into a pixel centre: with a width of 100, p = 250 is column 50,
        // row 2, so (50.5, 2.5) from the part's corner. The offsets are the unfolded ones, as
        // these coordinates are not relative to the canvas.
        const double x = src.part.x0 + double(p % src.width) + 0.5, y = src.part.y0 + double(p / src.width) + 0.5;
        if (auto r2 = vignette_radius2(vignette->cameras[i], vignette->sizes[i], vignette->ox, vignette->oy, x, y)) {
          const double v = std::exp(out.vignette[0] * *r2 + out.vignette[1] * *r2 * *r2);
          // A fall-off that is not finite or is almost zero is ignored, since dividing by it would
          // blow the colour up.
          if (std::isfinite(v) && v > 1e-6) fall = static_cast<float>(v);
        }
      }
      for (uint32_t c = 0; c < ch; ++c) {
        float& v = colour[p * ch + c];
        const float d = fall * g[c];
        // Ink is corrected as light: ink 0.4 is light 0.6, a divisor of 1.2 makes that 0.5, and
        // the stored ink becomes 0.5. Dividing the ink itself would move brightness the wrong way.
        v = cmyk ? 1.0f - (1.0f - v) / d : v / d;
        if (clamp_values) v = std::clamp(v, 0.0f, 1.0f);
      }
    });
  }

  // 4. The seam grid over the corrected images: per image and cell the mean colour, the coverage and
  // the count.
  const uint32_t w = std::max(1u, cw), h = std::max(1u, chh);
  // The cell size keeps the longer side of the grid at 1000 cells or fewer: 4500 pixels give t = 5
  // and 900 cells.
  const uint32_t t = std::max(1u, (std::max(w, h) + 999) / 1000);
  const uint32_t gw = (w + t - 1) / t, gh = (h + t - 1) / t;
  const size_t cells = size_t{gw} * gh;
  std::vector<std::vector<float>> intensity(n);
  std::vector<std::vector<uint8_t>> valid(n);
  tbb::parallel_for(size_t{0}, n, [&](size_t i) {
    const BlendSource& s = sources[i];
    std::vector<double> sums(cells, 0.0), alpha(cells, 0.0), count(cells, 0.0);
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x) {
        const size_t p = size_t{y} * s.width + x;
        const size_t gx = std::min<size_t>(static_cast<size_t>(s.part.x0 - canvas.x0 + x) / t, gw - 1);
        const size_t gy = std::min<size_t>(static_cast<size_t>(s.part.y0 - canvas.y0 + y) / t, gh - 1);
        const size_t cell = gy * gw + gx;
        double mean = 0;
        for (uint32_t c = 0; c < ch; ++c) mean += s.colour[p * ch + c];
        sums[cell] += mean / ch;
        alpha[cell] += s.alpha[p];
        count[cell] += 1;
      }
    intensity[i].assign(cells, 0.0f);
    valid[i].assign(cells, 0);
    for (size_t c = 0; c < cells; ++c) {
      // Cells the image does not touch stay invalid with zero intensity, which also avoids a
      // division by zero.
      if (count[c] == 0) continue;
      intensity[i][c] = static_cast<float>(sums[c] / count[c]);
      // Alpha is measured against the full t * t cell, not against the pixels counted, so a cell
      // cut by the image's border fails: 3 of 5 columns give 15 / 25 = 0.6. Step 5 settles such
      // places pixel by pixel.
      valid[i][c] = alpha[c] / (double(t) * t) > 0.98 ? 1 : 0;
    }
  });

  // 5. Seams, ranks and hard masks.
  const std::vector<int32_t> labels = algo::panorama_seam_labels(gw, gh, intensity, valid, order);
  // Images missing from `order` keep rank n and come last. Indices out of range are ignored, and
  // for a repeated index its first position counts.
  std::vector<size_t> rank(n, n);
  for (size_t r = 0; r < order.size(); ++r)
    if (order[r] < n && rank[order[r]] == n) rank[order[r]] = r;
  auto alpha_at = [&](size_t j, int64_t cx, int64_t cy) -> float {
    const BlendSource& s = sources[j];
    if (!s.part.contains(static_cast<int32_t>(cx), static_cast<int32_t>(cy))) return 0.0f;
    return s.alpha[size_t(cy - s.part.y0) * s.width + size_t(cx - s.part.x0)];
  };
  std::vector<std::vector<float>> hard(n);
  // Each image decides alone whether it owns a pixel, but by a rule shared by all of them. With
  // finite alpha, every pixel that some image covers by at least half therefore gets exactly one
  // owner.
  tbb::parallel_for(size_t{0}, n, [&](size_t i) {
    const BlendSource& s = sources[i];
    hard[i].assign(s.part.area(), 0.0f);
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x) {
        const size_t p = size_t{y} * s.width + x;
        if (s.alpha[p] < 0.5f) continue;
        const int64_t cx = int64_t{s.part.x0} + x, cy = int64_t{s.part.y0} + y;
        const size_t gx = std::min<size_t>(size_t(cx - canvas.x0) / t, gw - 1);
        const size_t gy = std::min<size_t>(size_t(cy - canvas.y0) / t, gh - 1);
        const int32_t label = labels[gy * gw + gx];
        if (label == static_cast<int32_t>(i)) {
          hard[i][p] = 1.0f;
          continue;
        }
        // The image chosen for the cell keeps the pixel if it really covers it. The grid is
        // coarser than the pixels, so near a border the chosen image may be absent, and the search
        // below takes over.
        if (label >= 0 && static_cast<size_t>(label) < n && alpha_at(size_t(label), cx, cy) >= 0.5f) continue;
        // Among the images that cover the pixel, the lowest rank wins and then the lowest index.
        // If images 0, 1 and 2 have ranks 2, 0 and 1, image 1 owns it, or image 2 where image 1 is
        // absent.
        size_t best = i;
        for (size_t j = 0; j < n; ++j)
          if (j != i && alpha_at(j, cx, cy) >= 0.5f && (rank[j] < rank[best] || (rank[j] == rank[best] && j < best)))
            best = j;
        hard[i][p] = best == i ? 1.0f : 0.0f;
      }
  });

  // 6. The multi-band blend over the canvas.
  std::vector<algo::WarpedImage> warped(n);
  for (size_t i = 0; i < n; ++i) {
    // Colour and alpha are copied because step 8 still needs the corrected originals.
    warped[i].colour = sources[i].colour;
    warped[i].mask = sources[i].alpha;
    for (float& a : warped[i].mask) a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
    warped[i].width = sources[i].width;
    warped[i].height = sources[i].height;
    warped[i].channels = ch;
    warped[i].x = sources[i].part.x0 - canvas.x0;
    warped[i].y = sources[i].part.y0 - canvas.y0;
  }
  const uint32_t levels = panorama_blend_levels(cw, chh, seamless);
  algo::BlendResult blend = algo::multiband_blend(cw, chh, warped, hard, levels);
  // The copies are released before the composite is allocated, which lowers the peak memory.
  warped.clear();

  // 7. The composite.
  const size_t canvas_px = canvas.area();
  std::vector<float> composite(canvas_px * spp, 0.0f);
  // Pixels beyond the blend's coverage keep their zeros, so a shorter result is not read past its
  // end.
  for (size_t p = 0; p < canvas_px && p < blend.coverage.size(); ++p) {
    for (uint32_t c = 0; c < ch; ++c) {
      float v = blend.colour[p * ch + c];
      composite[p * spp + c] = clamp_values ? std::clamp(v, 0.0f, 1.0f) : v;
    }
    if (format.alpha) composite[p * spp + spp - 1] = std::clamp(blend.coverage[p], 0.0f, 1.0f);
  }
  out.composite = raster::new_surface(format);
  (void)raster::write_region(out.composite, canvas, composite);
  raster::drop_default_tiles(out.composite);

  // 8. Layers and masks.
  out.layers.resize(n);
  const raster::PixelFormat mask_format{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
  tbb::parallel_for(size_t{0}, n, [&](size_t i) {
    const BlendSource& s = sources[i];
    BlendedLayer& layer = out.layers[i];
    // Both surfaces are created before the early return, so an image off the canvas still yields a
    // valid empty layer and mask.
    layer.pixels = raster::new_surface(format);
    layer.mask = raster::new_surface(mask_format);
    if (s.part.empty()) return;
    const base::UninitVector<float>& weight = blend.image_weights[i];
    std::vector<float> values(s.part.area() * spp, 0.0f);
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x) {
        const size_t p = size_t{y} * s.width + x;
        // The pixel's place in the canvas array differs from its place in the part. With the part
        // 20 columns right of and 2 rows below the canvas corner and cw = 1000, x = 3 and y = 0
        // give 2 * 1000 + 23 = 2023.
        const size_t q = size_t(s.part.y0 - canvas.y0 + y) * cw + size_t(s.part.x0 - canvas.x0 + x);
        // Where an image carries more than half of the weight its layer takes the blended colour,
        // so the masked layers come close to the composite. Elsewhere it keeps its own corrected
        // colour, which shows if the mask is widened.
        const bool take_blend = seamless && p < weight.size() && weight[p] > 0.5f;
        for (uint32_t c = 0; c < ch; ++c) values[p * spp + c] = take_blend ? composite[q * spp + c] : s.colour[p * ch + c];
        if (format.alpha) values[p * spp + spp - 1] = s.alpha[p];
      }
    (void)raster::write_region(layer.pixels, s.part, values);
    raster::drop_default_tiles(layer.pixels);
    std::vector<float> mask(weight.begin(), weight.end());
    // The region write needs one value per pixel of the part, so missing weights are filled with
    // zero, which hides the pixel.
    mask.resize(s.part.area(), 0.0f);
    (void)raster::write_region(layer.mask, s.part, mask);
    raster::drop_default_tiles(layer.mask);
  });
  return out;
}

raster::Surface fill_panorama_edges(const raster::Surface& composite, const geom::Rect& rect) {
  const raster::PixelFormat format = composite.format;
  raster::Surface out = raster::new_surface(format);
  const uint64_t w = static_cast<uint64_t>(rect.width()), h = static_cast<uint64_t>(rect.height());
  if (w == 0 || h == 0) return out;
  const size_t spp = raster::samples_per_pixel(format);
  const uint32_t ch = raster::channel_count(format.mode);
  // The fill runs on an image reduced to about 1.5 million pixels: 6000 x 4000 is 16 times that,
  // so f = 4 and the fill works on 1500 x 1000.
  const uint64_t f = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(std::sqrt(double(w) * double(h) / 1.5e6))));
  const uint32_t rw = static_cast<uint32_t>((w + f - 1) / f), rh = static_cast<uint32_t>((h + f - 1) / f);
  auto values = raster::read_region(composite, rect);
  if (!values) return out;
  const size_t cells = size_t{rw} * rh;
  std::vector<double> sums(cells * ch, 0.0), alpha(cells, 0.0), count(cells, 0.0);
  auto alpha_of = [&](size_t p) {
    const float a = format.alpha ? (*values)[p * spp + spp - 1] : 1.0f;
    return std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
  };
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const size_t p = y * w + x, cell = (y / f) * rw + x / f;
      const float a = alpha_of(p);
      // Colours are weighted by alpha and divided by its sum later, so empty pixels do not pull a
      // border cell towards black.
      for (uint32_t c = 0; c < ch; ++c) sums[cell * ch + c] += double((*values)[p * spp + c]) * a;
      alpha[cell] += a;
      count[cell] += 1;
    }
  std::vector<float> reduced(cells * ch, 0.0f);
  std::vector<uint8_t> hole(cells, 0), source(cells, 0);
  for (size_t c = 0; c < cells; ++c) {
    if (alpha[c] > 0)
      for (uint32_t k = 0; k < ch; ++k) reduced[c * ch + k] = static_cast<float>(sums[c * ch + k] / alpha[c]);
    // A cell with less than 99 percent coverage is to be filled, and only the remaining cells may
    // serve as material. Thus no partly empty cell is copied elsewhere.
    hole[c] = alpha[c] / std::max(count[c], 1.0) < 0.99 ? 1 : 0;
    source[c] = hole[c] ? 0 : 1;
  }
  algo::ContentAwareFillOptions options;
  options.color_adaptation = 0.35f;
  options.seed = 1;
  const algo::InpaintHooks hooks{[] { return false; }, [](float) {}};
  // If the fill fails, the averaged cells are used as they are: border cells keep the mean of
  // their covered pixels and empty ones stay zero.
  if (auto filled = algo::content_aware_fill(rw, rh, ch, reduced, hole, source, options, hooks))
    reduced = std::move(*filled);
  std::vector<float> result(size_t(w * h) * spp, 0.0f);
  tbb::parallel_for(uint64_t{0}, h, [&](uint64_t y) {
    // Pixel centres are mapped to cell centres for bilinear enlargement. With f = 4, row 5 gives
    // 5.5 / 4 - 0.5 = 0.875, so 87.5 percent comes from cell row 1. The clamp repeats the outer
    // cells along the border.
    const double v = std::clamp((double(y) + 0.5) / double(f) - 0.5, 0.0, double(rh - 1));
    const size_t v0 = static_cast<size_t>(v), v1 = std::min<size_t>(v0 + 1, rh - 1);
    const double fv = v - double(v0);
    for (uint64_t x = 0; x < w; ++x) {
      const double u = std::clamp((double(x) + 0.5) / double(f) - 0.5, 0.0, double(rw - 1));
      const size_t u0 = static_cast<size_t>(u), u1 = std::min<size_t>(u0 + 1, rw - 1);
      const double fu = u - double(u0);
      const size_t p = y * w + x;
      const float a = alpha_of(p);
      for (uint32_t c = 0; c < ch; ++c) {
        const double top = reduced[(v0 * rw + u0) * ch + c] * (1 - fu) + reduced[(v0 * rw + u1) * ch + c] * fu;
        const double bottom = reduced[(v1 * rw + u0) * ch + c] * (1 - fu) + reduced[(v1 * rw + u1) * ch + c] * fu;
        const double fill = top * (1 - fv) + bottom * fv;
        // Only the uncovered share takes the coarse fill, so opaque pixels keep their full detail.
        // Value 0.8 at alpha 0.75 over a fill of 0.4 gives 0.6 + 0.1 = 0.7.
        result[p * spp + c] = static_cast<float>(double((*values)[p * spp + c]) * a + fill * (1.0 - a));
      }
      // The whole rectangle comes out opaque, since each pixel now has either its own colour, the
      // fill or a mix of both.
      if (format.alpha) result[p * spp + spp - 1] = 1.0f;
    }
  });
  (void)raster::write_region(out, rect, result);
  raster::drop_default_tiles(out);
  return out;
}

uint64_t panorama_memory_bytes(uint64_t canvas_width, uint64_t canvas_height, uint32_t channels,
                               std::span<const uint64_t> image_areas) {
  // Saturating: a canvas far beyond memory must still compare as too large.
  auto mul = [](uint64_t a, uint64_t b) {
    // Testing by division finds the overflow before it happens, and b = 0 is excluded first
    // because it would be the divisor.
    return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
  };
  auto add = [](uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
  };
  const uint64_t area = mul(canvas_width, canvas_height);
  // Room for alpha is counted even if the format has none.
  const uint64_t spp = uint64_t{channels} + 1;
  // Whole canvas: the blend's colour and weight sums over every level (4/3 of the finest), its result,
  // the composite samples and its surface, the seam labels and the edge fill's copy.
  uint64_t bytes = mul(area, mul(4, add(mul(spp, 4), 4)));
  for (uint64_t a : image_areas) {
    // Per image: its part's colour, alpha and hard mask, the Laplacian and weight pyramids (4/3 each),
    // its layer samples, its surfaces and the warped source surface.
    bytes = add(bytes, mul(a, mul(4, add(mul(spp, 6), 6))));
  }
  return bytes;
}

std::optional<std::string> panorama_size_error(uint64_t canvas_width, uint64_t canvas_height, uint64_t bytes,
                                               uint64_t available) {
  // The product is taken in floating point, so huge sides cannot wrap around to a small area. The
  // limits themselves are allowed: 30000 x 20000 is exactly 6e8 and passes if memory suffices,
  // while 30000 x 20001 is refused.
  const bool too_large = canvas_width > 30000 || canvas_height > 30000 ||
                         double(canvas_width) * double(canvas_height) > 6e8 || bytes > available;
  if (!too_large) return std::nullopt;
  return fmt::format("the panorama would be {}×{} px; try another layout", canvas_width, canvas_height);
}

}  // namespace qv::edit
