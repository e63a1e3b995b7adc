// Tone curve evaluation. Gamma and parametric arithmetic is f64; tables are f32.
#include "cms/curve.hpp"

#include <algorithm>
#include <cmath>

#include "base/fault.hpp"
#include "cms/pipeline.hpp"

namespace qv::cms {
namespace {

// e^g for e > 0, else 0: the parametric formulas never raise a non-positive base.
double pos_pow(double e, double g) {
  // NaN also yields 0, since the comparison fails for it.
  return e > 0 ? std::pow(e, g) : 0.0;
}

// Extends the power as an odd function, so negative input gives a negative result instead of the
// NaN that std::pow returns for a fractional exponent.
double signed_pow(double x, double g) {
  return x >= 0 ? std::pow(x, g) : -std::pow(-x, g);
}

}  // namespace

// Interpolates linearly over samples spread evenly across 0..1; input outside that range takes the
// end value. With 5 samples, x = 0.6 gives u = 2.4, so the result lies 0.4 of the way from t[2] to
// t[3]. An empty table passes x through.
float table_lookup(std::span<const float> t, float x) {
  const size_t n = t.size();
  if (n == 0) return x;
  if (n == 1) return t[0];
  // std::clamp lets NaN through, and converting NaN to size_t below would be undefined.
  if (std::isnan(x)) x = 0.0f;
  x = std::clamp(x, 0.0f, 1.0f);
  const float u = x * float(n - 1);
  // The cap keeps t[i + 1] in bounds: at x = 1, i is n - 2 and the fraction is 1, which gives the
  // last sample.
  size_t i = std::min(size_t(u), n - 2);
  return t[i] + (t[i + 1] - t[i]) * (u - float(i));
}

double eval_parametric_curve(uint16_t type, const std::array<double, 7>& p, double x) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e_param = p[5], f = p[6];
  switch (type) {
    case 0:
      return signed_pow(x, g);
    case 1:
      return (a != 0 && x >= -b / a) ? pos_pow(a * x + b, g) : 0.0;
    case 2:
      return (a != 0 && x >= -b / a) ? c + pos_pow(a * x + b, g) : c;
    case 3:
      // Without an offset or linear segment the curve is mirrored through the origin. The
      // recursion ends after one step because -x is positive.
      if (x < 0 && b == 0 && d == 0) return -eval_parametric_curve(3, p, -x);
      return x < d ? c * x : pos_pow(a * x + b, g);
    default:
      return x < d ? c * x + f : pos_pow(a * x + b, g) + e_param;
  }
}

double eval_tone_curve_f32(const ToneCurve& curve, double x) {
  switch (curve.kind) {
    case ToneCurve::Kind::Identity:
      return x;
    case ToneCurve::Kind::Gamma:
      return signed_pow(x, curve.params[0]);
    case ToneCurve::Kind::Parametric:
      return eval_parametric_curve(curve.function_type, curve.params, x);
    case ToneCurve::Kind::Table:
      return double(table_lookup(curve.samples, float(x)));
  }
  return x;
}

// Solves the formulas of eval_parametric_curve for x. Returns nullopt if the exponent is near zero
// or a needed slope `a` is zero; eval_tone_curve_inverse then searches numerically.
std::optional<double> invert_parametric_curve(uint16_t type, const std::array<double, 7>& p, double y) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e_param = p[5], f = p[6];
  if (std::abs(g) < 1e-12) return std::nullopt;
  const double ig = 1.0 / g;
  switch (type) {
    case 0:
      return signed_pow(y, ig);
    case 1:
      if (a == 0) return std::nullopt;
      // Every x on the flat part gives 0, so its edge -b / a stands for all of them.
      return y > 0 ? (pos_pow(y, ig) - b) / a : -b / a;
    case 2:
      if (a == 0) return std::nullopt;
      return y > c ? (pos_pow(y - c, ig) - b) / a : -b / a;
    case 3: {
      if (a == 0) return std::nullopt;
      if (y < 0 && b == 0 && d == 0) {
        auto r = invert_parametric_curve(3, p, -y);
        return r ? std::optional<double>(-*r) : std::nullopt;
      }
      // The power segment's value at the break d decides which segment to invert. With g = 2, a =
      // 1, b = 0, c = d = 0.5, h is 0.25: y = 0.36 gives 0.6 by the power, y = 0.1 gives 0.2 by
      // the line.
      const double h = pos_pow(a * d + b, g);
      if (y >= h) return (pos_pow(y, ig) - b) / a;
      return c == 0 ? 0.0 : y / c;
    }
    default: {
      if (a == 0) return std::nullopt;
      const double o = pos_pow(a * d + b, g) + e_param;
      if (y >= o) return (pos_pow(y - e_param, ig) - b) / a;
      return c == 0 ? 0.0 : (y - f) / c;
    }
  }
}

// Finds the position in 0..1 where a rising or falling table reaches y, the direction being taken
// from the end samples alone.
float invert_sampled_curve(std::span<const float> t, float y) {
  const size_t n = t.size();
  if (n < 2) return y;
  const bool rising = t[n - 1] >= t[0];
  const float last = float(n - 1);
  if ((rising && y <= t[0]) || (!rising && y >= t[0])) {
    // At or before the start: a flat start maps to the end of its flat run.
    for (size_t i = 0; i < n; ++i)
      if (std::abs(t[i] - t[0]) > 1e-7f) return float(i - 1) / last;
    return 1.0f;
  }
  if ((rising && y >= t[n - 1]) || (!rising && y <= t[n - 1])) {
    // At or past the end: a flat end maps to the beginning of its flat run.
    for (size_t k = n; k >= 1; --k)
      if (std::abs(t[k - 1] - t[n - 1]) > 1e-7f) return float(k) / last;
    return 0.0f;
  }
  size_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    // Keeps y bracketed: t[lo] < y <= t[hi] when rising, t[lo] >= y > t[hi] when falling. For {0,
    // 0.2, 0.6, 1} and y = 0.5 the search ends at lo = 1, hi = 2, giving (1 + 0.75) / 3, about
    // 0.583.
    const bool upper = rising ? t[mid] >= y : t[mid] < y;
    (upper ? hi : lo) = mid;
  }
  const float span = t[hi] - t[lo];
  if (std::abs(span) > 1e-12f) return (float(lo) + (y - t[lo]) / span) / last;
  return (float(lo) + 0.5f) / last;
}

double eval_tone_curve_inverse(const ToneCurve& curve, double y) {
  switch (curve.kind) {
    case ToneCurve::Kind::Identity:
      return y;
    case ToneCurve::Kind::Gamma: {
      const double g = curve.params[0];
      // A zero exponent has no reciprocal, so y is returned unchanged.
      if (std::abs(g) < 1e-12) return y;
      return signed_pow(y, 1.0 / g);
    }
    case ToneCurve::Kind::Table:
      return double(invert_sampled_curve(curve.samples, float(y)));
    case ToneCurve::Kind::Parametric: {
      if (auto r = invert_parametric_curve(curve.function_type, curve.params, y)) return *r;
      // Bisection over 0..1 for curves without a closed inverse; unlike the closed forms, its
      // result cannot leave that range. Equal end values count as rising.
      const auto fwd = [&](double x) { return eval_parametric_curve(curve.function_type, curve.params, x); };
      const bool rising = !(fwd(0.0) > fwd(1.0));
      double lo = 0.0, hi = 1.0;
      for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        const double v = fwd(mid);
        if ((rising && v < y) || (!rising && !(v < y)))
          lo = mid;
        else
          hi = mid;
      }
      return (lo + hi) / 2;
    }
  }
  return y;
}

std::vector<float> sample_tone_curve(const ToneCurve& curve, uint64_t n) {
  std::vector<float> out(n);
  for (uint64_t i = 0; i < n; ++i) {
    // Both ends are sampled exactly; a single sample is taken at x = 0, which also avoids dividing
    // by zero.
    const double x = n > 1 ? double(i) / double(n - 1) : 0.0;
    out[i] = float(eval_tone_curve_f32(curve, x));
  }
  return out;
}

bool is_identity_curve(const ToneCurve& curve) {
  switch (curve.kind) {
    case ToneCurve::Kind::Identity:
      return true;
    case ToneCurve::Kind::Gamma:
      return std::abs(curve.params[0] - 1.0) < 1e-9;
    case ToneCurve::Kind::Parametric:
      return curve.function_type == 0 && std::abs(curve.params[0] - 1.0) < 1e-9;
    case ToneCurve::Kind::Table: {
      const size_t n = curve.samples.size();
      if (n < 2) return true;
      // Each sample may differ from the straight ramp by at most one 16-bit step.
      for (size_t i = 0; i < n; ++i)
        if (std::abs(double(curve.samples[i]) - double(i) / double(n - 1)) > 1.0 / 65535.0) return false;
      return true;
    }
  }
  return false;
}

// Byte tables lie end to end, 256 entries per curve, so value v of curve k is at k * 256 + v. Fine
// tables stay separate per curve. With a null matrix the matrix fields keep their defaults.
ShaperTables precompute_curve_tables(std::span<const ToneCurve> curves, const Stage* matrix) {
  ShaperTables out;
  out.byte_tables.reserve(curves.size() * 256);
  for (const auto& c : curves)
    for (int j = 0; j < 256; ++j) out.byte_tables.push_back(float(eval_tone_curve_f32(c, j / 255.0)));
  for (const auto& c : curves) {
    // Steps of 1/4096 need 4097 entries to include both ends: x = 0.5 falls on entry 2048 and x =
    // 1 on entry 4096.
    std::vector<float> fine(4097);
    for (int j = 0; j < 4096; ++j) fine[j] = float(eval_tone_curve_f32(c, j / 4096.0));
    fine[4096] = float(eval_tone_curve_f32(c, 1.0));
    out.fine_tables.push_back(std::move(fine));
  }
  if (matrix) {
    QV_ASSERT(matrix->kind == Stage::Kind::Matrix, "shaper tables need a matrix stage");
    out.matrix.emplace(matrix->matrix.begin(), matrix->matrix.end());
    out.rows = matrix->rows;
    out.cols = matrix->cols;
    out.offsets.assign(matrix->offsets.begin(), matrix->offsets.end());
  }
  return out;
}

}  // namespace qv::cms
