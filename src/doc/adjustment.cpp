/*
 * Evaluates Levels and Curves on single tone values and supplies the starting and normalised
 * parameters of adjustment records. Outside Lab a value passes through both the master entry and
 * its channel's own, while in Lab the master is left out. A CurveSpline sorts and solves in its
 * constructor, so evaluating it only finds a segment. No state is kept between calls.
 */
#include "doc/adjustment.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"

namespace qv::doc {

ChannelSpace channel_space_for_mode(raster::ColorMode mode) {
  switch (mode) {
    case raster::ColorMode::Cmyk: return ChannelSpace::Cmyk;
    case raster::ColorMode::Lab: return ChannelSpace::Lab;
    default: return ChannelSpace::Rgb;
  }
}

bool LevelsChannel::is_identity() const { return *this == LevelsChannel{}; }

Curve identity_curve() { return {{0.0f, 0.0f}, {1.0f, 1.0f}}; }

// Neighbouring ranges overlap by 30 degrees: the first is {-45, -15, 15, 45} and the second starts
// at 15, where the first leaves its full-effect span.
std::array<HueRange, 6> default_hue_ranges() {
  std::array<HueRange, 6> r{};
  const float starts[6] = {-45, 15, 75, 135, 195, 255};
  for (int i = 0; i < 6; ++i) r[i].bounds = {starts[i], starts[i] + 30, starts[i] + 60, starts[i] + 90};
  return r;
}

bool color_lookup_usable(const ColorLookup& cl) {
  if (!cl.lut || cl.size < 2) return false;
  // size^3 * 3 can exceed 64 bits for a hostile size; such a table is never long enough.
  auto need = base::checked_product(cl.size, cl.size, cl.size, 3);
  return need && cl.lut->size() >= *need;
}

const char* adjustment_kind_name(std::size_t index) {
  // The names are literals, so each view ends at its terminating zero.
  return index < kAdjustmentKindCount ? kAdjustmentKindNames[index].data() : "";
}

namespace {
// Remainder with the sign of x (fmodf), moved into [0, 360).
float wrap360(float x) {
  float r = std::fmod(x, 360.0f);
  return r < 0 ? r + 360.0f : r;
}
}  // namespace

std::array<float, 4> normalize_hue_bounds(std::array<float, 4> b) {
  for (float v : b)
    if (!std::isfinite(v)) return {-45, -15, 15, 45};
  // Each bound is unwrapped to lie at or after the one before, then all four shift together. {315,
  // 345, 15, 45} unwraps to {315, 345, 375, 405} with centre 360, and s = -360 gives {-45, -15,
  // 15, 45}.
  const float a = b[0];
  const float cap = a + 359.0f;
  float e = a + wrap360(b[1] - a);
  if (e > cap) e = cap;
  float f = e + wrap360(b[2] - e);
  if (f > cap) f = cap;
  float g = f + wrap360(b[3] - f);
  if (g > cap) g = cap;
  const float mid = (e + f) / 2.0f;
  const float m = wrap360(mid + 30.0f);
  const float s = m - 30.0f - mid;
  return {a + s, e + s, f + s, g + s};
}

float apply_levels_channel(const LevelsChannel& ch, float x) {
  // The divisor is held at 1e-6, so an in_white at or below in_black gives a near step at in_black
  // instead of a division by zero.
  float v = (x - ch.in_black) / std::max(ch.in_white - ch.in_black, 1e-6f);
  v = std::clamp(v, 0.0f, 1.0f);
  // std::clamp lets NaN through, so it is turned into black here.
  if (std::isnan(v)) v = 0.0f;
  const float g = std::max(ch.gamma, 0.01f);
  const float p = std::pow(v, 1.0f / g);
  float result = p;
  if (g > 1.0f) {
    // Bound the curve near black by a line so that high gammas do not make it vertical at 0.
    const float q = v * std::pow(2.0f, g) * 0.93f;
    if (p <= 1e-6f || q <= 1e-6f)
      result = std::min(p, q);
    else
      result = std::pow(std::pow(p, -10.0f) + std::pow(q, -10.0f), -0.1f);
  }
  return ch.out_black + (ch.out_white - ch.out_black) * result;
}

CurveSpline::CurveSpline(const Curve& points) {
  Curve pts = points;
  // The stable order lets the point stored first win among equal inputs, since the loop below
  // drops later ones.
  std::stable_sort(pts.begin(), pts.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.input < b.input; });
  for (const auto& p : pts) {
    if (!std::isfinite(p.input) || !std::isfinite(p.output)) continue;
    if (!xs_.empty() && std::fabs(p.input - xs_.back()) < 1e-6) continue;
    xs_.push_back(p.input);
    ys_.push_back(p.output);
  }
  const size_t n = xs_.size();
  // Empty knots make operator() return its input as it is, without the clamp to 0..1.
  if (n < 2) {
    xs_.clear();
    ys_.clear();
    return;
  }
  // Natural spline: second derivative zero at both ends; tridiagonal solve for the inner knots.
  m_.assign(n, 0.0);
  std::vector<double> cd(2 * n, 0.0);  // c, then d, of the forward sweep
  double* const c = cd.data();
  double* const d = c + n;
  // For (0, 0), (0.5, 0.75), (1, 1) the one inner knot has b = 2 and r = -6, so m_[1] = -3; at x =
  // 0.25 the straight line's 0.375 becomes 0.421875.
  for (size_t i = 1; i + 1 < n; ++i) {
    const double h0 = xs_[i] - xs_[i - 1], h1 = xs_[i + 1] - xs_[i];
    const double a = h0, b = 2.0 * (h0 + h1), cc = h1;
    const double r = 6.0 * ((ys_[i + 1] - ys_[i]) / h1 - (ys_[i] - ys_[i - 1]) / h0);
    const double denom = b - a * c[i - 1];
    c[i] = cc / denom;
    d[i] = (r - a * d[i - 1]) / denom;
  }
  // The last pass has i = 1, so both end knots keep their zero; with two points neither loop runs
  // and the curve is a straight line.
  for (size_t i = n - 1; i-- > 1;) m_[i] = d[i] - c[i] * m_[i + 1];
}

float CurveSpline::operator()(float x) const {
  if (xs_.empty()) return x;
  double r;
  if (!(x > xs_.front())) {
    r = ys_.front();  // NaN maps like a value below the first point
  } else if (x >= xs_.back()) {
    r = ys_.back();
  } else {
    const size_t hi = std::upper_bound(xs_.begin(), xs_.end(), double{x}) - xs_.begin();
    const size_t lo = hi - 1;
    const double h = xs_[hi] - xs_[lo];
    const double t = (x - xs_[lo]) / h, u = 1.0 - t;
    r = u * ys_[lo] + t * ys_[hi] + ((u * u * u - u) * m_[lo] + (t * t * t - t) * m_[hi]) * h * h / 6.0;
  }
  // The cubic can overshoot between knots, hence the clamp.
  return static_cast<float>(std::clamp(r, 0.0, 1.0));
}

float apply_levels(const Levels& lv, int channel, float x) {
  const bool lab = lv.space == ChannelSpace::Lab;
  float v = lab ? x : apply_levels_channel(lv.master, x);
  if (channel >= 0 && channel < 3)
    v = apply_levels_channel(lv.per_channel[channel], v);
  else if (channel == 3 && lv.space == ChannelSpace::Cmyk)
    v = apply_levels_channel(lv.black, v);
  return v;
}

// Splines are built afresh on each call, so a loop over many values is cheaper with a CurveSpline
// kept outside it.
float apply_curves(const Curves& cv, int channel, float x) {
  float v = x;
  if (channel >= 0 && channel < 3)
    v = CurveSpline(cv.per_channel[channel])(v);
  else if (channel == 3 && cv.space == ChannelSpace::Cmyk)
    v = CurveSpline(cv.black)(v);
  if (cv.space != ChannelSpace::Lab) v = CurveSpline(cv.master)(v);
  return v;
}

}  // namespace qv::doc
