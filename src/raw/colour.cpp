/*
 * Derives the matrices that take camera RGB to XYZ (D50) and on to an output RGB space. The centre
 * is camera_to_xyz: it turns a neutral into a white point by iteration, interpolates the
 * calibration at that white's temperature, and builds the matrix from the result;
 * neutral_from_white_xy runs the other way. Matrices are row-major and act on column vectors, so
 * mat3_mul(a, b) applies b first. Nothing is shared between calls. Functions that depend on file
 * data report failure as an empty optional or keep the last good estimate, while the primaries and
 * adaptation helpers fall back to the identity.
 */
#include "raw/colour.hpp"

#include <algorithm>
#include <cmath>

namespace qv::raw {
namespace {

// Scales to Y = 1, and the floor on y keeps the division finite. For example (0.3457, 0.3585)
// gives about (0.964, 1, 0.825).
Vec3 xy_to_xyz(double x, double y) {
  const double yy = std::max(y, 1e-6);
  return {x / yy, 1.0, (1 - x - y) / yy};
}

Mat3 diag(const Vec3& d) { return {d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]}; }

bool all_positive(const Vec3& v) { return v[0] > 0 && v[1] > 0 && v[2] > 0; }

}  // namespace

Mat3 mat3_mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a[static_cast<size_t>(i * 3 + k)] * b[static_cast<size_t>(k * 3 + j)];
      r[static_cast<size_t>(i * 3 + j)] = s;
    }
  return r;
}

Vec3 mat3_apply(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

std::optional<Mat3> mat3_invert(const Mat3& a) {
  const double d = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                   a[2] * (a[3] * a[7] - a[4] * a[6]);
  // The limit is absolute, not relative to the entries: a diagonal of 1e-5 has determinant 1e-15
  // and is refused although it is invertible.
  if (!std::isfinite(d) || std::fabs(d) < 1e-12) return std::nullopt;
  Mat3 r{(a[4] * a[8] - a[5] * a[7]) / d, (a[2] * a[7] - a[1] * a[8]) / d, (a[1] * a[5] - a[2] * a[4]) / d,
         (a[5] * a[6] - a[3] * a[8]) / d, (a[0] * a[8] - a[2] * a[6]) / d, (a[2] * a[3] - a[0] * a[5]) / d,
         (a[3] * a[7] - a[4] * a[6]) / d, (a[1] * a[6] - a[0] * a[7]) / d, (a[0] * a[4] - a[1] * a[3]) / d};
  for (const double v : r)
    if (!std::isfinite(v)) return std::nullopt;
  return r;
}

std::optional<Vec3> normalize_neutral(const Vec3& v) {
  const double m = std::max({v[0], v[1], v[2]});
  // The maximum may be meaningless when a channel is NaN, so it is used only after this loop has
  // passed all three. {1, 2, 1.5} becomes {0.5, 1, 0.75}.
  for (const double c : v)
    if (!std::isfinite(c) || !(c > 0.0001)) return std::nullopt;
  if (!(m > 0)) return std::nullopt;
  return Vec3{v[0] / m, v[1] / m, v[2] / m};
}

// McCamy's cubic. For x = 0.3127, y = 0.3290, n is about 0.135 and the result about 6505 K. At y =
// 0.1858 the division is not finite, which ends in the 5000 K default.
double mccamy_cct(double x, double y) {
  const double n = (x - 0.332) / (0.1858 - y);
  const double t = 449 * n * n * n + 3525 * n * n + 6823.3 * n + 5520.33;
  if (!std::isfinite(t)) return 5000;
  return std::clamp(t, 2000.0, 50000.0);
}

// Uses at most the first two calibration sets and expects the first to have the lower temperature.
std::optional<InterpolatedCalibration> interpolate_calibration(const RawSensorImage& s, double t) {
  if (s.calibrations.empty()) return std::nullopt;
  Mat3 cm, cc;
  InterpolatedCalibration out;
  if (s.calibrations.size() == 1) {
    const ColourCalibration& c = s.calibrations[0];
    cm = c.colour_matrix;
    cc = c.camera_calibration;
    out.has_forward_matrix = c.has_forward_matrix;
    out.forward_matrix = c.forward_matrix;
  } else {
    const ColourCalibration& a = s.calibrations[0];
    const ColourCalibration& b = s.calibrations[1];
    const double t1 = a.temperature, t2 = b.temperature;
    double w;
    // Weight of the first set, linear in reciprocal temperature: between 2856 K and 6504 K, 4000 K
    // gives w of about 0.49, where a blend linear in kelvin would give 0.69. Temperatures outside
    // the pair take the nearer set, and the 1 K test keeps the divisor away from zero.
    if (t <= t1 || std::fabs(t1 - t2) <= 1) w = 1;
    else if (t >= t2) w = 0;
    else w = std::clamp((1 / t - 1 / t2) / (1 / t1 - 1 / t2), 0.0, 1.0);
    for (size_t i = 0; i < 9; ++i) {
      cm[i] = w * a.colour_matrix[i] + (1 - w) * b.colour_matrix[i];
      cc[i] = w * a.camera_calibration[i] + (1 - w) * b.camera_calibration[i];
    }
    // One forward matrix alone cannot be blended, so without both the result goes through the
    // colour matrices.
    out.has_forward_matrix = a.has_forward_matrix && b.has_forward_matrix;
    if (out.has_forward_matrix)
      for (size_t i = 0; i < 9; ++i) out.forward_matrix[i] = w * a.forward_matrix[i] + (1 - w) * b.forward_matrix[i];
  }
  const Mat3 ab = s.analog_balance ? diag(*s.analog_balance) : kIdentity3;
  // XYZ passes through the colour matrix, then the camera calibration, then the analog balance.
  // The product of the last two is kept apart because the forward-matrix path inverts it alone.
  out.reference_to_camera = mat3_mul(ab, cc);
  out.xyz_to_camera = mat3_mul(out.reference_to_camera, cm);
  return out;
}

std::optional<Vec3> neutral_from_white_xy(const RawSensorImage& s, double x, double y) {
  const auto c = interpolate_calibration(s, mccamy_cct(x, y));
  if (!c) return std::nullopt;
  const Vec3 n = mat3_apply(c->xyz_to_camera, xy_to_xyz(x, y));
  const double m = std::max({n[0], n[1], n[2]});
  for (const double v : n)
    if (!(v > 0) || !std::isfinite(v)) return std::nullopt;
  if (!(m > 1e-9)) return std::nullopt;
  return Vec3{n[0] / m, n[1] / m, n[2] / m};
}

// The matrix depends on the temperature of the white being sought, so this repeats from a D50
// guess: calibrate at the current white, map the neutral back to XYZ, take its chromaticity as the
// next white. A failed step returns the last estimate, so the caller gets a usable white even from
// a singular matrix.
std::pair<double, double> neutral_to_white_xy(const RawSensorImage& s, const Vec3& neutral) {
  double x = 0.3457, y = 0.3585;
  for (int it = 1; it <= 30; ++it) {
    const auto c = interpolate_calibration(s, mccamy_cct(x, y));
    if (!c) return {x, y};
    const auto inv = mat3_invert(c->xyz_to_camera);
    if (!inv) return {x, y};
    const Vec3 xyz = mat3_apply(*inv, neutral);
    const double sum = xyz[0] + xyz[1] + xyz[2];
    if (!(sum > 1e-9) || !std::isfinite(sum)) return {x, y};
    const double nx = xyz[0] / sum, ny = xyz[1] / sum;
    if (!(nx >= 0 && nx < 1 && ny >= 0 && ny < 1)) return {x, y};
    // Settles when x and y together move less than 1e-7. Round 30 returns its result whether or
    // not it has settled.
    if (std::fabs(nx - x) + std::fabs(ny - y) < 1e-7 || it == 30) return {nx, ny};
    x = nx;
    y = ny;
  }
  return {x, y};
}

std::optional<Mat3> camera_to_xyz(const RawSensorImage& s, const Vec3& n) {
  if (!all_positive(n)) return std::nullopt;
  const double mx = std::max({n[0], n[1], n[2]});
  const Vec3 N{n[0] / mx, n[1] / mx, n[2] / mx};
  const auto [x, y] = neutral_to_white_xy(s, n);
  const auto c = interpolate_calibration(s, mccamy_cct(x, y));
  if (!c) return std::nullopt;
  Mat3 a;
  if (c->has_forward_matrix) {
    const auto r = mat3_invert(c->reference_to_camera);
    if (!r) return std::nullopt;
    const Vec3 rn = mat3_apply(*r, n);
    if (!all_positive(rn)) return std::nullopt;
    // Dividing by the reference neutral sends the camera neutral to (1, 1, 1), which the forward
    // matrix then maps to its own row sums, the white it was made for.
    a = mat3_mul(mat3_mul(c->forward_matrix, diag({1 / rn[0], 1 / rn[1], 1 / rn[2]})), *r);
  } else {
    const auto a0 = mat3_invert(c->xyz_to_camera);
    if (!a0) return std::nullopt;
    // Inverting the colour matrix leaves XYZ relative to the scene white, so this path has to
    // adapt to D50 itself.
    a = mat3_mul(bradford_adaptation(xy_to_xyz(x, y), {0.9642, 1, 0.8249}), *a0);
  }
  // Folding in the neutral makes the input white-balanced camera RGB. The middle row is Y, so
  // dividing by its sum gives (1, 1, 1) a luminance of exactly 1 and cancels the scale of the
  // neutral passed in.
  const Mat3 m = mat3_mul(a, diag(N));
  const double sum = m[3] + m[4] + m[5];
  if (!(sum > 1e-9) || !std::isfinite(sum)) return std::nullopt;
  Mat3 out;
  for (size_t i = 0; i < 9; ++i) out[i] = m[i] / sum;
  return out;
}

Mat3 primaries_to_xyz(const Primaries& p, double xw, double yw) {
  Mat3 P{};
  for (size_t i = 0; i < 3; ++i) {
    const Vec3 col = xy_to_xyz(p.xy[i].first, p.xy[i].second);
    P[i] = col[0];
    P[3 + i] = col[1];
    P[6 + i] = col[2];
  }
  const auto inv = mat3_invert(P);
  if (!inv) return kIdentity3;
  // Each primary's column has an arbitrary scale; solving for the white fixes the three scales so
  // that RGB (1, 1, 1) lands on it.
  return mat3_mul(P, diag(mat3_apply(*inv, xy_to_xyz(xw, yw))));
}

Mat3 bradford_adaptation(const Vec3& src, const Vec3& dst) {
  const Mat3 b{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
  const auto bi = mat3_invert(b);
  if (!bi) return kIdentity3;
  const Vec3 rs = mat3_apply(b, src), rd = mat3_apply(b, dst);
  // A cone response near zero in the source white would make the gains below blow up.
  for (const double v : rs)
    if (std::fabs(v) < 1e-9) return kIdentity3;
  return mat3_mul(mat3_mul(*bi, diag({rd[0] / rs[0], rd[1] / rs[1], rd[2] / rs[2]})), b);
}

Mat3 srgb_to_xyz_d50() {
  const Primaries srgb{{{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}}};
  return mat3_mul(bradford_adaptation(xy_to_xyz(0.3127, 0.3290), xy_to_xyz(0.3457, 0.3585)),
                  primaries_to_xyz(srgb, 0.3127, 0.3290));
}

Mat3 xyz_d50_to_prophoto() {
  const Primaries romm{{{{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}}}};
  // These primaries are defined against D50 already, so no adaptation step is needed.
  return mat3_invert(primaries_to_xyz(romm, 0.3457, 0.3585)).value_or(kIdentity3);
}

Mat3 xyz_d50_to_output(RawOutputSpace space) {
  Primaries p;
  switch (space) {
    case RawOutputSpace::ProPhoto: return xyz_d50_to_prophoto();
    case RawOutputSpace::Srgb: p = {{{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}}}; break;
    case RawOutputSpace::OpRgb: p = {{{{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}}}}; break;
    case RawOutputSpace::DisplayP3: p = {{{{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}}}}; break;
  }
  const Mat3 to_xyz_d50 = mat3_mul(bradford_adaptation(xy_to_xyz(0.3127, 0.3290), xy_to_xyz(0.3457, 0.3585)),
                                   primaries_to_xyz(p, 0.3127, 0.3290));
  return mat3_invert(to_xyz_d50).value_or(kIdentity3);
}

double encode_output(RawOutputSpace space, double v) {
  // std::clamp passes NaN through, so it is turned into 0 first.
  v = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
  switch (space) {
    case RawOutputSpace::ProPhoto: return std::pow(v, 1.0 / 1.8);
    case RawOutputSpace::OpRgb: return std::pow(v, 256.0 / 563.0);
    case RawOutputSpace::Srgb:
    case RawOutputSpace::DisplayP3: break;
  }
  // The linear toe avoids the infinite slope of a power curve at 0. An input of 0.5 encodes to
  // about 0.735.
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}
}  // namespace qv::raw
