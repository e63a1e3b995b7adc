// Warp styles, their names, the closed-form parametric warps, the identity test and the conversion of
// any warp into a mesh.
#include "geom/warp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "base/fault.hpp"
#include "geom/warp_mesh_p.hpp"

namespace qv::geom {

namespace {

// The descriptor keys, in WarpStyle order beside kWarpStyleNames.
constexpr std::array<std::string_view, kWarpStyleCount> kStyleKeys{
    "warpNone",       "warpCustom",     "warpArc",  "warpArcLower", "warpArcUpper", "warpArch",
    "warpBulge",      "warpShellLower", "warpShellUpper", "warpFlag", "warpWave",   "warpFish",
    "warpRise",       "warpFisheye",    "warpInflate", "warpSqueeze", "warpTwist"};

// Both name tables have kWarpStyleCount entries, so this one range test covers an index into
// either of them.
size_t style_index(WarpStyle style) {
  const auto index = static_cast<size_t>(style);
  QV_ASSERT(index < kWarpStyleNames.size(), "warp style out of range");
  return index;
}

// Leaves bytes outside A to Z alone, including those of multi-byte UTF-8 characters, and does not
// depend on the locale.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `name` is folded, so `lowered` must already be in lower case.
bool equals_ascii_lowered(std::string_view lowered, std::string_view name) {
  return std::ranges::equal(lowered, name, [](char a, char b) { return a == ascii_lower(b); });
}

// Length of the UTF-8 encoding of a Unicode white-space character starting at `s`, or 0. Works on the
// bytes, so a malformed sequence is simply kept (and then matches no style name).
size_t white_space_length(std::string_view s) {
  // Reading past the end yields 0, which fits none of the byte patterns below, so a sequence cut
  // off at the end of the text returns 0 without an out-of-range access.
  const auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned c0 = b(0);
  if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;    // U+1680
  if (c0 == 0xE2 && b(1) == 0x80) {
    const unsigned c2 = b(2);
    if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)
      return 3;  // U+2000..200A, 2028, 2029, 202F
  }
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

constexpr double kPi = std::numbers::pi;

// (x, y) of the unit box through the arc style; identity for a bend too small to divide by.
void arc_map(double b, double aspect, double& p, double& q) {
  if (std::abs(b) < 1e-6) return;
  // A bend of 1 makes the half width span a quarter turn. The radius is chosen so that the centre
  // line keeps its length: radius times theta equals the aspect. With b = 1 and aspect 1, theta is
  // 1.571 and the radius 0.637, so (1, 0) moves to (0.637, 0.637), inwards and down.
  const double theta = b * kPi / 2;
  const double alpha = p * theta;
  const double radius = aspect / theta;
  const double np = (radius - q) * std::sin(alpha) / aspect;
  const double nq = radius - (radius - q) * std::cos(alpha);
  p = np;
  q = nq;
}

// The flat mapping of a box: mesh parameters to document points.
Point flat_point(const std::array<double, 4>& box, double u, double v) {
  return {box[0] + u * (box[2] - box[0]), box[1] + v * (box[3] - box[1])};
}

// The lower limit protects the division in even_knots; the upper one caps a grid at 193 x 193
// control points.
uint32_t grid_count(uint32_t n) {
  return n == 0 ? 1 : std::min<uint32_t>(n, 64);
}

std::vector<double> even_knots(uint32_t n) {
  std::vector<double> knots(n + 1);
  for (uint32_t k = 0; k <= n; ++k) knots[k] = static_cast<double>(k) / n;
  // The mesh rules compare the last knot with 1 exactly, so it is written outright instead of
  // resting on the division.
  knots[n] = 1.0;
  return knots;
}

}  // namespace

double clamp_warp_percent(double percent) {
  // Without this test NaN would come out of the max and min below as -1, a full negative
  // distortion, and infinities as full distortion. Finite values simply saturate: 150 gives 1, -30
  // gives -0.3.
  if (!std::isfinite(percent)) return 0.0;
  return std::min(1.0, std::max(-1.0, percent / 100));
}

std::string_view warp_style_name(WarpStyle style) {
  return kWarpStyleNames[style_index(style)];
}
std::string_view warp_style_key(WarpStyle style) {
  return kStyleKeys[style_index(style)];
}

// Strips white space anywhere in the text and lowers the rest once, then compares that with both
// tables. "Warp Arc Lower" becomes "warparclower" and matches the key "warpArcLower". Empty text
// matches nothing, as no table entry is empty.
std::optional<WarpStyle> parse_warp_style(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (const size_t n = white_space_length(text.substr(i))) {
      i += n;
      continue;
    }
    lowered.push_back(ascii_lower(text[i]));
    ++i;
  }
  for (size_t i = 0; i < kWarpStyleNames.size(); ++i) {
    if (equals_ascii_lowered(lowered, kWarpStyleNames[i]) ||
        equals_ascii_lowered(lowered, kStyleKeys[i]))
      return static_cast<WarpStyle>(i);
  }
  return std::nullopt;
}

// Works in box units, where p runs along the bend and q across it, each from -1 to 1 inside the
// box. A vertical warp swaps the two axes on the way in and back on the way out, so each style
// needs only one formula. The half extents divide, so they must be positive.
Point warp_style_point(const WarpParams& params, double x, double y) {
  const double cx = params.center.x, cy = params.center.y;
  const double hx = params.half.x, hy = params.half.y;
  double p, q, aspect;
  if (params.vertical) {
    p = (y - cy) / hy;
    q = (x - cx) / hx;
    aspect = hy / hx;
  } else {
    p = (x - cx) / hx;
    q = (y - cy) / hy;
    aspect = hx / hy;
  }
  const double b = params.bend;
  // Is 1 in the middle and 0 at both ends. The floor keeps it at 0 for points beyond the ends,
  // where the square root in the Fish case would otherwise get a negative number.
  const double s = std::max(1 - p * p, 0.0);

  switch (params.style) {
    case WarpStyle::Arc:
      arc_map(b, aspect, p, q);
      break;
    case WarpStyle::ArcLower:
    case WarpStyle::ArcUpper: {
      // The blend weight comes from the height before bending: the lower variant bends the bottom
      // fully and leaves the top, the upper one the reverse.
      const double t = params.style == WarpStyle::ArcLower ? std::clamp((q + 1) / 2, 0.0, 1.0)
                                                           : std::clamp((1 - q) / 2, 0.0, 1.0);
      double ap = p, aq = q;
      arc_map(b, aspect, ap, aq);
      p = p + t * (ap - p);
      q = q + t * (aq - q);
      break;
    }
    case WarpStyle::Arch:
      // q grows downwards, so a positive bend lifts the middle: at p = 0 and b = 0.5 a point rises
      // by half the box's half height, while the ends stay put.
      q = q - b * s;
      break;
    case WarpStyle::Bulge:
      q = q * (1 + b * s);
      break;
    case WarpStyle::ShellLower:
      // The factor 1 + q is 0 on the top edge and 2 on the bottom edge, so the top stays and the
      // middle of the bottom moves by the full bend. ShellUpper mirrors this with 1 - q.
      q = q + 0.5 * b * s * (1 + q);
      break;
    case WarpStyle::ShellUpper:
      q = q - 0.5 * b * s * (1 - q);
      break;
    case WarpStyle::Flag:
      q = q - 0.5 * b * std::sin(kPi * p);
      break;
    case WarpStyle::Wave:
      // The phase also depends on q, so the top and bottom edges run half a period apart, unlike
      // Flag, which shifts a whole column equally.
      q = q - 0.5 * b * std::sin(kPi * p + (kPi / 2) * q);
      break;
    case WarpStyle::Fish:
      // The factor 1 - p makes the swelling stronger towards p = -1, and the root of s brings it
      // to nothing at both ends.
      q = q * (1 + 0.6 * b * (1 - p) * std::sqrt(s)) - 0.35 * b * s;
      break;
    case WarpStyle::Rise:
      q = q - 0.5 * b * std::sin((kPi / 2) * p);
      break;
    case WarpStyle::Fisheye: {
      // The factor falls to 1 at radius 1, so points on or outside the unit circle do not move.
      // With b = 0.5, a point at radius 0.5 gets 1.375 and ends at radius 0.6875.
      const double f = 1 + b * (1 - std::min(p * p + q * q, 1.0));
      p *= f;
      q *= f;
      break;
    }
    case WarpStyle::Inflate:
    case WarpStyle::Squeeze: {
      // Both amounts are taken from the unchanged p and q before either is scaled. Squeeze differs
      // from Inflate only in the sign of the second.
      const double across = 0.5 * b * std::max(1 - q * q, 0.0);
      const double down = 0.5 * b * s;
      p = p * (1 + across);
      q = params.style == WarpStyle::Inflate ? q * (1 + down) : q * (1 - down);
      break;
    }
    case WarpStyle::Twist: {
      const double r = std::sqrt(p * p + q * q);
      if (r >= 1) break;
      // The squared falloff lets the turn fade out smoothly towards the rim, where r reaches 1.
      // Multiplying p by the aspect below gives both axes the same scale, so the turn is a
      // rotation on the page and not a skew.
      const double phi = b * (kPi / 2) * (1 - r) * (1 - r);
      const double np = (p * aspect * std::cos(phi) - q * std::sin(phi)) / aspect;
      const double nq = p * aspect * std::sin(phi) + q * std::cos(phi);
      p = np;
      q = nq;
      break;
    }
    case WarpStyle::None:
    case WarpStyle::Custom:
      break;
  }

  // The floor of 0.05 keeps opposite edges from meeting or crossing at full distortion.
  if (params.h != 0) q = q * std::max(1 + params.h * p, 0.05);
  // Reads the q that the horizontal step has already changed, so exchanging the two lines alters
  // the result when both distortions are set.
  if (params.v != 0) p = p * std::max(1 + params.v * q, 0.05);

  if (params.vertical) return {cx + hx * q, cy + hy * p};
  return {cx + hx * p, cy + hy * q};
}

// Returns the point unchanged in each case where the warp has no usable effect. Inside a custom
// mesh, points outside the bounds land on the mesh border because the evaluation clamps its
// parameters.
Point warp_point(const Warp& warp, double x, double y) {
  const auto& box = warp.bounds;
  if (warp.style == WarpStyle::None) return {x, y};
  if (warp.style == WarpStyle::Custom) {
    const double w = box[2] - box[0], h = box[3] - box[1];
    if (!warp.mesh || !(w > 0) || !(h > 0)) return {x, y};
    return eval_bezier_mesh(*warp.mesh, (x - box[0]) / w, (y - box[1]) / h);
  }
  const Point half{(box[2] - box[0]) / 2, (box[3] - box[1]) / 2};
  if (!(half.x > 0) || !(half.y > 0)) return {x, y};
  const double bend = clamp_warp_percent(warp.bend);
  const double h = clamp_warp_percent(warp.hDistort);
  const double v = clamp_warp_percent(warp.vDistort);
  // Leaving early returns the exact input, free of the rounding that the trip through box units
  // would add.
  if (bend == 0 && h == 0 && v == 0) return {x, y};
  const WarpParams params{
      {(box[0] + box[2]) / 2, (box[1] + box[3]) / 2}, half, bend, h, v, warp.style, warp.vertical};
  return warp_style_point(params, x, y);
}

bool warp_is_identity(const Warp& warp) {
  const auto& box = warp.bounds;
  switch (warp.style) {
    case WarpStyle::None:
      return true;
    case WarpStyle::Custom: {
      if (!warp.mesh) return true;
      const BezierMesh& mesh = *warp.mesh;
      // Compare against the flat mesh on the warp's own knots, computed patch by patch instead of
      // allocated: the knot lists of an unchecked mesh may promise far more points than it holds.
      bool identity = true;
      detail::for_each_fitted_point(
          mesh.us, mesh.vs, mesh.points.size(), [&](double u, double v) { return flat_point(box, u, v); },
          [&](size_t index, Point flat) {
            const Point stored = mesh.points[index];
            // The tolerance absorbs rounding from the fit, and the negated comparisons make a NaN
            // coordinate count as a difference.
            if (!(std::abs(stored.x - flat.x) < 1e-9) || !(std::abs(stored.y - flat.y) < 1e-9))
              identity = false;
            return identity;
          });
      return identity;
    }
    // These conditions repeat the early exits of warp_point for the parametric styles; a change to
    // one must be made in the other.
    default: {
      const double hx = (box[2] - box[0]) / 2, hy = (box[3] - box[1]) / 2;
      if (!(hx > 0) || !(hy > 0)) return true;
      return clamp_warp_percent(warp.bend) == 0 && clamp_warp_percent(warp.hDistort) == 0 &&
             clamp_warp_percent(warp.vDistort) == 0;
    }
  }
}

BezierMesh warp_grid(const std::array<double, 4>& box, uint32_t cols, uint32_t rows) {
  return fit_bezier_mesh(even_knots(grid_count(cols)), even_knots(grid_count(rows)),
                         [&](double u, double v) { return flat_point(box, u, v); });
}

BezierMesh warp_mesh_grid(const Warp& warp, uint32_t cols, uint32_t rows) {
  // A custom mesh keeps its own knots, so `cols` and `rows` have no effect on it.
  if (warp.style == WarpStyle::Custom && warp.mesh) return *warp.mesh;
  const auto& box = warp.bounds;
  return fit_bezier_mesh(even_knots(grid_count(cols)), even_knots(grid_count(rows)), [&](double u, double v) {
    const Point at = flat_point(box, u, v);
    return warp_point(warp, at.x, at.y);
  });
}

}  // namespace qv::geom
