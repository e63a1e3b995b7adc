// Features, robust motion fits and pair matching of panorama registration.
#include "algo/panorama.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fault.hpp"
#include "algo/photo_util.hpp"
#include "base/hash.hpp"

namespace qv::algo {

// Takes an image pixel to panorama coordinates in a fixed order: subtract the centre, scale
// radially by k1, bend onto a cylinder (projection 1) or a sphere (other non-zero values), then
// apply the matrix. panorama_to_camera undoes these steps in reverse, so the two must change
// together. With focal 1000, a cylinder point 1000 right of the centre gets u = 1000 x atan2(1000,
// 1000) = 785.4.
Point2 camera_to_panorama(const PanoramaTransform& camera, double x, double y) {
  double ex = x - camera.centre_x, ey = y - camera.centre_y;
  const double f = camera.focal;
  // The squared radius is divided by the squared focal length, so k1 has no unit: 0.1 at a radius
  // of one focal length gives a scale of 1.1 at any image size.
  if (camera.k1 != 0) {
    const double scale = 1 + camera.k1 * (ex * ex + ey * ey) / (f * f);
    ex *= scale;
    ey *= scale;
  }
  double u = ex, v = ey;
  if (camera.projection == 1) {
    u = f * std::atan2(ex, f);
    v = f * ey / std::hypot(ex, f);
  } else if (camera.projection != 0) {
    u = f * std::atan2(ex, f);
    v = f * std::atan2(ey, std::hypot(ex, f));
  }
  return map_point(camera.matrix, {u, v});
}

// Undoes the bend, then the radial distortion, then the centring, the reverse of
// camera_to_panorama before its matrix. Gives nullopt where no usable image point exists, so
// callers must expect holes.
std::optional<Point2> unproject_camera_point(const PanoramaTransform& camera, double u, double v) {
  const double f = camera.focal;
  double ex = u, ey = v;
  if (camera.projection != 0) {
    const double a = u / f, b = v / f;
    // The limit lies just below pi / 2 (1.5708), where the tangent runs off to infinity and then
    // changes sign. The negated comparison also turns away NaN.
    if (!(std::fabs(a) < 1.55)) return std::nullopt;
    if (camera.projection == 1) {
      ex = f * std::tan(a);
      // The forward step divided by hypot(ex, f), which equals f / cos(a) once ex = f tan(a); so
      // ey = v / cos(a).
      ey = v / std::cos(a);
    } else {
      if (!(std::fabs(b) < 1.55)) return std::nullopt;
      ex = f * std::tan(a);
      // Here the forward step took the angle of ey against hypot(ex, f) = f / cos(a), so ey is
      // that length times tan(b).
      ey = f * std::tan(b) / std::cos(a);
    }
  }
  const double rho = std::hypot(ex, ey);
  // The distorted radius is rho = r (1 + k r^2), which is solved for r by up to eight Newton steps
  // starting at rho. A radius near zero skips this, since the scaling below divides by rho and the
  // distortion vanishes at the centre anyway.
  if (camera.k1 != 0 && rho > 1e-9) {
    const double k = camera.k1 / (f * f);
    double r = rho;
    for (int step = 0; step < 8; ++step) {
      const double d = 1 + 3 * k * r * r;
      // Stops before dividing by a vanishing slope, where the distortion curve turns back; r keeps
      // the value reached so far.
      if (!(std::fabs(d) >= 1e-9)) break;
      r -= (r * (1 + k * r * r) - rho) / d;
    }
    // A zero or negative root would collapse the point onto the centre or mirror it to the other
    // side, so it counts as no solution.
    if (!std::isfinite(r) || !(r > 0)) return std::nullopt;
    ex *= r / rho;
    ey *= r / rho;
  }
  return Point2{camera.centre_x + ex, camera.centre_y + ey};
}

// Inverts the matrix through its cofactors, divides by the homogeneous w and leaves the rest to
// unproject_camera_point. A nearly singular matrix gives nullopt.
std::optional<Point2> panorama_to_camera(const PanoramaTransform& camera, double x, double y) {
  const Matrix3& m = camera.matrix;
  const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[2] * m[7] - m[1] * m[8], c02 = m[1] * m[5] - m[2] * m[4];
  const double c10 = m[5] * m[6] - m[3] * m[8], c11 = m[0] * m[8] - m[2] * m[6], c12 = m[2] * m[3] - m[0] * m[5];
  const double c20 = m[3] * m[7] - m[4] * m[6], c21 = m[1] * m[6] - m[0] * m[7], c22 = m[0] * m[4] - m[1] * m[3];
  const double det = m[0] * c00 + m[1] * c10 + m[2] * c20;
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  const double u = (c00 * x + c01 * y + c02) / det, v = (c10 * x + c11 * y + c12) / det;
  const double w = (c20 * x + c21 * y + c22) / det;
  // Only a positive w is accepted: zero is the horizon, and a negative value would bring in a
  // mirrored point from behind the camera.
  if (!(w > 1e-12)) return std::nullopt;
  return unproject_camera_point(camera, u / w, v / w);
}

// Walks all four image edges at 33 points each instead of taking only the corners, because
// projected edges curve. On a cylinder the top edge bulges furthest at the middle column, which t
// = 16/32 hits when the matrix adds no rotation.
std::array<double, 4> camera_panorama_bounds(const PanoramaTransform& camera, double width, double height) {
  constexpr double kMax = std::numeric_limits<double>::max();
  std::array<double, 4> box{kMax, kMax, -kMax, -kMax};
  // The box value is the first argument of min and max, so a NaN coordinate compares false and
  // leaves the box as it was.
  auto widen = [&](double x, double y) {
    const Point2 p = camera_to_panorama(camera, x, y);
    box[0] = std::min(box[0], p[0]);
    box[1] = std::min(box[1], p[1]);
    box[2] = std::max(box[2], p[0]);
    box[3] = std::max(box[3], p[1]);
  };
  for (int i = 0; i <= 32; ++i) {
    const double t = i / 32.0;
    widen(t * width, 0);
    widen(t * width, height);
    widen(0, t * height);
    widen(width, t * height);
  }
  return box;
}

// Rescales a camera so that a pixel scaled by s lands at the old panorama position scaled by s.
// The matrix becomes S M S^-1 with S = diag(s, s, 1): translations grow by s and the perspective
// terms shrink by it. k1 stays because it is relative to the focal length. The scale s must not be
// zero.
PanoramaTransform scale_camera(const PanoramaTransform& camera, double s) {
  PanoramaTransform out = camera;
  out.focal *= s;
  out.centre_x *= s;
  out.centre_y *= s;
  out.matrix[2] *= s;
  out.matrix[5] *= s;
  out.matrix[6] /= s;
  out.matrix[7] /= s;
  return out;
}

// The block sizes here must agree with what block_matrix reads and initial_adjust_params writes
// for the same kind; otherwise each later image would read its neighbour's parameters.
size_t adjust_params_per_image(MotionKind kind) {
  switch (kind) {
    case MotionKind::Rigid: return 3;
    case MotionKind::Similarity: return 4;
    case MotionKind::Homography: return 8;
    case MotionKind::Translation:
    default: return 2;
  }
}

namespace {

// Builds the matrix from one image's parameter block, the counterpart of initial_adjust_params.
// Rigid holds an angle and a shift; Similarity holds scale times cosine and scale times sine,
// which keeps it linear; Homography fixes its last entry at 1.
Matrix3 block_matrix(MotionKind kind, const double* b) {
  switch (kind) {
    case MotionKind::Rigid: {
      const double c = std::cos(b[0]), s = std::sin(b[0]);
      return {c, -s, b[1], s, c, b[2], 0, 0, 1};
    }
    case MotionKind::Similarity: return {b[0], -b[1], b[2], b[1], b[0], b[3], 0, 0, 1};
    case MotionKind::Homography: return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], 1};
    case MotionKind::Translation:
    default: return {1, 0, b[0], 0, 1, b[1], 0, 0, 1};
  }
}

}  // namespace

// Turns the flat parameter vector into cameras. Its layout is one block per free image in the
// order of free_images, then k1 if distortion is estimated, then the logarithm of the focal length
// if that is free. The reference keeps its given placement, which pins the whole panorama; an
// image neither free nor the reference is marked kNotPlaced.
std::vector<PanoramaTransform> unpack_adjust_params(const AdjustProblem& problem, std::span<const double> p) {
  const size_t k = problem.params_per_image;
  QV_ASSERT(p.size() >= problem.free_images.size() * k + (problem.estimate_distortion ? 1 : 0) +
                            (problem.focal_free ? 1 : 0),
            "unpack_adjust_params: parameter vector too short");
  std::vector<PanoramaTransform> cameras(problem.image_count);
  for (size_t i = 0; i < problem.image_count; ++i) {
    PanoramaTransform& c = cameras[i];
    std::optional<Matrix3> m;
    if (i == problem.reference) {
      if (i < problem.placement.size()) m = problem.placement[i];
    } else {
      // The position in free_images, not the image index, selects the block. With free images 0,
      // 2, 3 and three parameters each, image 2 is at position 1 and reads p[3] to p[5].
      const auto it = std::find(problem.free_images.begin(), problem.free_images.end(), i);
      if (it != problem.free_images.end())
        m = block_matrix(problem.kind, p.data() + static_cast<size_t>(it - problem.free_images.begin()) * k);
    }
    if (!m) {
      c.projection = kNotPlaced;
      continue;
    }
    c.matrix = *m;
    // The exponential keeps the focal length positive whatever step the solver takes. Reading
    // p.back() relies on the focal parameter being appended last, after k1.
    c.focal = problem.focal_free ? std::exp(p.back()) : problem.focal;
    const auto size = i < problem.image_sizes.size() ? problem.image_sizes[i] : std::array<double, 2>{0, 0};
    c.centre_x = size[0] / 2;
    c.centre_y = size[1] / 2;
    c.k1 = problem.estimate_distortion ? p[problem.free_images.size() * k] : 0;
    c.projection = problem.projection;
  }
  return cameras;
}

// Returns the x and y distance in the panorama between the two views of each correspondence,
// followed by the priors. The priors must stay at the end, since estimate_panorama_cameras cuts
// them off there to compute the rms.
std::vector<double> adjust_residuals(const AdjustProblem& problem, std::span<const double> p) {
  const std::vector<PanoramaTransform> cameras = unpack_adjust_params(problem, p);
  std::vector<double> out;
  for (const CorrespondenceSet& set : problem.correspondences) {
    if (set.a >= cameras.size() || set.b >= cameras.size()) continue;
    const PanoramaTransform& ca = cameras[set.a];
    const PanoramaTransform& cb = cameras[set.b];
    // Whether a set is skipped depends on the problem alone, not on p, so the vector has the same
    // length for every trial. adjust_jacobian_column subtracts two of these vectors row by row and
    // needs that.
    if (ca.projection == kNotPlaced || cb.projection == kNotPlaced) continue;
    const size_t n = std::min(set.points_a.size(), set.points_b.size());
    for (size_t j = 0; j < n; ++j) {
      const Point2 pa = camera_to_panorama(ca, set.points_a[j][0], set.points_a[j][1]);
      const Point2 pb = camera_to_panorama(cb, set.points_b[j][0], set.points_b[j][1]);
      out.push_back(pa[0] - pb[0]);
      out.push_back(pa[1] - pb[1]);
    }
  }
  // A pull towards no distortion: k1 = 0.05 costs as much as one point being off by one panorama
  // unit.
  if (problem.estimate_distortion) out.push_back(20 * p[problem.free_images.size() * problem.params_per_image]);
  // A pull towards the starting focal length, equal for halving and doubling: either gives a
  // residual of size 2 x ln 2 = 1.39.
  if (problem.focal_free) out.push_back(2 * (p.back() - std::log(problem.focal)));
  return out;
}

// Writes the starting blocks in the order unpack_adjust_params reads them. Each listed image must
// have a placement, because a skipped one would shift the blocks after it; the caller lists placed
// images only.
std::vector<double> initial_adjust_params(std::span<const size_t> free_images,
                                          std::span<const std::optional<Matrix3>> placements, MotionKind kind) {
  std::vector<double> out;
  for (size_t i : free_images) {
    if (i >= placements.size() || !placements[i]) continue;
    // Brings the last entry to 1, the form block_matrix rebuilds, so that the blocks need not
    // store it.
    Matrix3 h = *placements[i];
    const double last = h[8];
    for (double& e : h) e /= last;
    switch (kind) {
      case MotionKind::Rigid: out.insert(out.end(), {std::atan2(h[3], h[0]), h[2], h[5]}); break;
      case MotionKind::Similarity: out.insert(out.end(), {h[0], h[3], h[2], h[5]}); break;
      case MotionKind::Homography: out.insert(out.end(), h.begin(), h.begin() + 8); break;
      case MotionKind::Translation:
      default: out.insert(out.end(), {h[2], h[5]}); break;
    }
  }
  return out;
}

// Estimates the derivative of all residuals by parameter j with a central difference, at the cost
// of two full residual passes. It works on its own copy of p, which lets bundle_adjust run the
// columns in parallel.
std::vector<double> adjust_jacobian_column(const AdjustProblem& problem, std::span<const double> p, size_t j) {
  QV_ASSERT(j < p.size(), "adjust_jacobian_column: no such parameter");
  std::vector<double> q(p.begin(), p.end());
  // The step grows with the parameter so that it isn't lost in rounding: a value of 0 moves by
  // 1e-6, a shift of 999 by 1e-3.
  const double delta = (std::fabs(p[j]) + 1) * 1e-6;
  q[j] = p[j] + delta;
  const std::vector<double> up = adjust_residuals(problem, q);
  q[j] = q[j] - 2 * delta;  // from the raised value, as the forward step left it
  const std::vector<double> down = adjust_residuals(problem, q);
  std::vector<double> column(up.size());
  for (size_t r = 0; r < up.size(); ++r) column[r] = (up[r] - down[r]) / (2 * delta);
  return column;
}

// On a cylinder, turning the camera sideways becomes a plain shift, so the curved layouts need no
// more than a rigid motion between images. Auto shares the Translation result with Reposition, but
// align_panorama picks a concrete layout before it gets here.
MotionKind layout_motion_kind(PanoramaLayout layout) {
  switch (layout) {
    case PanoramaLayout::Perspective: return MotionKind::Homography;
    case PanoramaLayout::Cylindrical:
    case PanoramaLayout::Spherical: return MotionKind::Rigid;
    case PanoramaLayout::Collage: return MotionKind::Similarity;
    case PanoramaLayout::Reposition:
    case PanoramaLayout::Auto: break;
  }
  return MotionKind::Translation;
}

// The numbers are the projection codes that camera_to_panorama, unproject_camera_point and
// project_point branch on.
uint8_t layout_projection(PanoramaLayout layout) {
  if (layout == PanoramaLayout::Cylindrical) return 1;
  if (layout == PanoramaLayout::Spherical) return 2;
  return 0;
}

// The stride that thins a pair to at most 80 correspondences, rounded up: 80 inliers give 1, 200
// give 3 and keep 67. The lower bound of 1 keeps a loop that advances by it from standing still.
size_t correspondence_step(size_t inliers) { return std::max<size_t>((inliers + 79) / 80, 1); }

// A valid given index wins; otherwise the image with the most inliers summed over its pairs does.
// Ties go to the image nearest the middle of the list, and at equal distance to the later one:
// among five images with 1 and 3 tied, 3 is chosen.
size_t choose_reference(size_t image_count, std::span<const AcceptedPair> pairs, std::optional<size_t> given) {
  if (given && *given < image_count) return *given;
  std::vector<size_t> degree(image_count, 0);
  for (const AcceptedPair& p : pairs) {
    if (p.a < image_count) degree[p.a] += p.inliers;
    if (p.b < image_count) degree[p.b] += p.inliers;
  }
  const size_t middle = image_count / 2;
  size_t best = 0;
  // The indices are unsigned, so the smaller is subtracted from the larger to avoid wrapping
  // round.
  auto distance = [middle](size_t i) { return i > middle ? i - middle : middle - i; };
  for (size_t i = 1; i < image_count; ++i)
    if (degree[i] > degree[best] || (degree[i] == degree[best] && distance(i) <= distance(best))) best = i;
  return best;
}

namespace {

// The same centring and bend as camera_to_panorama, without distortion or matrix. The two must
// agree, because a motion fitted between points projected here becomes the starting camera matrix
// there.
Point2 project_point(Point2 p, double w, double h, double f, uint8_t projection) {
  const double u = p[0] - w / 2, v = p[1] - h / 2;
  if (projection == 1) return {f * std::atan2(u, f), v * f / std::hypot(u, f)};
  if (projection == 2) return {f * std::atan2(u, f), f * std::atan2(v, std::hypot(u, f))};
  return {u, v};
}

// Inverts by cofactors over the determinant. Callers must handle nullopt, which stands for a
// nearly singular or NaN matrix.
std::optional<Matrix3> invert(const Matrix3& m) {
  const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[2] * m[7] - m[1] * m[8], c02 = m[1] * m[5] - m[2] * m[4];
  const double c10 = m[5] * m[6] - m[3] * m[8], c11 = m[0] * m[8] - m[2] * m[6], c12 = m[2] * m[3] - m[0] * m[5];
  const double c20 = m[3] * m[7] - m[4] * m[6], c21 = m[1] * m[6] - m[0] * m[7], c22 = m[0] * m[4] - m[1] * m[3];
  const double det = m[0] * c00 + m[1] * c10 + m[2] * c20;
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  return Matrix3{c00 / det, c01 / det, c02 / det, c10 / det, c11 / det, c12 / det, c20 / det, c21 / det, c22 / det};
}

// Row-major product; applied to a point, b acts first and a second, the order the chaining of
// placements depends on.
Matrix3 mat_mul(const Matrix3& a, const Matrix3& b) {
  Matrix3 out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
  return out;
}

double sum_of_squares(std::span<const double> r, size_t count) {
  double s = 0;
  for (size_t i = 0; i < std::min(count, r.size()); ++i) s += r[i] * r[i];
  return s;
}

// Levenberg-Marquardt over the problem's parameters: at most 40 steps, 8 damping tries each.
std::vector<double> bundle_adjust(const AdjustProblem& problem, std::vector<double> p) {
  // The damping carries over between steps: each failed try multiplies it by 10, towards short and
  // cautious steps, and each success by 0.3, towards full Gauss-Newton steps. Eight failures from
  // 0.001 reach 1e5.
  double lambda = 0.001;
  std::vector<double> r = adjust_residuals(problem, p);
  double cost = sum_of_squares(r, r.size());
  const size_t m = p.size();
  for (int iteration = 0; iteration < 40; ++iteration) {
    std::vector<std::vector<double>> columns(m);
    // Each task writes only its own column, while the problem and p are merely read, so no locking
    // is needed.
    tbb::parallel_for(size_t{0}, m, [&](size_t j) { columns[j] = adjust_jacobian_column(problem, p, j); });
    std::vector<double> a(m * m, 0.0), g(m, 0.0);
    // Forms the normal equations: a is the Jacobian's transpose times itself, computed for one
    // triangle and mirrored, and g is the negated gradient, so the solution is added to p rather
    // than subtracted.
    for (size_t i = 0; i < m; ++i) {
      for (size_t j = i; j < m; ++j) {
        double s = 0;
        for (size_t k = 0; k < r.size(); ++k) s += columns[i][k] * columns[j][k];
        a[i * m + j] = a[j * m + i] = s;
      }
      double s = 0;
      for (size_t k = 0; k < r.size(); ++k) s += columns[i][k] * r[k];
      g[i] = -s;
    }
    bool improved = false;
    double new_cost = cost;
    for (int attempt = 0; attempt < 8; ++attempt) {
      // Damping starts again from the undamped matrix at each try, so earlier values of lambda
      // don't pile up on the diagonal.
      std::vector<double> damped = a;
      // The added amount scales with each diagonal entry, which suits parameters of very different
      // size such as angles and shifts. The small constant keeps a parameter without influence
      // from leaving a zero row.
      for (size_t j = 0; j < m; ++j) damped[j * m + j] = a[j * m + j] + lambda * (a[j * m + j] + 1e-9);
      const auto d = solve_linear_system(m, std::move(damped), g);
      if (d) {
        std::vector<double> trial = p;
        for (size_t j = 0; j < m; ++j) trial[j] += (*d)[j];
        std::vector<double> tr = adjust_residuals(problem, trial);
        const double tc = sum_of_squares(tr, tr.size());
        // Only a strict decrease is taken, and a NaN cost fails the comparison as well. Parameters
        // and residuals are replaced together, so the next step's gradient belongs to the current
        // p.
        if (tc < cost) {
          p = std::move(trial);
          r = std::move(tr);
          new_cost = tc;
          lambda = std::max(0.3 * lambda, 1e-9);
          improved = true;
          break;
        }
      }
      lambda *= 10;
    }
    if (!improved) break;
    // Convergence is relative: at a cost of 500 the loop ends once a step gains 5e-8 or less. The
    // floor of 1e-12 keeps the tolerance above zero for a nearly perfect fit.
    const double tolerance = r.empty() ? 1e-22 : 1e-10 * std::max(new_cost, 1e-12);
    const double decrease = cost - new_cost;
    cost = new_cost;
    if (!(decrease > tolerance)) break;
  }
  return p;
}

}  // namespace

// Fits a motion to each matched pair, chains the motions outwards from a reference image, then
// refines all cameras together with bundle_adjust. Returns nullopt if no pair survives or nothing
// links to the reference. Images without a chain to it come back as kNotPlaced.
std::optional<PanoramaAlignment> estimate_panorama_cameras(std::span<const ImageFeatures> images,
                                                           std::span<const PairMatches> pairs,
                                                           const AlignOptions& options, PanoramaLayout layout,
                                                           double focal) {
  const MotionKind kind = layout_motion_kind(layout);
  const uint8_t projection = layout_projection(layout);
  const size_t n = images.size();
  std::vector<AcceptedPair> accepted;
  std::vector<Matrix3> models;
  std::vector<CorrespondenceSet> sets;
  for (const PairMatches& pm : pairs) {
    if (pm.a >= n || pm.b >= n) continue;
    const auto wa = static_cast<double>(images[pm.a].width), ha = static_cast<double>(images[pm.a].height);
    const auto wb = static_cast<double>(images[pm.b].width), hb = static_cast<double>(images[pm.b].height);
    const size_t count = std::min(pm.points_a.size(), pm.points_b.size());
    std::vector<Point2> pa(count), pb(count);
    // Points are projected before the fit because the layout's motion kind holds between bent,
    // centred coordinates, not between raw pixels.
    for (size_t k = 0; k < count; ++k) {
      pa[k] = project_point(pm.points_a[k], wa, ha, focal, projection);
      pb[k] = project_point(pm.points_b[k], wb, hb, focal, projection);
    }
    // The tolerance follows the longer side of image a within 2 to 5: a side of 1000 gives 4, and
    // 4000 would give 16 but is held at 5.
    const double threshold = std::clamp(std::max(wa, ha) / 250, 2.0, 5.0);
    // The points of b come first, so the model maps b into a. The seed depends only on the pair,
    // which makes repeated runs give the same result.
    const auto fit = ransac_motion_model(kind, pb, pa, 600, threshold, pm.a * 977 + pm.b);
    if (!fit) continue;
    const size_t inliers = fit->inliers.size();
    if (inliers < 8 || static_cast<double>(inliers) < 0.5 * static_cast<double>(count)) continue;
    accepted.push_back({pm.a, pm.b, inliers});
    models.push_back(fit->model);
    CorrespondenceSet set;
    set.a = pm.a;
    set.b = pm.b;
    // Stores the raw pixel points, not the projected ones, since adjust_residuals sends them
    // through the full camera, whose focal length and distortion may still change.
    for (size_t k = 0; k < inliers; k += correspondence_step(inliers)) {
      set.points_a.push_back(pm.points_a[fit->inliers[k]]);
      set.points_b.push_back(pm.points_b[fit->inliers[k]]);
    }
    sets.push_back(std::move(set));
  }
  if (accepted.empty()) return std::nullopt;
  const size_t reference = choose_reference(n, accepted, options.reference);

  std::vector<std::optional<Matrix3>> placement(n);
  // Camera coordinates are centred, so shifting by half the size puts the pixels of an unbent,
  // undistorted reference at their own image coordinates.
  placement[reference] = Matrix3{1, 0, static_cast<double>(images[reference].width) / 2, 0, 1,
                                 static_cast<double>(images[reference].height) / 2, 0, 0, 1};
  // Grows a tree from the reference: each round takes the pair with the most inliers that joins a
  // placed image to an unplaced one, the earlier pair on ties. Every round places one image, so
  // the loop ends when no such pair is left.
  for (;;) {
    std::optional<size_t> chosen;
    for (size_t i = 0; i < accepted.size(); ++i) {
      const bool pa = placement[accepted[i].a].has_value(), pb = placement[accepted[i].b].has_value();
      if (pa == pb) continue;
      // With b placed, a can be reached only through the inverse model. Testing that here is what
      // allows the inverse to be dereferenced without a check when the pair is used.
      if (pb && !invert(models[i])) continue;
      if (!chosen || accepted[i].inliers > accepted[*chosen].inliers) chosen = i;
    }
    if (!chosen) break;
    const AcceptedPair& e = accepted[*chosen];
    // The model takes b to a, so b's placement is a's placement after the model; in the other
    // direction the inverse is used.
    if (placement[e.a])
      placement[e.b] = mat_mul(*placement[e.a], models[*chosen]);
    else
      placement[e.a] = mat_mul(*placement[e.b], *invert(models[*chosen]));
  }
  std::vector<size_t> free_images;
  for (size_t i = 0; i < n; ++i)
    if (placement[i] && i != reference) free_images.push_back(i);
  if (free_images.empty()) return std::nullopt;

  AdjustProblem problem;
  problem.estimate_distortion = options.estimate_distortion;
  problem.free_images = free_images;
  problem.params_per_image = adjust_params_per_image(kind);
  // Without a bend the focal length enters camera_to_panorama only through the k1 scale, so it is
  // left fixed for flat layouts.
  problem.focal_free = projection != 0;
  problem.focal = focal;
  problem.image_count = n;
  problem.reference = reference;
  problem.placement = placement;
  problem.kind = kind;
  problem.projection = projection;
  for (const ImageFeatures& im : images)
    problem.image_sizes.push_back({static_cast<double>(im.width), static_cast<double>(im.height)});
  problem.correspondences = sets;
  std::vector<double> p = initial_adjust_params(free_images, placement, kind);
  // The order matters: k1 goes directly after the image blocks and the focal logarithm last, where
  // unpack_adjust_params looks for them.
  if (problem.estimate_distortion) p.push_back(0);
  if (problem.focal_free) p.push_back(std::log(focal));
  problem.parameter_count = p.size();
  if (!p.empty()) p = bundle_adjust(problem, std::move(p));

  PanoramaAlignment out;
  out.cameras = unpack_adjust_params(problem, p);
  out.pairs = accepted;
  out.reference = reference;
  out.focal = problem.focal_free ? std::exp(p.back()) : focal;
  out.distortion = problem.estimate_distortion ? p[free_images.size() * problem.params_per_image] : 0;
  size_t stored = 0;
  for (const CorrespondenceSet& set : sets) stored += std::min(set.points_a.size(), set.points_b.size());
  const std::vector<double> r = adjust_residuals(problem, p);
  // Drops the priors from the tail so that rms measures point error alone. The divisor counts
  // points, not coordinates, so the result is a distance: errors of 3 in x and 4 in y at a single
  // point give 5.
  const size_t priors = (problem.estimate_distortion ? 1 : 0) + (problem.focal_free ? 1 : 0);
  const double squares = sum_of_squares(r, r.size() - std::min(priors, r.size()));
  out.rms = std::sqrt(squares / static_cast<double>(std::max<size_t>(stored, 1)));
  out.layout = layout;
  return out;
}

// Estimates the focal length from a homography taking b to a, assuming the camera only turned. In
// centred coordinates a rotation has orthogonal rows and columns of equal length, and each
// condition gives one estimate of the squared focal length. For a sideways turn by angle t, d2 is
// sin^2(t) / f^2 and the numerator of s2 is sin^2(t), so s2 = f^2.
std::optional<double> focal_from_homography(const Matrix3& h, Point2 centre_a, Point2 centre_b) {
  const Matrix3 ta{1, 0, -centre_a[0], 0, 1, -centre_a[1], 0, 0, 1};
  const Matrix3 tb{1, 0, centre_b[0], 0, 1, centre_b[1], 0, 0, 1};
  const Matrix3 c = mat_mul(mat_mul(ta, h), tb);
  const double a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3], a4 = c[4], a5 = c[5], a6 = c[6], a7 = c[7];
  // Chooses between two squared estimates. One is usable if it is positive and its divisor isn't
  // close to zero; if both are, the one with the larger divisor wins, as it suffers less from
  // noise.
  auto pick = [](double d1, double s1, double d2, double s2) -> std::optional<double> {
    const bool u1 = std::fabs(d1) > 1e-12 && s1 > 0, u2 = std::fabs(d2) > 1e-12 && s2 > 0;
    if (u1 && (!u2 || std::fabs(d1) >= std::fabs(d2))) return s1;
    if (u2) return s2;
    return std::nullopt;
  };
  // These come from the first two columns, which involve the perspective terms a6 and a7; the pair
  // e1, e2 below comes from the first two rows and involves the shifts a2 and a5.
  const double d1 = a6 * a7, d2 = a6 * a6 - a7 * a7;
  const double s1 = std::fabs(d1) > 1e-12 ? -(a0 * a1 + a3 * a4) / d1 : 0;
  const double s2 = std::fabs(d2) > 1e-12 ? (a1 * a1 + a4 * a4 - a0 * a0 - a3 * a3) / d2 : 0;
  const auto f1 = pick(d1, s1, d2, s2);
  const double e1 = a0 * a3 + a1 * a4, e2 = a0 * a0 + a1 * a1 - a3 * a3 - a4 * a4;
  const double w1 = std::fabs(e1) > 1e-12 ? -a2 * a5 / e1 : 0;
  const double w2 = std::fabs(e2) > 1e-12 ? (a5 * a5 - a2 * a2) / e2 : 0;
  const auto f0 = pick(e1, w1, e2, w2);
  // Both values are squares, so the double root gives the geometric mean of the two focal lengths:
  // 900 and 1100 yield 995.
  if (f1 && f0) return std::sqrt(std::sqrt(*f1 * *f0));
  if (f1) return std::sqrt(*f1);
  if (f0) return std::sqrt(*f0);
  return std::nullopt;
}

// A given focal length above 1 is used as it is. Otherwise each pair's homography gives an
// estimate and select_focal settles on one, with the longest side of all images as its yardstick.
double panorama_focal(std::span<const ImageFeatures> images, std::span<const PairMatches> pairs,
                      const AlignOptions& options) {
  if (options.focal_length && *options.focal_length > 1.0) return *options.focal_length;
  double d = 0;
  for (const ImageFeatures& im : images)
    d = std::max({d, static_cast<double>(im.width), static_cast<double>(im.height)});
  std::vector<double> kept;
  for (const PairMatches& pm : pairs) {
    if (pm.a >= images.size() || pm.b >= images.size()) continue;
    const ImageFeatures& ia = images[pm.a];
    const ImageFeatures& ib = images[pm.b];
    const auto f = focal_from_homography(
        pm.homography, {static_cast<double>(ia.width) / 2, static_cast<double>(ia.height) / 2},
        {static_cast<double>(ib.width) / 2, static_cast<double>(ib.height) / 2});
    if (f && std::isfinite(*f)) kept.push_back(*f);
  }
  return select_focal(std::move(kept), d);
}

// Takes the median of the believable estimates, the upper one for an even count. For a side of
// 4000 only values between 800 and 80000 count, so 3000, 3500, 5000 and 90000 give 3500. With none
// left, the side itself serves, a view of about 53 degrees across it.
double select_focal(std::vector<double> estimates, double largest_side) {
  std::erase_if(estimates, [&](double f) { return !(f > 0.2 * largest_side && f < 20 * largest_side); });
  if (estimates.empty()) return largest_side;
  std::sort(estimates.begin(), estimates.end());
  return estimates[estimates.size() / 2];
}

namespace {

// Every placed camera keeps its corner quadrilateral within 0.3..3 of the image area and in front of
// it, and the whole field spans at most 110 degrees.
bool plausible_perspective(std::span<const ImageFeatures> images, const PanoramaAlignment& p) {
  double lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < std::min(images.size(), p.cameras.size()); ++i) {
    const PanoramaTransform& c = p.cameras[i];
    if (c.projection == kNotPlaced) continue;
    const auto w = static_cast<double>(images[i].width), h = static_cast<double>(images[i].height);
    const std::array<Point2, 4> corners{Point2{0, 0}, Point2{w, 0}, Point2{w, h}, Point2{0, h}};
    std::array<Point2, 4> q{};
    for (size_t k = 0; k < 4; ++k) {
      q[k] = camera_to_panorama(c, corners[k][0], corners[k][1]);
      // Repeats the steps of camera_to_panorama up to the matrix, because the sign of the
      // homogeneous w is needed and the mapped point no longer shows it.
      double u = corners[k][0] - c.centre_x, v = corners[k][1] - c.centre_y;
      if (c.k1 != 0) {
        const double s = 1 + c.k1 * (u * u + v * v) / (c.focal * c.focal);
        u *= s;
        v *= s;
      }
      double pu = u, pv = v;
      if (c.projection == 1) {
        pu = c.focal * std::atan2(u, c.focal);
        pv = c.focal * v / std::hypot(u, c.focal);
      } else if (c.projection != 0) {
        pu = c.focal * std::atan2(u, c.focal);
        pv = c.focal * std::atan2(v, std::hypot(u, c.focal));
      }
      if (!(c.matrix[6] * pu + c.matrix[7] * pv + c.matrix[8] > 0)) return false;
      if (q[k][0] < lo) lo = q[k][0];
      if (q[k][0] > hi) hi = q[k][0];
    }
    double twice = 0;
    // The shoelace sum has a sign, so a mirrored quadrilateral yields a negative ratio and fails
    // the lower limit along with one that shrank too far.
    for (size_t k = 0; k < 4; ++k) twice += q[k][0] * q[(k + 1) % 4][1] - q[(k + 1) % 4][0] * q[k][1];
    const double ratio = 0.5 * twice / (w * h);
    if (!std::isfinite(ratio) || ratio < 0.3 || ratio > 3.0) return false;
  }
  // Takes the horizontal extent as centred in front of the camera; 110 degrees then corresponds to
  // a span of about 2.86 focal lengths.
  return 2 * std::atan((hi - lo) / 2 / p.focal) <= 1.9198621771937625;
}

}  // namespace

// A requested layout is used directly. Auto tries Perspective first and keeps it if
// plausible_perspective agrees, then Cylindrical, and moves to Spherical when the cylinder result
// is too tall. Each attempt is a full estimate with its own fits.
std::optional<PanoramaAlignment> align_panorama(std::span<const ImageFeatures> images,
                                                std::span<const PairMatches> pairs, const AlignOptions& options) {
  if (images.size() < 2 || pairs.empty()) return std::nullopt;
  const double f = panorama_focal(images, pairs, options);
  if (options.layout != PanoramaLayout::Auto) return estimate_panorama_cameras(images, pairs, options, options.layout, f);
  if (auto p = estimate_panorama_cameras(images, pairs, options, PanoramaLayout::Perspective, f);
      p && plausible_perspective(images, *p))
    return p;
  auto c = estimate_panorama_cameras(images, pairs, options, PanoramaLayout::Cylindrical, f);
  if (!c) return std::nullopt;
  double lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < std::min(images.size(), c->cameras.size()); ++i) {
    if (c->cameras[i].projection == kNotPlaced) continue;
    const auto box = camera_panorama_bounds(c->cameras[i], static_cast<double>(images[i].width),
                                            static_cast<double>(images[i].height));
    if (box[1] < lo) lo = box[1];
    if (box[3] > hi) hi = box[3];
  }
  // The height is measured in focal lengths: 1.4 is about 70 degrees when centred on the horizon.
  // The spherical attempt starts from the focal length the cylinder adjustment has refined.
  if ((hi - lo) / c->focal > 1.4) return estimate_panorama_cameras(images, pairs, options, PanoramaLayout::Spherical, c->focal);
  return c;
}

// The smallest number of points that fixes each motion, at two equations per point: Homography has
// 8 unknowns and needs 4, while Rigid has 3 and still needs 2.
size_t motion_sample_size(MotionKind kind) {
  switch (kind) {
    case MotionKind::Rigid:
    case MotionKind::Similarity: return 2;
    case MotionKind::Homography: return 4;
    case MotionKind::Translation:
    default: return 1;
  }
}

// Spaces corners in proportion to the longer side, so that they spread over the picture: 700 gives
// 10, sides under 210 give 3, and those from 1400 up give 20.
float panorama_min_distance(size_t width, size_t height) {
  const float d = static_cast<float>(std::max(width, height)) / 70.0f;
  return std::clamp(d, 3.0f, 20.0f);
}

// Keypoints and descriptors come from the same list of corners and must keep its order, since
// match_image_pair uses a descriptor's index to look up its keypoint.
ImageFeatures extract_panorama_features(uint32_t width, uint32_t height, std::span<const float> plane,
                                        std::span<const uint8_t> mask, uint32_t max_count) {
  ImageFeatures out;
  out.width = width;
  out.height = height;
  const std::vector<Keypoint> keys =
      detect_corners(width, height, plane, max_count, panorama_min_distance(width, height), mask);
  out.descriptors = describe_keypoints(width, height, plane, keys, false);
  out.keypoints.reserve(keys.size());
  for (const Keypoint& k : keys) out.keypoints.push_back({static_cast<double>(k.x), static_cast<double>(k.y)});
  return out;
}

// Returns rising indices of the points whose mapped position lies within the threshold, measured
// in the frame of second only. Points the model sends to infinity are passed over.
std::vector<uint32_t> inlier_test(const Matrix3& model, std::span<const Point2> first,
                                  std::span<const Point2> second, double threshold) {
  std::vector<uint32_t> out;
  const size_t n = std::min(first.size(), second.size());
  for (size_t i = 0; i < n; ++i) {
    const Point2 p = map_point(model, first[i]);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
    if (std::hypot(p[0] - second[i][0], p[1] - second[i][1]) <= threshold) out.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

// Fits models to random minimal samples, keeps the one with the most inliers and refits it to all
// of them. The same seed and input give the same answer. Fails with fewer points than a sample
// needs or when no sample yields a model with enough inliers; zero iterations count as one.
std::optional<RansacResult> ransac_motion_model(MotionKind kind, std::span<const Point2> first,
                                                std::span<const Point2> second, uint32_t iterations,
                                                double threshold, uint64_t seed) {
  const size_t n = std::min(first.size(), second.size());
  const size_t s = motion_sample_size(kind);
  if (n < s) return std::nullopt;
  uint64_t state = seed ^ 0x5EED0FA1ull;
  auto draw = [&state, n] {
    const uint64_t z = base::splitmix64(state);
    state += 0x9e3779b97f4a7c15ull;
    return static_cast<size_t>(z % n);
  };
  std::optional<RansacResult> best;
  std::vector<size_t> sample;
  std::vector<Point2> from(s), to(s);
  for (uint32_t trial = 0; trial < std::max(iterations, 1u); ++trial) {
    sample.clear();
    if (n == s) {
      for (size_t i = 0; i < s; ++i) sample.push_back(i);
    } else {
      // Repeated draws are thrown away, as a sample with a doubled point can't fix the model. This
      // ends because n is greater than s here.
      while (sample.size() < s) {
        const size_t i = draw();
        if (std::find(sample.begin(), sample.end(), i) == sample.end()) sample.push_back(i);
      }
    }
    for (size_t k = 0; k < s; ++k) {
      from[k] = first[sample[k]];
      to[k] = second[sample[k]];
    }
    const auto model = fit_motion_model(kind, from, to);
    if (!model) continue;
    std::vector<uint32_t> inliers = inlier_test(*model, first.first(n), second.first(n), threshold);
    // The strict comparison keeps the earliest of equally good models.
    if (!best || inliers.size() > best->inliers.size()) best = RansacResult{*model, std::move(inliers)};
  }
  if (!best || best->inliers.size() < s) return std::nullopt;
  std::vector<Point2> in_first, in_second;
  in_first.reserve(best->inliers.size());
  in_second.reserve(best->inliers.size());
  for (uint32_t i : best->inliers) {
    in_first.push_back(first[i]);
    in_second.push_back(second[i]);
  }
  // Fitting to all inliers evens out the noise of the minimal sample; if that fit fails, the
  // sampled model stands in.
  const Matrix3 refit = fit_motion_model(kind, in_first, in_second).value_or(best->model);
  std::vector<uint32_t> refit_inliers = inlier_test(refit, first.first(n), second.first(n), threshold);
  // The refit is taken if it holds at least as many inliers, and its own inlier list goes with it
  // so that model and list match.
  if (refit_inliers.size() < best->inliers.size()) return best;
  return RansacResult{refit, std::move(refit_inliers)};
}

// Matches a single query by the same rules as match_descriptors: an absolute distance limit, the
// ratio test and the mutual check. Changes to one need to be made in the other for their results
// to agree.
std::optional<std::pair<uint32_t, uint32_t>> match_descriptor(std::span<const BinaryDescriptor> queries,
                                                               uint32_t query,
                                                               std::span<const BinaryDescriptor> train, float ratio) {
  if (train.empty() || query >= queries.size()) return std::nullopt;
  const BinaryDescriptor& q = queries[query];
  uint32_t best = UINT32_MAX, second = UINT32_MAX;
  size_t best_index = 0;
  for (size_t i = 0; i < train.size(); ++i) {
    const uint32_t d = hamming_distance(q, train[i]);
    if (d < best) {
      second = best;
      best = d;
      best_index = i;
    } else if (d < second) {
      second = d;
    }
  }
  if (best >= 81) return std::nullopt;
  // Rejects a match whose runner-up is nearly as close: at ratio 0.8 and a second distance of 50,
  // a best of up to 40 passes. With one train descriptor there is no runner-up and the test is
  // skipped.
  if (second != UINT32_MAX && static_cast<float>(best) > static_cast<float>(second) * ratio) return std::nullopt;
  // Mutual best: the query must be the nearest of all queries to its train descriptor (lowest index on ties).
  uint32_t back = UINT32_MAX;
  size_t back_index = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    const uint32_t d = hamming_distance(queries[i], train[best_index]);
    if (d < back) {
      back = d;
      back_index = i;
    }
  }
  if (back_index != query) return std::nullopt;
  return std::pair{query, static_cast<uint32_t>(best_index)};
}

namespace {

// The two nearest train descriptors of each query of a block, and the nearest query of the block to
// each train descriptor (the lowest query index on ties): one pass over the block's distances serves
// both the forward search and the cross-check.
struct NearestTwo {
  uint32_t best = UINT32_MAX, second = UINT32_MAX, index = 0;
};

// Forced inline so that its body is compiled anew inside each wrapper, under that wrapper's
// target; this is how the bit counts become single instructions in the popcnt one. It writes only
// rows q0 to q1 - 1 and the given column arrays, so blocks can run at the same time.
[[gnu::always_inline]] inline void nearest_in_block(std::span<const BinaryDescriptor> queries, size_t q0, size_t q1,
                                                    std::span<const BinaryDescriptor> train, NearestTwo* rows,
                                                    uint32_t* column_best, uint32_t* column_index) {
  const size_t n = train.size();
  std::fill_n(column_best, n, UINT32_MAX);
  for (size_t q = q0; q < q1; ++q) {
    const auto& a = queries[q].words;
    NearestTwo r;
    for (size_t t = 0; t < n; ++t) {
      const auto& b = train[t].words;
      const auto d = static_cast<uint32_t>(__builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1]) +
                                           __builtin_popcountll(a[2] ^ b[2]) + __builtin_popcountll(a[3] ^ b[3]));
      // An equal distance falls through to the second place, so the lower train index stays best
      // and the tie shows up in the ratio test: 30 against 30 fails at 0.8, since 30 > 24.
      if (d < r.best) {
        r.second = r.best;
        r.best = d;
        r.index = static_cast<uint32_t>(t);
      } else if (d < r.second) {
        r.second = d;
      }
      if (d < column_best[t]) {
        column_best[t] = d;
        column_index[t] = static_cast<uint32_t>(q);
      }
    }
    rows[q] = r;
  }
}

void nearest_in_block_portable(std::span<const BinaryDescriptor> queries, size_t q0, size_t q1,
                               std::span<const BinaryDescriptor> train, NearestTwo* rows, uint32_t* column_best,
                               uint32_t* column_index) {
  nearest_in_block(queries, q0, q1, train, rows, column_best, column_index);
}

#if defined(__x86_64__)
// The baseline x86-64 target counts bits with a library call; the instruction is several times faster.
[[gnu::target("popcnt")]] void nearest_in_block_popcnt(std::span<const BinaryDescriptor> queries, size_t q0, size_t q1,
                                                       std::span<const BinaryDescriptor> train, NearestTwo* rows,
                                                       uint32_t* column_best, uint32_t* column_index) {
  nearest_in_block(queries, q0, q1, train, rows, column_best, column_index);
}
#endif

}  // namespace

// Computes all distances once in parallel blocks, then applies the limit, ratio and mutual tests
// in one serial pass, which leaves the matches in rising query order.
std::vector<std::pair<uint32_t, uint32_t>> match_descriptors(std::span<const BinaryDescriptor> queries,
                                                             std::span<const BinaryDescriptor> train, float ratio) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (queries.empty() || train.empty()) return out;
  auto* block_kernel = &nearest_in_block_portable;
#if defined(__x86_64__)
  // A static local, so the processor is asked only once and the initialisation is safe when
  // several pairs are matched at the same time.
  static const bool popcnt = __builtin_cpu_supports("popcnt");
  if (popcnt) block_kernel = &nearest_in_block_popcnt;
#endif
  // Blocks of queries side by side, each with its own column minima, merged in block order so ties
  // keep the lowest query index as a single scan would.
  constexpr size_t kBlock = 32;
  // Rounds up so that a short last block is counted: 70 queries make blocks of 32, 32 and 6.
  const size_t nq = queries.size(), nt = train.size(), blocks = (nq + kBlock - 1) / kBlock;
  std::vector<NearestTwo> rows(nq);
  // One row of nt entries per block, with train descriptor t of block b at b * nt + t, so no two
  // blocks write the same entry.
  std::vector<uint32_t> column_best(blocks * nt), column_index(blocks * nt);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, blocks, 1), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t b = r.begin(); b < r.end(); ++b)
      block_kernel(queries, b * kBlock, std::min(nq, (b + 1) * kBlock), train, rows.data(), column_best.data() + b * nt,
                   column_index.data() + b * nt);
  });
  std::vector<uint32_t> nearest_query(nt);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, nt, 256), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t t = r.begin(); t < r.end(); ++t) {
      uint32_t best = UINT32_MAX, index = 0;
      // Blocks are visited in rising order with a strict comparison, which is what keeps the
      // lowest query index on equal distances.
      for (size_t b = 0; b < blocks; ++b)
        if (column_best[b * nt + t] < best) {
          best = column_best[b * nt + t];
          index = column_index[b * nt + t];
        }
      nearest_query[t] = index;
    }
  });
  for (size_t q = 0; q < nq; ++q) {
    const NearestTwo& r = rows[q];
    if (r.best >= 81) continue;
    if (r.second != UINT32_MAX && static_cast<float>(r.best) > static_cast<float>(r.second) * ratio) continue;
    if (nearest_query[r.index] != q) continue;
    out.emplace_back(static_cast<uint32_t>(q), r.index);
  }
  return out;
}

double pair_inlier_threshold(size_t width, size_t height) {
  return std::clamp(static_cast<double>(std::max(width, height)) / 300.0, 1.5, 4.0);
}

// Matches two images and checks the matches with a homography. The keypoints of b are the source
// and those of a the target, so the homography takes b to a, the direction focal_from_homography
// expects.
std::optional<PairMatches> match_image_pair(std::span<const ImageFeatures> features, size_t a, size_t b) {
  if (a >= features.size() || b >= features.size()) return std::nullopt;
  const ImageFeatures& fa = features[a];
  const ImageFeatures& fb = features[b];
  if (fa.keypoints.size() < 6 || fb.keypoints.size() < 6) return std::nullopt;
  const auto matches = match_descriptors(fb.descriptors, fa.descriptors, 0.8f);
  if (matches.size() < 8) return std::nullopt;
  std::vector<Point2> source, target;
  source.reserve(matches.size());
  target.reserve(matches.size());
  for (const auto& [q, t] : matches) {
    if (q >= fb.keypoints.size() || t >= fa.keypoints.size()) return std::nullopt;
    source.push_back(fb.keypoints[q]);
    target.push_back(fa.keypoints[t]);
  }
  const double threshold = pair_inlier_threshold(fa.width, fa.height);
  const auto fit = ransac_motion_model(MotionKind::Homography, source, target, 1200, threshold, 131 * a + b);
  if (!fit) return std::nullopt;
  const size_t n = fit->inliers.size();
  // The bar rises with the number of matches: 100 matches need 38 inliers. Small sets must agree
  // almost wholly, as 12 matches need 0.3 x 12 + 8 = 11.6, which means all 12.
  if (n < 10 || static_cast<double>(n) < 0.3 * static_cast<double>(matches.size()) + 8.0) return std::nullopt;
  PairMatches out;
  out.a = a;
  out.b = b;
  out.homography = fit->model;
  // Appends to both lists in step, so equal positions in points_a and points_b are the same scene
  // point.
  for (uint32_t i : fit->inliers) {
    out.points_a.push_back(target[i]);
    out.points_b.push_back(source[i]);
  }
  return out;
}

// Each task fills the slot of its own image, so the results keep the input order and pair indices
// refer to the same images.
std::vector<ImageFeatures> extract_features_parallel(std::span<const FeatureImage> images, uint32_t max_count) {
  std::vector<ImageFeatures> out(images.size());
  tbb::parallel_for(size_t{0}, images.size(), [&](size_t i) {
    const FeatureImage& im = images[i];
    out[i] = extract_panorama_features(static_cast<uint32_t>(im.width), static_cast<uint32_t>(im.height), im.plane,
                                       im.mask, max_count);
  });
  return out;
}

// Tries each unordered pair once with a < b: 5 images make 10 pairs. Results land in slots by pair
// number and are gathered in that order, so thread timing can't change the list, nor the later
// choices that settle ties by its order.
std::vector<PairMatches> match_all_pairs(std::span<const ImageFeatures> features) {
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t a = 0; a < features.size(); ++a)
    for (size_t b = a + 1; b < features.size(); ++b) pairs.emplace_back(a, b);
  std::vector<std::optional<PairMatches>> slots(pairs.size());
  tbb::parallel_for(size_t{0}, pairs.size(),
                    [&](size_t i) { slots[i] = match_image_pair(features, pairs[i].first, pairs[i].second); });
  std::vector<PairMatches> out;
  for (auto& s : slots)
    if (s) out.push_back(std::move(*s));
  return out;
}

}  // namespace qv::algo
