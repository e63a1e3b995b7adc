// Exposure factors, relative exposure values, median-bitmap alignment and exposure estimates.
#include "algo/hdr.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "algo/filter_region.hpp"
#include "algo/photo_util.hpp"
#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "base/uninit_buffer.hpp"
#include "cms/builtin.hpp"
#include "raster/vector_level.hpp"

namespace qv::algo {

std::vector<double> exposure_factors(const nlohmann::json& exposures) {
  std::vector<double> out;
  if (!exposures.is_array()) return out;
  out.reserve(exposures.size());
  for (const auto& e : exposures) out.push_back(e.is_number() ? std::exp2(e.get<double>()) : 1.0);
  return out;
}

std::vector<double> relative_ev(std::span<const double> values, double reference) {
  std::vector<double> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) out[i] = std::log2(values[i] / reference);
  return out;
}

std::vector<float> halve_plane(uint32_t width, uint32_t height, std::span<const float> plane) {
  const size_t w = width / 2, h = height / 2;
  QV_ASSERT(plane.size() >= size_t{width} * height, "halve_plane: plane smaller than its size");
  std::vector<float> out(w * h);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 32), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t y = rows.begin(); y < rows.end(); ++y) {
      const float* r0 = plane.data() + 2 * y * width;
      const float* r1 = r0 + width;
      for (size_t x = 0; x < w; ++x) out[y * w + x] = 0.25f * (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]);
    }
  });
  return out;
}

ThresholdBitmaps threshold_bitmaps(std::span<const float> plane) {
  ThresholdBitmaps out;
  if (plane.empty()) return out;
  std::vector<float> sorted(plane.begin(), plane.end());
  const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), mid, sorted.end(),
                   [](float a, float b) { return base::total_order_key(a) < base::total_order_key(b); });
  const float m = *mid;
  constexpr float kNoise = 4.0f / 255.0f;
  out.threshold.resize(plane.size());
  out.exclusion.resize(plane.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, plane.size(), 1 << 16), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      out.threshold[i] = plane[i] > m ? 1 : 0;
      out.exclusion[i] = std::fabs(plane[i] - m) > kNoise ? 1 : 0;
    }
  });
  return out;
}

std::array<int32_t, 2> align_exposure_pair(uint32_t width, uint32_t height, std::span<const float> first,
                                           std::span<const float> second, uint32_t levels) {
  if (height < 16 || width < 16 || levels == 0) return {0, 0};
  const size_t w = width, h = height;
  QV_ASSERT(first.size() >= w * h && second.size() >= w * h, "align_exposure_pair: plane smaller than its size");
  const std::array<int32_t, 2> coarse = align_exposure_pair(width / 2, height / 2, halve_plane(width, height, first),
                                                           halve_plane(width, height, second), levels - 1);
  const ThresholdBitmaps a = threshold_bitmaps(first.first(w * h));
  const ThresholdBitmaps b = threshold_bitmaps(second.first(w * h));
  auto error = [&](int32_t dx, int32_t dy) {
    // Rows and columns of a whose partner lies inside b.
    const int64_t y0 = std::max<int64_t>(0, dy), y1 = std::min<int64_t>(static_cast<int64_t>(h), static_cast<int64_t>(h) + dy);
    const int64_t x0 = std::max<int64_t>(0, dx), x1 = std::min<int64_t>(static_cast<int64_t>(w), static_cast<int64_t>(w) + dx);
    if (y0 >= y1 || x0 >= x1) return uint64_t{0};
    return tbb::parallel_reduce(
        tbb::blocked_range<int64_t>(y0, y1, 32), uint64_t{0},
        [&](const tbb::blocked_range<int64_t>& rows, uint64_t acc) {
          for (int64_t y = rows.begin(); y < rows.end(); ++y) {
            const size_t ra = static_cast<size_t>(y) * w, rb = static_cast<size_t>(y - dy) * w;
            for (int64_t x = x0; x < x1; ++x) {
              const size_t ia = ra + static_cast<size_t>(x), ib = rb + static_cast<size_t>(x - dx);
              acc += static_cast<uint64_t>((a.threshold[ia] ^ b.threshold[ib]) & a.exclusion[ia] & b.exclusion[ib]);
            }
          }
          return acc;
        },
        [](uint64_t l, uint64_t r) { return l + r; });
  };
  // The centre candidate goes first so that equal errors (a flat pair has no trusted pixel at all)
  // keep the coarser result instead of drifting one pixel up and left at every level.
  const int32_t cx = 2 * coarse[0], cy = 2 * coarse[1];
  std::array<int32_t, 2> best{cx, cy};
  uint64_t best_error = error(cx, cy);
  for (int32_t dy = cy - 1; dy <= cy + 1; ++dy)
    for (int32_t dx = cx - 1; dx <= cx + 1; ++dx) {
      if (dx == cx && dy == cy) continue;
      const uint64_t e = error(dx, dy);
      if (e < best_error) {
        best_error = e;
        best = {dx, dy};
      }
    }
  return best;
}

namespace {

float luminance(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

double hat(double v) { return v <= 127.5 ? v : 255.0 - v; }

uint8_t to_byte(float s) {
  const float v = 255.0f * std::clamp(s, 0.0f, 1.0f);  // NaN passes clamp: caught below
  if (!(v >= 0.0f)) return 0;
  return static_cast<uint8_t>(std::min(std::round(v), 255.0f));
}

// 255 clamp(s, 0, 1), NaN as 0: where a sample sits on the response curve, and its hat weight's argument.
inline double curve_position(float sample) {
  float x = std::clamp(sample, 0.0f, 1.0f);
  if (!(x >= 0.0f)) x = 0.0f;
  return 255.0 * static_cast<double>(x);
}

// g at position v within 0..255 (the truncation is the floor there).
inline double response_at_position(const ResponseCurve& curve, double v) {
  const auto d = std::min(static_cast<size_t>(v), size_t{254});
  const double f = v - static_cast<double>(d);
  return (1 - f) * curve[d] + f * curve[d + 1];
}

// `item(i, part)` for i in [0, n) over bands of the pool, each band filling its own part; the parts in
// band order. The merge's sampled statistics are order-free (medians, quantiles), so the bands need
// no lock and the result does not depend on the scheduling.
template <class Part, class Item>
std::vector<Part> gather_in_bands(size_t n, const Item& item) {
  constexpr size_t kBand = 1 << 14;
  std::vector<Part> parts((n + kBand - 1) / kBand);
  tbb::parallel_for(size_t{0}, parts.size(), [&](size_t b) {
    for (size_t i = b * kBand, end = std::min(n, i + kBand); i < end; ++i) item(i, parts[b]);
  });
  return parts;
}

// The value at position size / 2 of `v` sorted (v not empty); `v` is reordered.
double median_of(std::vector<double>& v) {
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// The mean of the lowest nine tenths of `v` (not empty; reordered): how far a reading's steps depart
// from one ratio, with no weight on the few pixels that moved. A median would read a scene of flat
// patches, most samples sharing one, as departing by nothing whatever the reading.
double lower_mean(std::vector<double>& v) {
  const size_t keep = std::max<size_t>(1, v.size() * 9 / 10);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(keep - 1), v.end());
  double sum = 0;
  for (size_t i = 0; i < keep; ++i) sum += v[i];
  return sum / static_cast<double>(keep);
}

// How far the logarithms of up to 65,536 of the positive `ratios`, spread evenly, lie from that of their
// median: what tells whether a reading of the values steps by one ratio.
void add_departures(const std::vector<double>& ratios, double median, std::vector<double>& out) {
  const size_t step = std::max<size_t>(1, ratios.size() >> 16);
  const double at = std::log(std::max(median, 1e-300));
  for (size_t i = 0; i < ratios.size(); i += step) out.push_back(std::fabs(std::log(std::max(ratios[i], 1e-300)) - at));
}

// The smallest value of linear light a sample stands for: the floor of the curves' dark end.
constexpr double kDarkest = 1e-5;
constexpr float kDarkestF = 1e-5f;

// The natural logarithm of a positive normal float x, in the same operations as the vector lanes take
// them: x = m 2^e with m within [sqrt(1/2), sqrt(2)], and ln m = 2 atanh(t) with t = (m - 1) / (m + 1),
// |t| <= 0.172, summed to t^7 in f32 (within 5e-8 of ln m), then e ln 2 + ln m in f64. Linear light takes
// the logarithm of every sample: a library call per sample cost four times the curves' table.
constexpr float kSqrt2 = 1.41421356f;
constexpr double kLn2 = 0.6931471805599453;
constexpr float kAtanh[3] = {1.0f / 7, 1.0f / 5, 1.0f / 3};
inline double ln_positive(float x) {
  const auto bits = std::bit_cast<uint32_t>(x);
  float e = static_cast<float>(static_cast<int32_t>(bits >> 23)) - 127.0f;
  float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
  if (m > kSqrt2) {
    m = m * 0.5f;
    e = e + 1.0f;
  }
  const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
  float p = kAtanh[0];
  p = p * t2 + kAtanh[1];
  p = p * t2 + kAtanh[2];
  p = p * t2 + 1.0f;
  const float lnm = 2.0f * t * p;
  return static_cast<double>(e) * kLn2 + static_cast<double>(lnm);
}

// What the merge of one pixel reads: the exposures' samples, their curves and log exposures, and the
// images that stand in where every exposure is clipped.
struct MergeInputs {
  const float* const* src;
  size_t count;
  const std::array<ResponseCurve, 3>* curves;
  const double* ln_e;
  size_t shortest, longest;
  bool linear = false;  // g(s) is ln s itself (floored as the curves' ends are), read without a table
};

// g of channel c at curve position v (255 clamp(s, 0, 1)): the curve's, or for linear light the
// sample's own logarithm (v / 255 is the clamped sample exactly), so a 16-bit or float sample keeps its
// precision.
inline double log_exposure(const MergeInputs& in, size_t c, double v) {
  return in.linear ? ln_positive(std::max(static_cast<float>(v / 255.0), kDarkestF))
                   : response_at_position((*in.curves)[c], v);
}

// Hat-weighted mean of the log radiance estimates of channel c of pixel p; where every exposure is
// clipped, the shortest exposure's estimate for a bright pixel, the longest's for a dark one.
float merge_sample(const MergeInputs& in, size_t p, size_t c) {
  double t = 0, wsum = 0, raw = 0;
  for (size_t i = 0; i < in.count; ++i) {
    const float s = in.src[i][4 * p + c];
    const double v = curve_position(s);
    const double w = hat(v);
    t += w * (log_exposure(in, c, v) - in.ln_e[i]);
    wsum += w;
    raw += static_cast<double>(s);
  }
  if (wsum > 1e-6) return static_cast<float>(std::exp(t / wsum));
  const size_t pick = raw / static_cast<double>(in.count) > 0.5 ? in.shortest : in.longest;
  return static_cast<float>(std::exp(log_exposure(in, c, curve_position(in.src[pick][4 * p + c])) - in.ln_e[pick]));
}

void merge_pixel(const MergeInputs& in, size_t p, float* radiance) {
  for (size_t c = 0; c < 3; ++c) radiance[4 * p + c] = merge_sample(in, p, c);
  float alpha = 0.0f;
  for (size_t i = 0; i < in.count; ++i) alpha = std::max(alpha, in.src[i][4 * p + 3]);
  radiance[4 * p + 3] = alpha;
}

#if defined(__x86_64__)
// ln_positive of eight floats, each step the scalar one: the exponents and ln m, as f32 lanes.
struct LnParts {
  __m256 e, lnm;
};
[[gnu::target("avx2")]] inline LnParts ln_positive_avx2(__m256 x) {
  const __m256i bits = _mm256_castps_si256(x);
  __m256 e = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(bits, 23)), _mm256_set1_ps(127.0f));
  __m256 m = _mm256_castsi256_ps(
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
  const __m256 over = _mm256_cmp_ps(m, _mm256_set1_ps(kSqrt2), _CMP_GT_OQ);
  const __m256 one = _mm256_set1_ps(1.0f);
  m = _mm256_blendv_ps(m, _mm256_mul_ps(m, _mm256_set1_ps(0.5f)), over);
  e = _mm256_add_ps(e, _mm256_and_ps(over, one));
  const __m256 t = _mm256_div_ps(_mm256_sub_ps(m, one), _mm256_add_ps(m, one)), t2 = _mm256_mul_ps(t, t);
  __m256 p = _mm256_set1_ps(kAtanh[0]);
  p = _mm256_add_ps(_mm256_mul_ps(p, t2), _mm256_set1_ps(kAtanh[1]));
  p = _mm256_add_ps(_mm256_mul_ps(p, t2), _mm256_set1_ps(kAtanh[2]));
  p = _mm256_add_ps(_mm256_mul_ps(p, t2), one);
  return {e, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), t), p)};
}

// e ln 2 + ln m in f64 for the four lanes of one half.
[[gnu::target("avx2")]] inline __m256d ln_half(__m128 e, __m128 lnm) {
  return _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(e), _mm256_set1_pd(kLn2)), _mm256_cvtps_pd(lnm));
}

// Pixels [p, p + 4 n) four at a time: merge_sample's operations in its order in double lanes (the build
// fuses no multiply-add), so every value is the scalar one bit for bit; the logarithm-to-radiance step
// and the clipped case stay scalar.
[[gnu::target("avx2")]] void merge_quads_avx2(const MergeInputs& in, size_t p, size_t n, float* radiance) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m256d k255 = _mm256_set1_pd(255.0), half = _mm256_set1_pd(127.5), unit = _mm256_set1_pd(1.0);
  const __m128i last = _mm_set1_epi32(254);
  const __m256 darkest = _mm256_set1_ps(kDarkestF);
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  for (size_t q = 0; q < n; ++q, p += 4) {
    __m256d t[3], wsum[3], raw[3];
    for (size_t c = 0; c < 3; ++c) t[c] = wsum[c] = raw[c] = _mm256_setzero_pd();
    __m128 alpha = zero;
    for (size_t i = 0; i < in.count; ++i) {
      const float* px = in.src[i] + 4 * p;
      __m128 ch[4] = {_mm_loadu_ps(px), _mm_loadu_ps(px + 4), _mm_loadu_ps(px + 8), _mm_loadu_ps(px + 12)};
      _MM_TRANSPOSE4_PS(ch[0], ch[1], ch[2], ch[3]);
      const __m256d ln_e = _mm256_set1_pd(in.ln_e[i]);
      // max(s, 0) takes 0 for NaN, as curve_position does.
      __m128 clamped[3];
      for (size_t c = 0; c < 3; ++c) clamped[c] = _mm_min_ps(_mm_max_ps(ch[c], zero), one);
      __m256d logs[3];
      if (in.linear) {
        // Red and green in one vector, blue twice in another; each is the clamped sample, v / 255.
        const LnParts rg = ln_positive_avx2(_mm256_max_ps(_mm256_set_m128(clamped[1], clamped[0]), darkest));
        const LnParts bb = ln_positive_avx2(_mm256_max_ps(_mm256_set_m128(clamped[2], clamped[2]), darkest));
        logs[0] = ln_half(_mm256_castps256_ps128(rg.e), _mm256_castps256_ps128(rg.lnm));
        logs[1] = ln_half(_mm256_extractf128_ps(rg.e, 1), _mm256_extractf128_ps(rg.lnm, 1));
        logs[2] = ln_half(_mm256_castps256_ps128(bb.e), _mm256_castps256_ps128(bb.lnm));
      }
      for (size_t c = 0; c < 3; ++c) {
        const __m256d v = _mm256_mul_pd(k255, _mm256_cvtps_pd(clamped[c]));
        const __m256d w = _mm256_blendv_pd(_mm256_sub_pd(k255, v), v, _mm256_cmp_pd(v, half, _CMP_LE_OQ));
        __m256d g;
        if (in.linear) {
          g = logs[c];
        } else {
          const __m128i d = _mm_min_epi32(_mm256_cvttpd_epi32(v), last);
          const __m256d f = _mm256_sub_pd(v, _mm256_cvtepi32_pd(d));
          const double* curve = (*in.curves)[c].data();
          // The masked gather with every lane on: the plain one starts from an undefined vector, which
          // the compiler reports as uninitialised.
          const __m256d c0 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), curve, d, all, 8);
          const __m256d c1 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), curve + 1, d, all, 8);
          g = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(unit, f), c0), _mm256_mul_pd(f, c1));
        }
        t[c] = _mm256_add_pd(t[c], _mm256_mul_pd(w, _mm256_sub_pd(g, ln_e)));
        wsum[c] = _mm256_add_pd(wsum[c], w);
        raw[c] = _mm256_add_pd(raw[c], _mm256_cvtps_pd(ch[c]));
      }
      alpha = _mm_max_ps(ch[3], alpha);  // alpha < s ? s : alpha, NaN ignored
    }
    alignas(32) double mean[4];
    alignas(16) float a[4];
    _mm_store_ps(a, alpha);
    for (size_t c = 0; c < 3; ++c) {
      _mm256_store_pd(mean, _mm256_div_pd(t[c], wsum[c]));
      const int weighted = _mm256_movemask_pd(_mm256_cmp_pd(wsum[c], _mm256_set1_pd(1e-6), _CMP_GT_OQ));
      for (size_t k = 0; k < 4; ++k)
        radiance[4 * (p + k) + c] =
            (weighted >> k & 1) ? static_cast<float>(std::exp(mean[k])) : merge_sample(in, p + k, c);
    }
    for (size_t k = 0; k < 4; ++k) radiance[4 * (p + k) + 3] = a[k];
  }
}
#endif

// Pixels [p0, p1) of the merge.
void merge_run(const MergeInputs& in, size_t p0, size_t p1, float* radiance, raster::VectorLevel level) {
#if defined(__x86_64__)
  if (level != raster::VectorLevel::Scalar && raster::best_vector_level() != raster::VectorLevel::Scalar) {
    const size_t quads = (p1 - p0) / 4;
    merge_quads_avx2(in, p0, quads, radiance);
    p0 += 4 * quads;
  }
#endif
  for (size_t p = p0; p < p1; ++p) merge_pixel(in, p, radiance);
}

}  // namespace

LightCurves light_curves(const std::array<cms::ToneCurve, 3>& curves) {
  LightCurves out;
  const cms::ToneCurve srgb = cms::srgb_tone_curve();
  if (std::all_of(curves.begin(), curves.end(), [&](const cms::ToneCurve& c) { return c == srgb; })) return out;
  for (size_t c = 0; c < 3; ++c) out.tables[c] = cms::sample_tone_curve(curves[c], 4096);
  return out;
}

float value_light(const LightCurves& curves, size_t c, float v) {
  if (curves.tables[c].empty()) return std::pow((v + 0.055f) / 1.055f, 2.4f);
  return cms::table_lookup(curves.tables[c], v);
}

std::vector<double> estimate_relative_exposures(std::span<const std::vector<float>> images, const LightCurves& curves) {
  const size_t n = images.size();
  std::vector<double> exposure(n, 1.0);
  if (n == 0) return exposure;
  // Each image's mean luminance, summed band by band and the bands in order, so the sum is the same
  // on any number of threads.
  std::vector<double> mean(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    const size_t count = images[i].size() / 4;
    const auto sums = gather_in_bands<double>(count, [&](size_t k, double& sum) { sum += luminance(images[i].data() + 4 * k); });
    double sum = 0;
    for (double part : sums) sum += part;
    mean[i] = sum / static_cast<double>(std::max<size_t>(count, 1));
  }
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) { return base::total_order_key(mean[l]) < base::total_order_key(mean[r]); });
  // Every pair's ratios two ways, through the curve and of the values themselves: their medians, and
  // the departures of some of them from those medians.
  struct Ratios {
    std::vector<double> lit, raw;
  };
  std::vector<std::optional<std::array<double, 2>>> medians(n);  // by the brighter image of a pair
  std::vector<double> curve_departures, value_departures;
  for (size_t k = 0; k + 1 < n; ++k) {
    const size_t d = order[k], b = order[k + 1];
    const size_t m = std::min(images[d].size(), images[b].size()) / 4;
    auto parts = gather_in_bands<Ratios>((m + 6) / 7, [&](size_t j, Ratios& part) {
      const float* pd = images[d].data() + 28 * j;
      const float* pb = images[b].data() + 28 * j;
      const float yd = luminance(pd), yb = luminance(pb);
      if (!(yd >= 0.08f && yd < 0.92f && yb >= 0.08f && yb < 0.92f)) return;
      // A clipped channel holds back the luminance of the brighter image: a saturated colour's step
      // reads short, and where such colours fill much of the frame the median step does too.
      if (!(std::max({pd[0], pd[1], pd[2], pb[0], pb[1], pb[2]}) < 0.99f)) return;
      part.lit.push_back(static_cast<double>(value_light(curves, 1, yb)) /
                         std::max(static_cast<double>(value_light(curves, 1, yd)), 1e-6));
      part.raw.push_back(static_cast<double>(yb) / std::max(static_cast<double>(yd), 1e-6));
    });
    Ratios all;
    for (Ratios& part : parts) {
      all.lit.insert(all.lit.end(), part.lit.begin(), part.lit.end());
      all.raw.insert(all.raw.end(), part.raw.begin(), part.raw.end());
      part = {};
    }
    if (all.lit.empty()) continue;
    const double lit = median_of(all.lit), raw = median_of(all.raw);
    add_departures(all.lit, lit, curve_departures);
    add_departures(all.raw, raw, value_departures);
    medians[b] = {lit, raw};
  }
  const bool linear = value_departures.size() >= 64 &&
                      lower_mean(value_departures) < 0.25 * lower_mean(curve_departures);
  for (size_t k = 0; k + 1 < n; ++k) {
    const size_t d = order[k], b = order[k + 1];
    exposure[b] = medians[b] ? std::max((*medians[b])[linear ? 1 : 0], 1.0) * exposure[d] : 2 * exposure[d];
  }
  return exposure;
}

double response_at(const ResponseCurve& curve, float sample) {
  return response_at_position(curve, curve_position(sample));
}

std::vector<uint32_t> select_response_samples(uint32_t width, uint32_t height, std::span<const float> pixels,
                                              uint32_t n) {
  const uint64_t count = uint64_t{width} * height;
  const uint64_t q = count / std::max<uint64_t>(uint64_t{40} * n, 1);
  const auto step = static_cast<uint64_t>(std::max(std::sqrt(static_cast<double>(q)), 1.0));
  std::array<std::vector<uint32_t>, 32> bins;
  if (width > 4 && height > 4 && n > 0) {
    QV_ASSERT(pixels.size() >= 4 * count, "select_response_samples: image smaller than its size");
    for (uint64_t y = 2; y + 2 < height; y += step)
      for (uint64_t x = 2; x + 2 < width; x += step) {
        const uint64_t i = y * width + x;
        const float yc = luminance(pixels.data() + 4 * i);
        bool flat = true;
        for (const uint64_t j : {i - 2, i + 2, i - 2 * uint64_t{width}, i + 2 * uint64_t{width}})
          if (!(std::fabs(luminance(pixels.data() + 4 * j) - yc) < 0.04f)) {
            flat = false;
            break;
          }
        if (!flat) continue;
        const float b = yc * 31.99f;
        const size_t bin = b >= 31.0f ? 31 : (b >= 0.0f ? static_cast<size_t>(b) : 0);
        bins[bin].push_back(static_cast<uint32_t>(i));
      }
  }
  std::vector<uint32_t> taken;
  for (size_t j = 0; taken.size() < n; ++j) {
    bool any = false;
    for (const auto& bin : bins) {
      if (bin.size() <= j) continue;
      any = true;
      taken.push_back(bin[(7 * j) % bin.size()]);
      if (taken.size() >= n) break;
    }
    if (!any) break;
  }
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  return taken;
}

ResponseCurve default_response_curve() {
  ResponseCurve g{};
  for (size_t i = 0; i < 256; ++i) {
    const float t = static_cast<float>(i) / 255.0f;
    const float lin = t <= 0.04045f ? t / 12.92f : std::pow((t + 0.055f) / 1.055f, 2.4f);
    g[i] = std::log(std::max(static_cast<double>(lin), 1e-5)) + 1.5331227708922206;
  }
  return g;
}

ResponseCurve solve_camera_response(std::span<const std::vector<uint8_t>> values, std::span<const double> ln_exposure,
                                    double lambda) {
  const size_t n = values.empty() ? 0 : values[0].size();
  const size_t m = 256 + n;
  NormalEquations eq = new_normal_equations(m);
  std::vector<double>& a = eq.matrix;
  std::vector<double>& b = eq.rhs;
  auto at = [&](size_t r, size_t c) -> double& { return a[r * m + c]; };
  for (size_t j = 0; j < values.size(); ++j) {
    QV_ASSERT(values[j].size() >= n && j < ln_exposure.size(), "solve_camera_response: short sample list");
    for (size_t i = 0; i < n; ++i) {
      const size_t z = values[j][i];
      const double w = static_cast<double>(std::min(z, 255 - z) + 1);
      const double ww = w * w;
      at(z, z) += ww;
      at(z, 256 + i) -= ww;
      at(256 + i, z) -= ww;
      at(256 + i, 256 + i) += ww;
      b[z] += ww * ln_exposure[j];
      b[256 + i] -= ww * ln_exposure[j];
    }
  }
  // The curve is only defined up to an offset: pin the middle value (weight 200) at zero.
  add_zero_anchor(eq, 128, 200.0);
  const double root = std::sqrt(lambda);
  for (size_t z = 1; z <= 254; ++z) {
    const double s = static_cast<double>(std::min(z, 255 - z) + 1) * root;
    const double f = s * s;
    const std::array<double, 3> c{1, -2, 1};
    for (size_t r = 0; r < 3; ++r)
      for (size_t k = 0; k < 3; ++k) at(z - 1 + r, z - 1 + k) += f * c[r] * c[k];
  }
  const auto x = solve_linear_system(m, std::move(a), std::move(b));
  if (!x) return default_response_curve();
  ResponseCurve g{};
  std::copy(x->begin(), x->begin() + 256, g.begin());
  // std::fmin / fmax take the number when the other operand is NaN.
  for (size_t z = 128; z-- > 0;) g[z] = std::fmin(g[z], g[z + 1] - 1e-4);
  for (size_t z = 129; z < 256; ++z) g[z] = std::fmax(g[z], g[z - 1] + 1e-4);
  return g;
}

float pixel_ghost_score(size_t pixel, std::span<const std::vector<float>> images,
                        const std::array<ResponseCurve, 3>& curves, std::span<const double> ln_exposure) {
  double sw = 0, sl = 0, sll = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    const float* p = images[i].data() + 4 * pixel;
    const double v = 255.0 * static_cast<double>(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]);
    const double l = std::max(v <= 127.5 ? v : 255.0 - v, 0.0);
    if (!(l >= 20.0)) continue;
    const double e = 0.33 * (response_at(curves[0], p[0]) - ln_exposure[i]) +
                     0.33 * (response_at(curves[1], p[1]) - ln_exposure[i]) +
                     0.33 * (response_at(curves[2], p[2]) - ln_exposure[i]);
    sw += l;
    sl += l * e;
    sll += l * e * e;
  }
  if (sw <= 0) return 0.0f;
  const double mean = sl / sw;
  return static_cast<float>(std::sqrt(std::max(sll / sw - mean * mean, 0.0)));
}

bool exposures_respond_linearly(std::span<const std::vector<float>> images, std::span<const double> exposures) {
  const size_t n = std::min(images.size(), exposures.size());
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
    return base::total_order_key(exposures[l]) < base::total_order_key(exposures[r]);
  });
  // A few hundred thousand samples tell a median departure as well as millions do.
  constexpr size_t kMostSamples = size_t{1} << 18;
  std::vector<double> departures;
  for (size_t k = 0; k + 1 < n; ++k) {
    const size_t d = order[k], b = order[k + 1];
    if (!(exposures[d] > 0) || !(exposures[b] > 0) || !std::isfinite(exposures[b] / exposures[d])) continue;
    const double expected = std::log(exposures[b] / exposures[d]);
    const size_t m = std::min(images[d].size(), images[b].size()) / 4;
    const size_t step = 7 * std::max<size_t>(1, (m / 7 + kMostSamples - 1) / kMostSamples);
    const auto parts = gather_in_bands<std::vector<double>>((m + step - 1) / step, [&](size_t j, std::vector<double>& part) {
      const size_t i = j * step;
      for (size_t c = 0; c < 3; ++c) {
        const float sd = images[d][4 * i + c], sb = images[b][4 * i + c];
        if (!(sd >= 0.05f && sd <= 0.95f && sb >= 0.05f && sb <= 0.95f)) continue;
        part.push_back(std::fabs(std::log(static_cast<double>(sb) / static_cast<double>(sd)) - expected));
      }
    });
    for (const auto& part : parts) departures.insert(departures.end(), part.begin(), part.end());
  }
  if (departures.size() < 64) return false;
  return median_of(departures) <= std::log(1.02);
}

HdrMergeResult merge_exposures(uint32_t width, uint32_t height, std::span<const std::vector<float>> images,
                               const HdrMergeOptions& options, raster::VectorLevel level) {
  const size_t count = images.size();
  const size_t pixels = size_t{width} * height;
  QV_ASSERT(count > 0 && options.exposures.size() >= count, "merge_exposures: images without exposures");
  for (const auto& im : images) QV_ASSERT(im.size() >= 4 * pixels, "merge_exposures: image smaller than its size");
  HdrMergeResult out;
  std::vector<double> ln_e(count);
  for (size_t i = 0; i < count; ++i) ln_e[i] = std::log(std::max(options.exposures[i], 1e-12));
  // Without a given reference, the image with the most well-exposed pixels (every third one counted)
  // is the reference: the merge below counts them as it reads the images anyway.
  const bool count_well_exposed = !(options.ghost_base && *options.ghost_base < count);
  if (!count_well_exposed) out.reference = *options.ghost_base;

  if (options.linear) {
    for (ResponseCurve& g : out.response)
      for (size_t z = 0; z < 256; ++z) g[z] = std::log(std::max(static_cast<double>(z) / 255.0, kDarkest));
  } else if (options.response) {
    out.response = *options.response;
  } else {
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
      return base::total_order_key(options.exposures[l]) < base::total_order_key(options.exposures[r]);
    });
    const std::vector<float>& calibration = images[order[count / 2]];
    const std::vector<uint32_t> samples = select_response_samples(width, height, calibration, 160);
    for (size_t c = 0; c < 3; ++c) {
      std::vector<std::vector<uint8_t>> values(count);
      for (size_t i = 0; i < count; ++i)
        for (uint32_t s : samples) values[i].push_back(to_byte(images[i][4 * size_t{s} + c]));
      out.response[c] = solve_camera_response(values, ln_e, 40.0);
    }
  }
  const auto& curves = out.response;
  // Clipped everywhere: the shortest exposure stands for a bright pixel, the longest for a dark one
  // (the first of equal exposures).
  size_t shortest = 0, longest = 0;
  for (size_t i = 1; i < count; ++i) {
    if (ln_e[i] < ln_e[shortest]) shortest = i;
    if (ln_e[i] > ln_e[longest]) longest = i;
  }
  std::vector<const float*> src(count);
  for (size_t i = 0; i < count; ++i) src[i] = images[i].data();
  const MergeInputs in{src.data(), count, &curves, ln_e.data(), shortest, longest, options.linear};

  // Every value is written below, on the pool, so the plane is neither zeroed nor faulted in on one thread.
  out.radiance = base::UninitVector<float>(4 * pixels);
  float* radiance = out.radiance.data();
  const std::vector<size_t> well = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, height, 8), std::vector<size_t>(count, 0),
      [&](const tbb::blocked_range<size_t>& rows, std::vector<size_t> tally) {
        for (size_t y = rows.begin(); y < rows.end(); ++y) {
          const size_t p0 = y * width, p1 = p0 + width;
          merge_run(in, p0, p1, radiance, level);
          if (!count_well_exposed) continue;
          for (size_t i = 0; i < count; ++i)
            for (size_t p = p0 + (3 - p0 % 3) % 3; p < p1; p += 3) {
              const float l = luminance(src[i] + 4 * p);
              if (l >= 0.1f && l < 0.9f) ++tally[i];
            }
        }
        return tally;
      },
      [](std::vector<size_t> l, const std::vector<size_t>& r) {
        for (size_t i = 0; i < l.size(); ++i) l[i] += r[i];
        return l;
      });
  if (count_well_exposed)
    for (size_t i = 0, best = 0; i < count; ++i)
      if (i == 0 || well[i] >= best) {
        best = well[i];
        out.reference = i;
      }

  const std::vector<float>& ref = images[out.reference];
  if (options.remove_ghosts && count >= 2) {
    std::vector<float> mask(pixels);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 4096), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t p = r.begin(); p < r.end(); ++p)
        mask[p] = pixel_ghost_score(p, images, curves, ln_e) > 0.35f ? 1.0f : 0.0f;
    });
    const float sigma = std::max(static_cast<float>(std::max(width, height)) / 200.0f, 2.0f);
    gaussian_blur_plane(mask, width, height, 1, sigma);
    size_t covered = 0;
    for (float& m : mask) {
      m = std::min(3.0f * m, 1.0f);
      if (m > 0.5f) ++covered;
    }
    out.ghost_fraction = static_cast<double>(covered) / static_cast<double>(std::max<size_t>(pixels, 1));
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 4096), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t p = r.begin(); p < r.end(); ++p) {
        const double m = mask[p];
        if (!(m > 0)) continue;
        for (size_t c = 0; c < 3; ++c) {
          const double rr =
              std::exp(log_exposure(in, c, curve_position(ref[4 * p + c])) - ln_e[out.reference]);
          radiance[4 * p + c] = static_cast<float>(rr * m + (1 - m) * radiance[4 * p + c]);
        }
      }
    });
  }

  // The scale per channel: the median ratio of the reference's linear mid-tones to the merge, over
  // every 37th pixel. The median is the same value whatever order the bands hand their ratios in.
  const double ref_exposure = options.exposures[out.reference];
  const size_t ratio_pixels = (pixels + 36) / 37;
  const auto ratios = gather_in_bands<std::array<std::vector<double>, 3>>(ratio_pixels, [&](size_t j, auto& part) {
    const size_t p = 37 * j;
    for (size_t c = 0; c < 3; ++c) {
      const float r = ref[4 * p + c];
      const float o = radiance[4 * p + c];
      if (!(r >= 0.15f && r < 0.85f && o > 0.0f)) continue;
      // The reference's linear brightness: its values' light through their curves, unless they are
      // linear light already.
      const float lin = options.linear ? r : value_light(options.light, c, r);
      part[c].push_back(static_cast<double>(lin) / (ref_exposure * static_cast<double>(o)));
    }
  });
  std::array<double, 3> scale{};
  for (size_t c = 0; c < 3; ++c) {
    std::vector<double> v;
    for (const auto& part : ratios) v.insert(v.end(), part[c].begin(), part[c].end());
    double factor = 1.0;
    if (!v.empty()) {
      const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
      std::nth_element(v.begin(), mid, v.end());
      factor = *mid;
    }
    scale[c] = factor * ref_exposure;
  }

  // Scaled in one pass, which also gathers the luminance of every 13th visible pixel for the range.
  const auto lum_parts = gather_in_bands<std::vector<float>>(pixels, [&](size_t p, std::vector<float>& part) {
    float* q = radiance + 4 * p;
    for (size_t c = 0; c < 3; ++c) q[c] = static_cast<float>(static_cast<double>(q[c]) * scale[c]);
    if (p % 13 == 0 && q[3] > 0.0f) part.push_back(std::max(luminance(q), 1e-9f));
  });
  std::vector<float> lum;
  for (const auto& part : lum_parts) lum.insert(lum.end(), part.begin(), part.end());
  if (!lum.empty()) {
    const auto less = [](float a, float b) { return base::total_order_key(a) < base::total_order_key(b); };
    const size_t k = lum.size();
    const size_t lo_at = k / 100, hi_at = static_cast<size_t>(std::floor(0.999 * static_cast<double>(k))) % k;
    std::nth_element(lum.begin(), lum.begin() + static_cast<std::ptrdiff_t>(lo_at), lum.end(), less);
    const float lo = lum[lo_at];
    // hi_at >= lo_at: the values past lo_at are the ones above it.
    if (hi_at > lo_at)
      std::nth_element(lum.begin() + static_cast<std::ptrdiff_t>(lo_at + 1), lum.begin() + static_cast<std::ptrdiff_t>(hi_at),
                       lum.end(), less);
    const float hi = lum[hi_at];
    out.stops = std::log2(static_cast<double>(hi) / static_cast<double>(lo));
  }
  return out;
}

namespace {

float srgb_encode_clamped(float c) {
  c = std::min(c, 1.0f);
  if (!(c >= 0.0f)) c = 0.0f;  // callers make c non-negative; NaN reads as black
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

template <class F>
void for_pixels(size_t count, F&& f) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t p = r.begin(); p < r.end(); ++p) f(p);
  });
}

}  // namespace

void tone_map_local_adaptation(std::span<float> pixels, uint32_t width, uint32_t height,
                               const LocalAdaptationParams& params) {
  const size_t count = std::min(pixels.size() / 4, size_t{width} * height);
  if (count == 0) return;
  auto y601 = [](const float* q) { return 0.299f * q[0] + 0.587f * q[1] + 0.114f * q[2]; };
  std::vector<float> log_l(size_t{width} * height, 0.0f);
  for_pixels(count, [&](size_t p) { log_l[p] = std::log(std::max(y601(&pixels[4 * p]), 0.0f) + 1e-4f); });
  std::vector<float> base = log_l;
  gaussian_blur_plane(base, width, height, 1, std::max(params.radius, 1.0f) * 0.5f);
  double sum = 0;
  size_t visible = 0;
  for (size_t p = 0; p < count; ++p)
    if (pixels[4 * p + 3] > 0.0f) {
      sum += base[p];
      ++visible;
    }
  const auto mu = static_cast<float>(sum / static_cast<double>(std::max<size_t>(visible, 1)));
  const float b_scale = 1.0f / (std::max(params.strength, 0.0f) + 1.0f);
  const float c_scale = params.detail / 100.0f + 1.0f;
  const float x_scale = std::exp2(params.exposure);
  const float g = std::clamp(params.gamma, 0.1f, 4.0f);
  std::vector<std::array<float, 2>> curve = params.curve;
  std::stable_sort(curve.begin(), curve.end(),
                   [](const auto& a, const auto& b) { return base::total_order_key(a[0]) < base::total_order_key(b[0]); });
  for_pixels(count, [&](size_t p) {
    float* q = &pixels[4 * p];
    if (!(q[3] > 0.0f)) return;
    const float b = base[p], l = log_l[p];
    const float o = mu + (b - mu) * b_scale + (l - b) * c_scale;
    float i = std::pow(std::max(std::exp(o) * x_scale, 0.0f), g);
    i = i + 0.5f * (params.shadow / 100.0f) * std::pow(1.0f - i, 3.0f) - 0.5f * (params.highlight / 100.0f) * i * i * i;
    i = std::clamp(i, 0.0f, 1.0f);
    if (curve.size() >= 2) {
      if (i <= curve[0][0]) {
        i = curve[0][1];
      } else {
        bool found = false;
        for (size_t k = 1; k < curve.size(); ++k)
          if (i <= curve[k][0]) {
            i = curve[k - 1][1] + (i - curve[k - 1][0]) * (curve[k][1] - curve[k - 1][1]) /
                                      std::max(curve[k][0] - curve[k - 1][0], 1e-6f);
            found = true;
            break;
          }
        if (!found) i = curve.back()[1];
      }
    }
    const float k = i / (std::max(y601(q), 0.0f) + 1e-4f);
    for (int c = 0; c < 3; ++c) q[c] *= k;
    const float lum = y601(q);
    const float mx = std::max({q[0], q[1], q[2]}), mn = std::min({q[0], q[1], q[2]});
    const float sat = mx > 0.0f ? (mx - mn) / mx : 0.0f;
    const float pf = std::max(1.0f + params.saturation / 100.0f + (params.vibrance / 100.0f) * (1.0f - sat), 0.0f);
    for (int c = 0; c < 3; ++c) q[c] = std::clamp(lum + (q[c] - lum) * pf, 0.0f, 1.0f);
  });
}

std::optional<ToneKind> parse_tone_kind(std::string_view name) {
  if (name == "localAdaptation") return ToneKind::LocalAdaptation;
  if (name == "exposureGamma") return ToneKind::ExposureGamma;
  if (name == "highlightCompression") return ToneKind::HighlightCompression;
  if (name == "equalizeHistogram") return ToneKind::EqualizeHistogram;
  return std::nullopt;
}

void tone_map_hdr(std::span<float> pixels, uint32_t width, uint32_t height, const ToneMethod& method) {
  const size_t count = std::min(pixels.size() / 4, size_t{width} * height);
  if (count == 0) return;
  double log_sum = 0;
  size_t visible = 0;
  for (size_t p = 0; p < count; ++p) {
    const float* q = &pixels[4 * p];
    if (!(q[3] > 0.0f)) continue;
    log_sum += std::log(std::max(luminance(q), 1e-6f));
    ++visible;
  }
  float l_avg = 1.0f;
  if (visible > 0) l_avg = std::max(static_cast<float>(std::exp(log_sum / static_cast<double>(visible))), 1e-6f);
  const float t = 0.18f / l_avg;
  switch (method.kind) {
    case ToneKind::ExposureGamma: {
      const float d = std::exp2(method.exposure);
      const float inv = 1.0f / std::clamp(method.gamma, 0.1f, 10.0f);
      for_pixels(count, [&](size_t p) {
        for (int c = 0; c < 3; ++c) {
          float v = pixels[4 * p + c] * d;
          v = std::clamp(v, 0.0f, 1.0f);
          pixels[4 * p + c] = std::pow(srgb_encode_clamped(v), inv);
        }
      });
      return;
    }
    case ToneKind::HighlightCompression:
      for_pixels(count, [&](size_t p) {
        float* q = &pixels[4 * p];
        const float l = t * luminance(q);
        const float f = l > 1e-9f ? (l / (l + 1.0f)) / l * t : 0.0f;
        for (int c = 0; c < 3; ++c) q[c] = srgb_encode_clamped(std::max(q[c] * f, 0.0f));
      });
      return;
    case ToneKind::EqualizeHistogram: {
      std::vector<float> l(count);
      float lo = 3.4028235e38f, hi = -3.4028235e38f;
      for (size_t p = 0; p < count; ++p) {
        l[p] = std::log(std::max(luminance(&pixels[4 * p]), 1e-7f));
        if (pixels[4 * p + 3] > 0.0f) {
          lo = std::min(lo, l[p]);
          hi = std::max(hi, l[p]);
        }
      }
      const float range = std::max(hi - lo, 1e-6f);
      auto bin = [&](float v) {
        const float x = std::clamp((v - lo) / range, 0.0f, 1.0f) * 1023.0f;
        return x >= 0.0f ? static_cast<size_t>(x) : size_t{0};  // NaN to bin 0
      };
      std::vector<double> bins(1024, 0.0);
      for (size_t p = 0; p < count; ++p)
        if (pixels[4 * p + 3] > 0.0f) bins[bin(l[p])] += 1;
      double total = 0;
      for (double b : bins) total += b;
      std::vector<float> cdf(1024);
      double run = 0;
      for (size_t k = 0; k < 1024; ++k) {
        run += bins[k];
        cdf[k] = static_cast<float>(run / std::max(total, 1.0));
      }
      for_pixels(count, [&](size_t p) {
        float* q = &pixels[4 * p];
        const float target = srgb_decode(cdf[bin(l[p])]);
        const float yp = std::max(luminance(q), 1e-7f);
        for (int c = 0; c < 3; ++c) q[c] = srgb_encode_clamped(std::max(q[c] / yp * target, 0.0f));
      });
      return;
    }
    case ToneKind::LocalAdaptation:
      for_pixels(count, [&](size_t p) {
        for (int c = 0; c < 3; ++c) pixels[4 * p + c] *= t;
      });
      tone_map_local_adaptation(pixels.first(4 * count), width, height, method.local);
      for_pixels(count, [&](size_t p) {
        for (int c = 0; c < 3; ++c) pixels[4 * p + c] = srgb_encode_clamped(std::clamp(pixels[4 * p + c], 0.0f, 1.0f));
      });
      return;
  }
}

}  // namespace qv::algo
