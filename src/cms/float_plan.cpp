// Block evaluation of float pipelines: the plan compiler and one kernel body compiled for SSE2, AVX2 and
// AVX-512.
#include "cms/float_plan.hpp"

#include <algorithm>
#include <cmath>

#include "base/fault.hpp"
#include "cms/simd_p.hpp"

namespace qv::cms {
namespace {

using K = Stage::Kind;
using Mode = FloatPlan::CurveMode;
using simd::Lanes;
using simd::load;
using simd::select;
using simd::splat;
using simd::store;

constexpr size_t kBlock = 64;  // pixels per block: 16 planes of 64 floats stay in L1
constexpr size_t kMax = kMaxPipelineChannels;

double pos_pow(double e, double g) {
  return e > 0 ? std::pow(e, g) : 0.0;
}

bool finite_params(const std::array<double, 7>& p) {
  return std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); });
}

// The vector form of a curve when its kind has one and its parameters keep the vector power inside the
// cases it handles (a finite, not tiny exponent); otherwise the scalar functions.
FloatPlan::Curve plan_curve(const ToneCurve& c, bool inverse) {
  FloatPlan::Curve out;
  if (c.kind == ToneCurve::Kind::Identity) return out;
  out.mode = Mode::Scalar;
  if (c.kind == ToneCurve::Kind::Table) return out;
  const bool gamma = c.kind == ToneCurve::Kind::Gamma;
  if (!gamma && c.function_type > 4) return out;  // the reader allows 0-4 only
  const auto& p = c.params;
  if (!finite_params(p)) return out;
  if (gamma) {
    if (inverse && std::abs(p[0]) < 1e-12) {  // the inverse of a flat gamma leaves values as they are
      out.mode = Mode::Skip;
      return out;
    }
  }
  if (!(std::abs(p[0]) >= 1e-12)) return out;
  const uint16_t type = gamma ? 0 : c.function_type;
  out.type = type;
  out.g = p[0], out.a = p[1], out.b = p[2], out.c = p[3], out.d = p[4], out.e = p[5], out.f = p[6];
  out.ig = 1.0 / out.g;
  if (type == 0) {
    out.mode = Mode::Vector;
    return out;
  }
  // Types 1 and 2 test x >= -b/a only with a != 0, and every inverse but type 0 divides by a: the
  // scalar code has their a = 0 cases.
  if (out.a == 0) return out;
  out.neg_b_over_a = -out.b / out.a;
  out.knee =
      type == 3 ? pos_pow(out.a * out.d + out.b, out.g) : pos_pow(out.a * out.d + out.b, out.g) + out.e;
  out.mirror = type == 3 && out.b == 0 && out.d == 0;
  out.mode = Mode::Vector;
  return out;
}

// ---- f64 vector log and exp -------------------------------------------------------------------------

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // trailing zeros: n * kLn2Hi is exact for |n| < 2^11
constexpr double kLn2Lo = 1.90821492927058770002e-10;

// Natural log of x >= 0 (also +inf and NaN): log(0) = -inf. Absolute error below 1e-15.
template <int N>
QV_CMS_INLINE typename Lanes<N>::D vlog(typename Lanes<N>::D x) {
  using D = typename Lanes<N>::D;
  using L = typename Lanes<N>::L;
  const auto sub = x < 0x1p-1022;
  const D xs = select(sub, x * 0x1p54, x);
  const L bits = (L)xs;
  // The biased exponent as a double, through the 2^52 bias trick (no packed int64 conversion in SSE2).
  const D biased = (D)((bits >> 52) | splat<L>(int64_t(0x4330000000000000))) - 0x1p52;
  D m = (D)((bits & splat<L>(int64_t(0x000FFFFFFFFFFFFF))) | splat<L>(int64_t(0x3FF0000000000000)));
  const auto big = m > 1.4142135623730951;
  m = select(big, m * 0.5, m);
  const D e = biased - 1023.0 + select(big, splat<D>(1.0), splat<D>(0.0)) +
              select(sub, splat<D>(-54.0), splat<D>(0.0));
  // log(m) = 2 atanh(s), s = (m - 1)/(m + 1), |s| < 0.172: the series to s^17 is exact to f64.
  const D s = (m - 1.0) / (m + 1.0);
  const D z = s * s;
  const D z2 = z * z, z4 = z2 * z2;
  const D r = ((2.0 / 3 + z * (2.0 / 5)) + z2 * (2.0 / 7 + z * (2.0 / 9))) +
              z4 * ((2.0 / 11 + z * (2.0 / 13)) + z2 * (2.0 / 15 + z * (2.0 / 17)));
  const D lg = e * kLn2Hi + (2.0 * s + s * z * r + e * kLn2Lo);
  D out = select(x == 0.0, splat<D>(-INFINITY), lg);
  out = select(x == INFINITY, x, out);
  return select(x != x, x, out);
}

// e^t: +inf above the f64 range, 0 below its subnormals, NaN stays NaN. Relative error below 1e-15.
template <int N>
QV_CMS_INLINE typename Lanes<N>::D vexp(typename Lanes<N>::D t) {
  using D = typename Lanes<N>::D;
  using L = typename Lanes<N>::L;
  const auto nan = t != t;
  D tc = select(nan, splat<D>(0.0), t);
  tc = select(tc < -745.2, splat<D>(-745.2), tc);
  tc = select(tc > 709.79, splat<D>(709.79), tc);
  constexpr double kShift = 0x1.8p52;  // adding it rounds to an integer held in the low mantissa bits
  const D k = tc * 1.4426950408889634 + kShift;
  const D n = k - kShift;
  const L ni = (L)k - splat<L>(int64_t(0x4338000000000000));
  const D r = (tc - n * kLn2Hi) - n * kLn2Lo;  // |r| <= 0.347
  // The Taylor series to r^12 (error below 2e-16), in Estrin's order: short dependency chains.
  const D r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const D q0 = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6));
  const D q1 = (1.0 / 24 + r * (1.0 / 120)) + r2 * (1.0 / 720 + r * (1.0 / 5040));
  const D q2 = (1.0 / 40320 + r * (1.0 / 362880)) + r2 * (1.0 / 3628800 + r * (1.0 / 39916800));
  const D p = q0 + r4 * q1 + r8 * (q2 + r4 * (1.0 / 479001600));
  // 2^n in two factors, so n from -1075 to 1024 needs no exponent outside the normal range.
  const L n1 = ni >> 1;
  D out = p * (D)((n1 + 1023) << 52) * (D)((ni - n1 + 1023) << 52);
  out = select(t > 709.79, splat<D>(INFINITY), out);
  out = select(t < -745.2, splat<D>(0.0), out);
  return select(nan, t, out);
}

// x^g for x >= 0, +inf or NaN and a finite g != 0, as std::pow gives it (0^g: 0 or +inf).
template <int N>
QV_CMS_INLINE typename Lanes<N>::D vpow(typename Lanes<N>::D x, double g) {
  return vexp<N>(vlog<N>(x) * g);
}

// e > 0 ? e^g : 0 (NaN gives 0).
template <int N>
QV_CMS_INLINE typename Lanes<N>::D vpos_pow(typename Lanes<N>::D e, double g) {
  using D = typename Lanes<N>::D;
  const auto pos = e > 0.0;
  return select(pos, vpow<N>(select(pos, e, splat<D>(1.0)), g), splat<D>(0.0));
}

// x >= 0 ? x^g : -(-x)^g (NaN stays NaN).
template <int N>
QV_CMS_INLINE typename Lanes<N>::D vsigned_pow(typename Lanes<N>::D x, double g) {
  const auto neg = x >= 0.0;
  const auto p = vpow<N>(select(neg, x, -x), g);
  return select(neg, p, -p);
}

// ---- curves -----------------------------------------------------------------------------------------

// eval_parametric_curve (gamma curves as type 0) in f64 per lane.
template <int N>
QV_CMS_INLINE typename Lanes<N>::D forward_curve(const FloatPlan::Curve& c, typename Lanes<N>::D x) {
  using D = typename Lanes<N>::D;
  switch (c.type) {
    case 0:
      return vsigned_pow<N>(x, c.g);
    case 1:
      return select(x >= c.neg_b_over_a, vpos_pow<N>(c.a * x + c.b, c.g), splat<D>(0.0));
    case 2:
      return select(x >= c.neg_b_over_a, c.c + vpos_pow<N>(c.a * x + c.b, c.g), splat<D>(c.c));
    case 3: {
      if (!c.mirror) return select(x < c.d, c.c * x, vpos_pow<N>(c.a * x + c.b, c.g));
      const auto flip = x < 0.0;
      const D xs = select(flip, -x, x);
      const D r = select(xs < c.d, c.c * xs, vpos_pow<N>(c.a * xs + c.b, c.g));
      return select(flip, -r, r);
    }
    default:
      return select(x < c.d, c.c * x + c.f, vpos_pow<N>(c.a * x + c.b, c.g) + c.e);
  }
}

// The closed-form inverses of invert_parametric_curve in f64 per lane.
template <int N>
QV_CMS_INLINE typename Lanes<N>::D inverse_curve(const FloatPlan::Curve& c, typename Lanes<N>::D y) {
  using D = typename Lanes<N>::D;
  switch (c.type) {
    case 0:
      return vsigned_pow<N>(y, c.ig);
    case 1:
      return select(y > 0.0, (vpos_pow<N>(y, c.ig) - c.b) / c.a, splat<D>(c.neg_b_over_a));
    case 2:
      return select(y > c.c, (vpos_pow<N>(y - c.c, c.ig) - c.b) / c.a, splat<D>(c.neg_b_over_a));
    case 3: {
      const auto flip = y < 0.0;
      const D ys = c.mirror ? select(flip, -y, y) : y;
      const D low = c.c == 0 ? splat<D>(0.0) : ys / c.c;
      const D r = select(ys >= c.knee, (vpos_pow<N>(ys, c.ig) - c.b) / c.a, low);
      return c.mirror ? select(flip, -r, r) : r;
    }
    default: {
      const D low = c.c == 0 ? splat<D>(0.0) : (y - c.f) / c.c;
      return select(y >= c.knee, (vpos_pow<N>(y - c.e, c.ig) - c.b) / c.a, low);
    }
  }
}

// The scalar code of the reference, for the curves the vector forms leave out.
float scalar_curve(const ToneCurve& c, bool inverse, float v) {
  if (c.kind == ToneCurve::Kind::Table)
    return inverse ? invert_sampled_curve(c.samples, v) : table_lookup(c.samples, v);
  return float(inverse ? eval_tone_curve_inverse(c, v) : eval_tone_curve_f32(c, v));
}

// ---- the block body ---------------------------------------------------------------------------------

using Planes = float[kMax][kBlock];

template <int N>
QV_CMS_INLINE void curve_plane(const FloatPlan::Curve& pc, const ToneCurve& c, bool inverse, float* v,
                               size_t m, size_t mv) {
  using F = typename Lanes<N>::F;
  using D = typename Lanes<N>::D;
  if (pc.mode == Mode::Skip) return;
  if (pc.mode == Mode::Scalar) {
    for (size_t p = 0; p < m; ++p) v[p] = scalar_curve(c, inverse, v[p]);
    return;
  }
  for (size_t p = 0; p < mv; p += N) {
    const D x = __builtin_convertvector(load<F>(v + p), D);
    const D r = inverse ? inverse_curve<N>(pc, x) : forward_curve<N>(pc, x);
    store(v + p, __builtin_convertvector(r, F));
  }
}

template <int N>
QV_CMS_INLINE void matrix_planes(const Stage& s, Planes& v, size_t mv) {
  using F = typename Lanes<N>::F;
  using D = typename Lanes<N>::D;
  QV_ASSERT(s.rows <= kMax && s.cols <= kMax, "matrix stage too large");
  alignas(64) float out[kMax][kBlock];
  for (uint64_t j = 0; j < s.rows; ++j) {
    for (size_t p = 0; p < mv; p += N) {
      D acc = splat<D>(s.offsets[j]);
      for (uint64_t k = 0; k < s.cols; ++k)
        acc += s.matrix[j * s.cols + k] * __builtin_convertvector(load<F>(v[k] + p), D);
      store(out[j] + p, __builtin_convertvector(acc, F));
    }
  }
  for (uint64_t j = 0; j < s.rows; ++j) std::copy_n(out[j], mv, v[j]);
}

template <int N>
QV_CMS_INLINE typename Lanes<N>::F lab_g(typename Lanes<N>::F t) {
  const auto t3 = t * t * t;
  return select(t3 > pcs::kEpsilon, t3, (116.0f * t - 16.0f) / pcs::kKappa);
}

template <int N>
QV_CMS_INLINE typename Lanes<N>::F lab_f(typename Lanes<N>::F t) {
  using F = typename Lanes<N>::F;
  using D = typename Lanes<N>::D;
  const auto cube = t > pcs::kEpsilon;
  const D x = __builtin_convertvector(select(cube, t, splat<F>(1.0f)), D);
  const F root = __builtin_convertvector(vexp<N>(vlog<N>(x) * (1.0 / 3.0)), F);
  return select(cube, root, (pcs::kKappa * t + 16.0f) / 116.0f);
}

template <int N>
QV_CMS_INLINE typename Lanes<N>::F clamp01(typename Lanes<N>::F v) {
  using F = typename Lanes<N>::F;
  return select(v < 0.0f, splat<F>(0.0f), select(1.0f < v, splat<F>(1.0f), v));  // NaN stays, as std::clamp
}

template <int N>
QV_CMS_INLINE void lab_planes(K kind, Planes& v, size_t mv) {
  using F = typename Lanes<N>::F;
  for (size_t p = 0; p < mv; p += N) {
    F a = load<F>(v[0] + p), b = load<F>(v[1] + p), c = load<F>(v[2] + p);
    switch (kind) {
      case K::LabToXyz: {
        const F fy = (a + 16.0f) / 116.0f, fx = fy + b / 500.0f, fz = fy - c / 200.0f;
        a = pcs::kWhiteX * lab_g<N>(fx), b = lab_g<N>(fy), c = pcs::kWhiteZ * lab_g<N>(fz);
        break;
      }
      case K::XyzToLab: {
        // std::max(v, 0): NaN stays NaN.
        const F x = select(a < 0.0f, splat<F>(0.0f), a) / pcs::kWhiteX,
                y = select(b < 0.0f, splat<F>(0.0f), b),
                z = select(c < 0.0f, splat<F>(0.0f), c) / pcs::kWhiteZ;
        const F fx = lab_f<N>(x), fy = lab_f<N>(y), fz = lab_f<N>(z);
        a = 116.0f * fy - 16.0f, b = 500.0f * (fx - fy), c = 200.0f * (fy - fz);
        break;
      }
      case K::DecodeLab:
      case K::DecodeLabV2: {
        const float ls = kind == K::DecodeLab ? 100.0f : 100.390625f;
        const float ab = kind == K::DecodeLab ? 255.0f : 255.99609375f;
        a = a * ls, b = b * ab - 128.0f, c = c * ab - 128.0f;
        break;
      }
      case K::EncodeLab:
      case K::EncodeLabV2: {
        const float ls = kind == K::EncodeLab ? 100.0f : 100.390625f;
        const float ab = kind == K::EncodeLab ? 255.0f : 255.99609375f;
        a = clamp01<N>(a / ls), b = clamp01<N>((b + 128.0f) / ab), c = clamp01<N>((c + 128.0f) / ab);
        break;
      }
      case K::DecodeXyz:
        a = a * pcs::kXyzScale, b = b * pcs::kXyzScale, c = c * pcs::kXyzScale;
        break;
      default:  // EncodeXyz
        a = clamp01<N>(a / pcs::kXyzScale), b = clamp01<N>(b / pcs::kXyzScale),
        c = clamp01<N>(c / pcs::kXyzScale);
        break;
    }
    store(v[0] + p, a), store(v[1] + p, b), store(v[2] + p, c);
  }
}

template <int N>
QV_CMS_INLINE void run_body(const FloatPlan& plan, const float* src, size_t ss, float* dst, size_t ds,
                            size_t n, size_t extra) {
  using F = typename Lanes<N>::F;
  alignas(64) Planes v;
  for (size_t p0 = 0; p0 < n; p0 += kBlock) {
    const size_t m = std::min(kBlock, n - p0);
    const size_t mv = (m + N - 1) / N * N;  // lanes past m compute on zeros and are not stored
    const float* s = src + p0 * ss;
    for (size_t k = 0; k < kMax; ++k) {
      if (k < plan.inputs)
        for (size_t p = 0; p < m; ++p) v[k][p] = s[p * ss + k];
      else
        std::fill_n(v[k], m, 0.0f);
      std::fill(v[k] + m, v[k] + mv, 0.0f);
    }
    uint64_t ch = plan.inputs;
    for (const auto& step : plan.steps) {
      const Stage& st = step.stage;
      switch (st.kind) {
        case K::Curves:
        case K::InverseCurves: {
          const size_t count = std::min<size_t>(st.curves.size(), kMax);
          for (size_t i = 0; i < count; ++i)
            curve_plane<N>(step.curves[i], st.curves[i], st.kind == K::InverseCurves, v[i], m, mv);
          break;
        }
        case K::Matrix:
          matrix_planes<N>(st, v, mv);
          ch = st.rows;
          break;
        case K::Clut: {
          const ClutTable& t = *st.clut;
          QV_ASSERT(t.inputs <= kMax && t.outputs <= kMax, "CLUT stage too large");
          std::array<float, kMax> in, out;
          for (size_t p = 0; p < m; ++p) {
            for (size_t k = 0; k < kMax; ++k) in[k] = v[k][p];
            clut_eval(t, in, out);
            for (size_t k = 0; k < t.outputs; ++k) v[k][p] = out[k];
          }
          ch = t.outputs;
          break;
        }
        case K::Clamp:
          for (uint64_t i = 0; i < ch; ++i)
            for (size_t p = 0; p < mv; p += N) store(v[i] + p, clamp01<N>(load<F>(v[i] + p)));
          break;
        default:
          lab_planes<N>(st.kind, v, mv);
          ch = 3;
          break;
      }
    }
    float* d = dst + p0 * ds;
    for (size_t j = 0; j < plan.outputs; ++j)
      for (size_t p = 0; p < m; ++p) v[j][p] = finite_sample(v[j][p]);
    // Extras first: with source and destination the same buffer they lie behind the outputs written.
    if (extra)
      for (size_t p = 0; p < m; ++p)
        std::memmove(d + p * ds + plan.outputs, s + p * ss + plan.inputs, extra * 4);
    for (size_t p = 0; p < m; ++p)
      for (size_t j = 0; j < plan.outputs; ++j) d[p * ds + j] = v[j][p];
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void run_avx2(const FloatPlan& plan, const float* src, size_t ss, float* dst,
                                      size_t ds, size_t n, size_t extra) {
  run_body<4>(plan, src, ss, dst, ds, n, extra);
}
[[gnu::target("avx512f")]] void run_avx512(const FloatPlan& plan, const float* src, size_t ss, float* dst,
                                           size_t ds, size_t n, size_t extra) {
  run_body<8>(plan, src, ss, dst, ds, n, extra);
}
#endif

}  // namespace

FloatPlan compile_float_plan(const Pipeline& pipeline) {
  FloatPlan plan;
  plan.inputs = pipeline.inputs;
  plan.outputs = pipeline.outputs;
  for (const Stage& s : pipeline.stages) {
    FloatPlan::Step step{s, {}};
    if (s.kind == K::Curves || s.kind == K::InverseCurves)
      for (const auto& c : s.curves) step.curves.push_back(plan_curve(c, s.kind == K::InverseCurves));
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

void run_float_plan(const FloatPlan& plan, const float* src, size_t ss, float* dst, size_t ds, size_t n,
                    size_t extra, SimdLevel level) {
  QV_ASSERT(plan.inputs <= kMax && plan.outputs <= kMax, "pipeline wider than 16 channels");
#if defined(__x86_64__)
  level = std::min(level, best_simd_level());
  if (level == SimdLevel::Avx512) return run_avx512(plan, src, ss, dst, ds, n, extra);
  if (level == SimdLevel::Avx2) return run_avx2(plan, src, ss, dst, ds, n, extra);
#endif
  run_body<2>(plan, src, ss, dst, ds, n, extra);
}

SimdLevel best_simd_level() {
#if defined(__x86_64__)
  static const SimdLevel level = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    return SimdLevel::Sse2;
  }();
  return level;
#else
  return SimdLevel::Sse2;
#endif
}

}  // namespace qv::cms
