// Vanishing-point planes: camera lifts, plane search, growing, perspective cloning and pasting.
#include "algo/vanishing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/surface_geometry.hpp"

namespace qv::algo {

namespace {

using Vec3 = std::array<double, 3>;

// Camera-space vector helpers. Depth is component 2, the value that extend_vanishing_plane divides
// by when it projects back to the image.
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Maps a point through a homography, including the divide by the third homogeneous coordinate. A
// zero divisor yields infinity or NaN instead of an error, so callers test the result for
// finiteness or compare it in a way that NaN fails.
geom::Point apply(const geom::Matrix3& m, double x, double y) {
  const double w = m[6] * x + m[7] * y + m[8];
  return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

// Maps the unit square onto the quad, so (u, v) in 0..1 addresses the plane in perspective.
// Nullopt means the quad has no such map.
std::optional<geom::Matrix3> unit_map(const Quad& q) { return geom::rect_to_quad_homography({0, 0, 1, 1}, q); }

// The metric position of an image point on a plane: its plane coordinates scaled by the plane's size.
struct PlaneFrame {
  // The two methods undo each other: metric_of goes from image to unit square to metric size,
  // image_of goes back. Equal metric distances stand for equal lengths on the plane, however
  // foreshortened they look in the image.
  PlaneMetric metric;
  geom::Matrix3 inverse{};
  geom::Point metric_of(double x, double y) const {
    const geom::Point uv = apply(inverse, x, y);
    return {uv.x * metric.width, uv.y * metric.height};
  }
  geom::Point image_of(double mx, double my) const {
    return apply(metric.unit_to_image, mx / metric.width, my / metric.height);
  }
};

// Needs both the forward map and its inverse, and gives nullopt if either is lacking. An index
// outside model.planes throws, because the metric looks it up with at().
std::optional<PlaneFrame> plane_frame(const VanishingModel& model, size_t plane) {
  auto metric = vanishing_plane_metric(model, plane);
  if (!metric) return std::nullopt;
  auto inverse = geom::invert_matrix3(metric->unit_to_image);
  if (!inverse) return std::nullopt;
  return PlaneFrame{*metric, *inverse};
}

// An image rectangle from real bounds; none when a bound is not finite or the result is empty.
std::optional<geom::Rect> pixel_bounds(double x0, double y0, double x1, double y1) {
  // NaN passes through std::clamp unchanged and casting it to int32_t is undefined, so finiteness
  // has to be tested before the clamp.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
  // The cast truncates toward zero, so callers round with floor and ceil first to keep negative
  // bounds from shrinking.
  auto edge = [](double v) { return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)); };
  const geom::Rect r{edge(x0), edge(y0), edge(x1), edge(y1)};
  if (r.empty()) return std::nullopt;
  return r;
}

}  // namespace

std::optional<PlaneMetric> vanishing_plane_metric(const VanishingModel& model, size_t plane) {
  auto m = unit_map(model.planes.at(plane));
  if (!m) return std::nullopt;
  const geom::CameraQuad cam = vanishing_plane_camera(model, plane);
  const auto& P = cam.corners;
  PlaneMetric out;
  out.unit_to_image = *m;
  // Width averages the two opposite camera-space edges 0-1 and 3-2, height the edges 0-3 and 1-2,
  // which settles on one size when the lifted quad is not an exact rectangle.
  out.width = (norm(sub(P[0], P[1])) + norm(sub(P[3], P[2]))) / 2;
  out.height = (norm(sub(P[0], P[3])) + norm(sub(P[1], P[2]))) / 2;
  return out;
}

geom::CameraQuad vanishing_plane_camera(const VanishingModel& model, size_t plane) {
  return geom::lift_quad_to_camera(model.planes.at(plane), model.focal, model.principal);
}

std::optional<size_t> find_vanishing_plane(const VanishingModel& model, const geom::Point& point) {
  // Searches from the last plane to the first, so where planes overlap the most recently added one
  // wins. Planes that cannot be mapped or inverted are passed over.
  for (size_t i = model.planes.size(); i-- > 0;) {
    auto m = unit_map(model.planes[i]);
    if (!m) continue;
    auto inv = geom::invert_matrix3(*m);
    if (!inv) continue;
    const geom::Point uv = apply(*inv, point.x, point.y);
    // Borders count as inside, and a NaN coordinate fails the comparisons.
    if (uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1) return i;
  }
  return std::nullopt;
}

// Grows a new plane hinged on one edge of plane `from` and returns its index. `angle` is the angle
// in degrees between the two planes, `depth` the new plane's reach relative to the old one's side
// next to the hinge. The model is changed only on success.
std::optional<size_t> extend_vanishing_plane(VanishingModel& model, size_t from, int edge, double angle,
                                             double depth) {
  if (edge < 0 || edge > 3 || !std::isfinite(angle) || !std::isfinite(depth)) return std::nullopt;
  const geom::CameraQuad cam = vanishing_plane_camera(model, from);
  // The hinge runs from R to S, and Q is R's other neighbour, so R - Q points out of the old plane
  // across the hinge. For edge 0 these are corners 0, 1 and 3.
  const Vec3 R = cam.corners[edge], S = cam.corners[(edge + 1) % 4], Q = cam.corners[(edge + 3) % 4];
  // The 1e-300 floor turns a collapsed edge into a zero vector instead of dividing by zero.
  const Vec3 k = scale(sub(S, R), 1 / std::max(norm(sub(S, R)), 1e-300));
  const Vec3 w = scale(sub(R, Q), 1 / std::max(norm(sub(R, Q)), 1e-300));
  // An angle of 180 gives theta 0, so the new plane continues the old one flat; 90 gives a quarter
  // turn.
  const double theta = (180 - angle) * std::numbers::pi / 180;
  const double D = std::max(depth, 0.05) * norm(sub(R, Q));
  auto rotated = [&](double t) {
    // Rodrigues' rotation of the outward direction w about the hinge axis k. With w perpendicular
    // to k and t a quarter turn, only cross(k, w) remains.
    const Vec3 r = add(add(scale(w, std::cos(t)), scale(cross(k, w), std::sin(t))), scale(k, dot(k, w) * (1 - std::cos(t))));
    return scale(r, D);
  };
  // All four corners must lie in front of the camera, since project divides by their depth.
  auto valid = [&](const Vec3& off) {
    return R[2] > 1e-9 && S[2] > 1e-9 && add(R, off)[2] > 1e-9 && add(S, off)[2] > 1e-9;
  };
  // Unit normal of the candidate plane, flipped to point toward the camera at the origin, so both
  // candidates can be compared by the side the viewer sees.
  auto facing_normal = [&](const Vec3& off) {
    Vec3 n = cross(sub(S, R), off);
    n = scale(n, 1 / std::max(norm(n), 1e-300));
    return dot(n, R) > 0 ? scale(n, -1) : n;
  };
  const Vec3 plus = rotated(theta), minus = rotated(-theta);
  const bool plus_ok = valid(plus), minus_ok = valid(minus);
  if (!plus_ok && !minus_ok) return std::nullopt;
  Vec3 off = plus_ok ? plus : minus;
  // The fold can go either way. When both are possible, the one whose visible side faces the old
  // plane more wins, and a tie keeps the positive rotation.
  if (plus_ok && minus_ok && dot(facing_normal(minus), sub(Q, R)) > dot(facing_normal(plus), sub(Q, R))) off = minus;

  auto project = [&](const Vec3& p) {
    return geom::Point{p[0] * model.focal / p[2] + model.principal.x, p[1] * model.focal / p[2] + model.principal.y};
  };
  const geom::Point r = project(R), s = project(S), rf = project(add(R, off)), sf = project(add(S, off));
  Quad q;
  // The corner order puts the far side rf-sf at the same edge number in the new quad and the hinge
  // at the opposite one. Extending the new plane by the same edge therefore carries on outward,
  // and u and v keep their directions.
  switch (edge) {
    case 0: q = {rf, sf, s, r}; break;
    case 1: q = {r, rf, sf, s}; break;
    case 2: q = {s, r, rf, sf}; break;
    default: q = {sf, s, r, rf}; break;
  }
  model.planes.push_back(q);
  return model.planes.size() - 1;
}

VanishingClone clone_in_vanishing_planes(const VanishingModel& model, raster::Surface& surface,
                                         const geom::Point& source, std::span<const geom::Point> points,
                                         double size, double hardness, float opacity, uint64_t& pixel_budget) {
  VanishingClone out;
  if (points.empty()) return out;
  // The planes are chosen once, from the source and the first point. Later points are measured on
  // that same destination plane even if they leave it.
  const auto src_plane = find_vanishing_plane(model, source);
  const auto dst_plane = find_vanishing_plane(model, points[0]);
  if (!src_plane || !dst_plane) return out;
  const auto src = plane_frame(model, *src_plane);
  const auto dst = plane_frame(model, *dst_plane);
  if (!src || !dst) return out;

  const geom::Point first = dst->metric_of(points[0].x, points[0].y);
  const geom::Point from = src->metric_of(source.x, source.y);
  // A fixed offset in metric units ties the source to the first point, so the copy follows both
  // perspectives as the stroke moves.
  const double ox = from.x - first.x, oy = from.y - first.y;
  const geom::Point edge = dst->metric_of(points[0].x + size / 2, points[0].y);
  // The dab radius is half the brush size measured on the plane at the first point. It then stays
  // constant in metric units, so dabs shrink in the image as the plane recedes. The negated test
  // also replaces NaN.
  double L = std::hypot(edge.x - first.x, edge.y - first.y);
  if (!(L >= 1e-9)) L = 1e-9;
  // Capped below 1 because the falloff divides by 1 - h.
  const double h = std::clamp(hardness, 0.0, 0.99);
  const raster::Surface snapshot = surface;  // shares the tiles: the stroke never clones its own paint
  const size_t n = raster::samples_per_pixel(surface.format);
  std::vector<float> a(n), b(n), c(n), d(n);

  for (const geom::Point& p : points) {
    const geom::Point C = dst->metric_of(p.x, p.y);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // Sixteen points on the dab's metric circle are projected to find its box in the image.
    for (int k = 0; k < 16; ++k) {
      const double t = 2 * std::numbers::pi * k / 16;
      const geom::Point q = dst->image_of(C.x + L * std::cos(t), C.y + L * std::sin(t));
      x0 = std::min(x0, q.x);
      y0 = std::min(y0, q.y);
      x1 = std::max(x1, q.x);
      y1 = std::max(y1, q.y);
    }
    const auto rect = pixel_bounds(std::floor(x0), std::floor(y0), std::ceil(x1) + 1, std::ceil(y1) + 1);
    if (!rect || rect->width() > 4096 || rect->height() > 4096) continue;
    // The budget is the caller's and carries over between calls. Running out ends the stroke, but
    // dabs already written stay.
    if (rect->area() > pixel_budget) {
      out.over_budget = true;
      return out;
    }
    pixel_budget -= rect->area();
    // The destination is read from the live surface, so overlapping dabs build up, while source
    // samples come from the snapshot.
    auto region = raster::read_region(surface, *rect);
    if (!region) continue;
    std::vector<float>& px = *region;
    bool reached = false;
    const size_t w = static_cast<size_t>(rect->width());
    for (int64_t y = rect->y0; y < rect->y1; ++y)
      for (int64_t x = rect->x0; x < rect->x1; ++x) {
        const geom::Point m = dst->metric_of(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
        const double e = std::hypot(m.x - C.x, m.y - C.y) / L;
        // Written negated so that a NaN distance is skipped too.
        if (!(e < 1)) continue;
        reached = true;
        const geom::Point s = src->image_of(m.x + ox, m.y + oy);
        // Pixel centres sit at half coordinates, so subtracting 0.5 makes the floor and fraction
        // address the four surrounding pixels.
        const double sx = s.x - 0.5, sy = s.y - 0.5;
        if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
        const double fx0 = std::floor(sx), fy0 = std::floor(sy);
        // The upper limit is one below the int32_t maximum so that ix + 1 cannot overflow.
        const auto ix = static_cast<int32_t>(std::clamp(fx0, -2147483648.0, 2147483646.0));
        const auto iy = static_cast<int32_t>(std::clamp(fy0, -2147483648.0, 2147483646.0));
        const float fx = static_cast<float>(sx - fx0), fy = static_cast<float>(sy - fy0);
        raster::sample_pixel(snapshot, ix, iy, a);
        raster::sample_pixel(snapshot, ix + 1, iy, b);
        raster::sample_pixel(snapshot, ix, iy + 1, c);
        raster::sample_pixel(snapshot, ix + 1, iy + 1, d);
        // Full strength up to the hardness radius, then a smoothstep down to zero at the rim. With
        // h = 0.5 and e = 0.9, t is 0.2 and the weight is 2.6 * 0.04 = 0.104 times opacity.
        const double t = e <= h ? 1.0 : 1.0 - (e - h) / (1.0 - h);
        const float weight = static_cast<float>((3 - 2 * t) * t * t) * opacity;
        float* dp = px.data() + (static_cast<size_t>(y - rect->y0) * w + static_cast<size_t>(x - rect->x0)) * n;
        for (size_t ch = 0; ch < n; ++ch) {
          const float top = a[ch] + (b[ch] - a[ch]) * fx, bottom = c[ch] + (d[ch] - c[ch]) * fx;
          const float sv = top + (bottom - top) * fy;
          dp[ch] = dp[ch] + (sv - dp[ch]) * weight;
        }
      }
    if (!reached) continue;
    if (raster::write_region(surface, *rect, px)) ++out.dabs;
  }
  return out;
}

// Places the image's top-left corner at `at`, in the plane's unit coordinates, and makes its width
// cover `span` of the plane's width. Returns a new surface holding only the clipped paste.
std::optional<raster::Surface> paste_into_vanishing_plane(const VanishingModel& model, size_t plane,
                                                          const raster::Surface& image, const geom::Rect& image_rect,
                                                          const geom::Point& at, double span) {
  const auto metric = vanishing_plane_metric(model, plane);
  if (!metric || image_rect.width() < 1 || image_rect.height() < 1) return std::nullopt;
  if (!(span > 0) || !std::isfinite(span) || !(metric->height > 0) || !std::isfinite(at.x) || !std::isfinite(at.y))
    return std::nullopt;
  const double W = static_cast<double>(image_rect.width());
  // The vertical scale is corrected by the plane's proportions so the image keeps its own. On a 4
  // by 2 plane, a 200 by 100 image with span 0.5 gets su 0.0025 and sv 0.005, covering 2 by 1
  // metric units.
  const double su = span / W, sv = span * (metric->width / metric->height) / W;
  if (!(su > 0) || !(sv > 0) || !std::isfinite(su) || !std::isfinite(sv)) return std::nullopt;
  const double x0 = image_rect.x0, y0 = image_rect.y0;

  // Only image pixels that can land inside the plane's unit square are resampled (three pixels more for
  // the bicubic taps), so a paste far wider than its plane costs no more than the plane.
  const auto reach = pixel_bounds(std::floor(x0 + (0 - at.x) / su) - 3, std::floor(y0 + (0 - at.y) / sv) - 3,
                                  std::ceil(x0 + (1 - at.x) / su) + 4, std::ceil(y0 + (1 - at.y) / sv) + 4);
  if (!reach) return std::nullopt;
  const geom::Rect rect = geom::rect_intersect(image_rect, *reach);
  if (rect.empty()) return std::nullopt;

  // Resampling keeps the source's format; the paste needs coverage, so an image without alpha is copied
  // into the same mode with alpha, opaque over the rectangle.
  raster::Surface with_alpha;
  const raster::Surface* src = &image;
  if (!image.format.alpha) {
    raster::PixelFormat f = image.format;
    f.alpha = true;
    with_alpha = raster::new_surface(f);
    const size_t nc = raster::channel_count(f.mode);
    // Works in bands of 64 rows to bound the buffers. The 64-bit counter keeps y += 64 from
    // overflowing near the int32_t limit.
    for (int64_t y = rect.y0; y < rect.y1; y += 64) {
      const geom::Rect band{rect.x0, static_cast<int32_t>(y), rect.x1, static_cast<int32_t>(std::min<int64_t>(y + 64, rect.y1))};
      auto v = raster::read_region(image, band);
      if (!v) return std::nullopt;
      std::vector<float> out(band.area() * (nc + 1));
      for (size_t p = 0; p < band.area(); ++p) {
        std::copy_n(v->begin() + static_cast<ptrdiff_t>(p * nc), nc, out.begin() + static_cast<ptrdiff_t>(p * (nc + 1)));
        out[p * (nc + 1) + nc] = 1;
      }
      if (!raster::write_region(with_alpha, band, out)) return std::nullopt;
    }
    src = &with_alpha;
  }

  // T takes image pixels to unit coordinates, sending (x0, y0) to `at`; multiplying by
  // unit_to_image on the left then carries them into the document.
  const geom::Matrix3 T{su, 0, at.x - su * x0, 0, sv, at.y - sv * y0, 0, 0, 1};
  const geom::Matrix3 forward = geom::multiply_matrix3(metric->unit_to_image, T);
  // A source pixel magnified across many planes would make the resampler write far beyond the plane,
  // only for the clip to erase it: such a paste is bounded by the plane's own box instead of its image.
  const auto written = raster::projective_bounds(rect, forward);
  if (!written) return std::nullopt;
  const Quad& q = model.planes[plane];
  double qx0 = INFINITY, qy0 = INFINITY, qx1 = -INFINITY, qy1 = -INFINITY;
  for (const geom::Point& c : q) {
    qx0 = std::min(qx0, c.x), qy0 = std::min(qy0, c.y), qx1 = std::max(qx1, c.x), qy1 = std::max(qy1, c.y);
  }
  const double plane_area = (qx1 - qx0 + 16) * (qy1 - qy0 + 16);
  // For a plane box of 100 by 100 the limit is 16 * 116 * 116 + 16777216 = 16992512 pixels.
  if (static_cast<double>(written->area()) > 16 * plane_area + double(1 << 24)) return std::nullopt;
  raster::Surface warped = raster::warp_surface_projective(*src, rect, forward, raster::Interpolation::Bicubic);
  const geom::Rect bounds = raster::surface_content_bounds(warped);
  // A paste with no content is still a success and returns the empty surface, not nullopt.
  if (bounds.empty()) return warped;
  const auto inverse = geom::invert_matrix3(metric->unit_to_image);
  const size_t n = raster::samples_per_pixel(warped.format);
  for (int64_t y = bounds.y0; y < bounds.y1; y += 64) {
    const geom::Rect band{bounds.x0, static_cast<int32_t>(y), bounds.x1,
                          static_cast<int32_t>(std::min<int64_t>(y + 64, bounds.y1))};
    auto v = raster::read_region(warped, band);
    if (!v) continue;
    const size_t w = static_cast<size_t>(band.width());
    for (size_t p = 0; p < band.area(); ++p) {
      bool inside = false;
      if (inverse) {
        const geom::Point uv = apply(*inverse, static_cast<double>(band.x0) + static_cast<double>(p % w) + 0.5,
                                     static_cast<double>(band.y0) + static_cast<double>(p / w) + 0.5);
        inside = uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1;
      }
      // Clipping clears only alpha, the last sample of each pixel, and decides by the pixel's
      // centre, so the plane's border is hard-edged.
      if (!inside) (*v)[p * n + n - 1] = 0;
    }
    if (!raster::write_region(warped, band, *v)) continue;
  }
  raster::drop_default_tiles(warped);
  return warped;
}

}  // namespace qv::algo
