// Gaussian plans of one axis and the line and strip passes that apply them or a box.
#include "algo/blur_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "base/fault.hpp"
#include "raster/box_blur.hpp"
#include "raster/vector_level.hpp"

// The vector helpers below are always inlined, so a 32-byte vector never crosses a real call: the
// warning that passing one without AVX changes the ABI does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace qv::algo {

namespace {

constexpr size_t kStrip = 64;

// Four doubles (two SSE registers on the baseline, one AVX register in the AVX2 build of a kernel)
// and four floats.
typedef double D4 __attribute__((vector_size(4 * sizeof(double))));
typedef float F4 __attribute__((vector_size(4 * sizeof(float))));

[[gnu::always_inline]] inline D4 load4(const double* p) {
  D4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store4(double* p, D4 v) { std::memcpy(p, &v, sizeof v); }
constexpr size_t kMaxDirectHalf = 12;
constexpr double kFitTolerance = 0.3 / 255.0;

// Solves the 6 x 6 system in place by Gaussian elimination with partial pivoting; false when a pivot
// is too small for the answer to mean anything.
bool solve6(std::array<std::array<double, 6>, 6>& a, std::array<double, 6>& b) {
  for (size_t col = 0; col < 6; ++col) {
    size_t pivot = col;
    for (size_t r = col + 1; r < 6; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    if (!(std::abs(a[pivot][col]) >= 1e-12)) return false;
    std::swap(a[pivot], a[col]);
    std::swap(b[pivot], b[col]);
    for (size_t r = col + 1; r < 6; ++r) {
      const double f = a[r][col] / a[col][col];
      for (size_t c = col; c < 6; ++c) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  for (size_t r = 6; r-- > 0;) {
    double s = b[r];
    for (size_t c = r + 1; c < 6; ++c) s -= a[r][c] * b[c];
    b[r] = s / a[r][r];
  }
  return true;
}

// The least-squares cosine fit of the one-sided weights w[0..m] (weight 1 at 0, 2 elsewhere, as each
// k > 0 stands for two taps), or none when it is not good enough.
std::optional<CosinePlan> fit_cosine(const std::vector<double>& w) {
  const size_t m = w.size() - 1;
  CosinePlan p;
  p.m = m;
  for (size_t j = 0; j < 5; ++j) p.freq[j] = double(j + 1) * std::numbers::pi / double(m + 1);
  std::array<std::array<double, 6>, 6> a{};
  std::array<double, 6> b{};
  std::array<double, 6> phi{};
  for (size_t k = 0; k <= m; ++k) {
    const double wt = k == 0 ? 1.0 : 2.0;
    phi[0] = 1.0;
    for (size_t j = 0; j < 5; ++j) phi[j + 1] = std::cos(p.freq[j] * double(k));
    for (size_t r = 0; r < 6; ++r) {
      for (size_t c = 0; c < 6; ++c) a[r][c] += wt * phi[r] * phi[c];
      b[r] += wt * phi[r] * w[k];
    }
  }
  if (!solve6(a, b)) return std::nullopt;
  for (double c : b)
    if (!std::isfinite(c)) return std::nullopt;
  p.coef = b;
  double err = 0;
  for (size_t k = 0; k <= m; ++k) {
    double f = p.coef[0];
    for (size_t j = 0; j < 5; ++j) f += p.coef[j + 1] * std::cos(p.freq[j] * double(k));
    err += (k == 0 ? 1.0 : 2.0) * std::abs(f - w[k]);
  }
  err /= 2.0;
  if (!(err <= kFitTolerance)) return std::nullopt;
  for (size_t j = 0; j < 5; ++j) {
    const double wj = p.freq[j], wm = wj * double(m);
    p.rot[j] = {std::cos(wj), -std::sin(wj)};
    p.out_rot[j] = {std::cos(wm), -std::sin(wm)};
    p.in_rot[j] = {std::cos(wm), std::sin(wm)};
    double s = 1.0;
    for (size_t k = 1; k <= m; ++k) s += 2.0 * std::cos(wj * double(k));
    p.sums[j] = s;
  }
  return p;
}

const float* position(const LineSet& l, size_t r) {
  if (r < l.first || r - l.first >= l.count) return nullptr;
  return l.base + (r - l.first) * l.step;
}

void filter_kernel(const std::vector<float>& taps, const LineSet& l, float* out) {
  const size_t h = taps.size() / 2, n = l.n, L = l.length;
  std::fill(out, out + L * n, 0.0f);
  if (!l.base || l.count == 0) return;
  // Tap by tap: each output still sums its products in tap order, and for one tap the outputs whose
  // input is present form one run, so the inner loops run without tests.
  const size_t present_end = std::min(L, l.first + l.count);
  // Interleaved lines go block by block of positions, so a block's sums stay in cache across the taps
  // and the rows they read are fetched once per block rather than once per tap.
  const size_t block = n == 1 && l.step == 1 ? L : std::max<size_t>(1, 4096 / n);
  for (size_t y0 = 0; y0 < L; y0 += block) {
    const size_t y1 = std::min(L, y0 + block);
    for (size_t t = 0; t < taps.size(); ++t) {
      // Input r = y + t - h must lie in [first, present_end).
      const size_t lo = std::max(y0, l.first + h >= t ? l.first + h - t : 0);
      const size_t hi_raw = present_end + h >= t ? present_end + h - t : 0;
      const size_t hi = std::min(y1, hi_raw);
      if (lo >= hi) continue;
      const float tap = taps[t];
      if (n == 1 && l.step == 1) {  // one contiguous line: a plain vector loop
        const float* in = l.base + (lo + t - h - l.first);
        for (size_t y = lo; y < hi; ++y) out[y] += tap * in[y - lo];
        continue;
      }
      for (size_t y = lo; y < hi; ++y) {
        const float* __restrict in = l.base + (y + t - h - l.first) * l.step;
        float* __restrict o = out + y * n;
        for (size_t c = 0; c < n; ++c) o[c] += tap * in[c];
      }
    }
  }
}

// A position whose samples are all equal (absent ones are all zero) holds one constant value.
bool constant_at(const LineSet& l, size_t r, float& value) {
  const float* in = position(l, r);
  if (!in) {
    value = 0.0f;
    return true;
  }
  value = in[0];
  for (size_t c = 0; c < l.n; ++c)
    if (!(in[c] == value)) return false;
  return true;
}

// The rotations of the five frequencies as vector lanes (the fifth in the first lane of the second).
struct LaneRotations {
  D4 orr[2], ori[2], rr[2], ri[2], irr[2], iri[2];
  double s_orr[5], s_ori[5], s_rr[5], s_ri[5], s_irr[5], s_iri[5];
};

LaneRotations lane_rotations(const CosinePlan& p) {
  LaneRotations r{};
  for (size_t j = 0; j < 5; ++j) {
    r.s_orr[j] = p.out_rot[j].real();
    r.s_ori[j] = p.out_rot[j].imag();
    r.s_rr[j] = p.rot[j].real();
    r.s_ri[j] = p.rot[j].imag();
    r.s_irr[j] = p.in_rot[j].real();
    r.s_iri[j] = p.in_rot[j].imag();
    r.orr[j / 4][j % 4] = r.s_orr[j];
    r.ori[j / 4][j % 4] = r.s_ori[j];
    r.rr[j / 4][j % 4] = r.s_rr[j];
    r.ri[j / 4][j % 4] = r.s_ri[j];
    r.irr[j / 4][j % 4] = r.s_irr[j];
    r.iri[j / 4][j % 4] = r.s_iri[j];
  }
  return r;
}

// One rotation step of the running cosine sums: the sample od leaves the window, the window turns by
// one position, the sample e enters. Every lane does the same operations in the same order, so any
// lane width gives the scalar bits.
template <class V, class S>
[[gnu::always_inline]] inline void rotate_step(V& R, V& I, S e, S od, V orr, V ori, V rr, V ri, V irr, V iri) {
  V zr = R - od * orr, zi = I - od * ori;
  const V tr = zr * rr - zi * ri;
  zi = zr * ri + zi * rr;
  zr = tr;
  R = zr + e * irr;
  I = zi + e * iri;
}

// The box and cosine sums of n interleaved lines moved on by one position.
[[gnu::always_inline]] inline void advance_cosines(const LaneRotations& k, size_t n, const double* ev,
                                                   const double* lv, double* box, double* re, double* im) {
  if (n == 1) {  // one line: the frequencies are the lanes
    const double e = ev[0], od = lv[0];
    box[0] += e - od;
    D4 R = load4(re), I = load4(im);
    rotate_step(R, I, e, od, k.orr[0], k.ori[0], k.rr[0], k.ri[0], k.irr[0], k.iri[0]);
    store4(re, R);
    store4(im, I);
    rotate_step(re[4], im[4], e, od, k.s_orr[4], k.s_ori[4], k.s_rr[4], k.s_ri[4], k.s_irr[4], k.s_iri[4]);
    return;
  }
  size_t c = 0;
  for (; c + 4 <= n; c += 4) {
    const D4 e = load4(ev + c), od = load4(lv + c);
    store4(box + c, load4(box + c) + (e - od));
    for (size_t j = 0; j < 5; ++j) {
      D4 R = load4(re + j * n + c), I = load4(im + j * n + c);
      rotate_step(R, I, e, od, D4{} + k.s_orr[j], D4{} + k.s_ori[j], D4{} + k.s_rr[j], D4{} + k.s_ri[j],
                  D4{} + k.s_irr[j], D4{} + k.s_iri[j]);
      store4(re + j * n + c, R);
      store4(im + j * n + c, I);
    }
  }
  for (; c < n; ++c) {
    const double e = ev[c], od = lv[c];
    box[c] += e - od;
    for (size_t j = 0; j < 5; ++j)
      rotate_step(re[j * n + c], im[j * n + c], e, od, k.s_orr[j], k.s_ori[j], k.s_rr[j], k.s_ri[j], k.s_irr[j],
                  k.s_iri[j]);
  }
}

// Each line's value: the box, then the cosines in turn, summed in that order.
[[gnu::always_inline]] inline void cosine_sums(const CosinePlan& p, size_t n, const double* box, const double* re,
                                               float* o) {
  size_t c = 0;
  for (; c + 4 <= n; c += 4) {
    D4 a = p.coef[0] * load4(box + c);
    for (size_t j = 0; j < 5; ++j) a += p.coef[j + 1] * load4(re + j * n + c);
    const F4 f = __builtin_convertvector(a, F4);
    std::memcpy(o + c, &f, sizeof f);
  }
  for (; c < n; ++c) {
    double a = p.coef[0] * box[c];
    for (size_t j = 0; j < 5; ++j) a += p.coef[j + 1] * re[j * n + c];
    o[c] = static_cast<float>(a);
  }
}

[[gnu::always_inline]] inline void filter_cosine_body(const CosinePlan& p, const LineSet& l, float* out) {
  const size_t L = l.length, n = l.n, m = p.m;
  if (L == 0 || n == 0) return;
  // Which positions are constant, and where each run of one constant value ends.
  std::vector<float> value(L);
  std::vector<uint8_t> constant(L);
  for (size_t y = 0; y < L; ++y) constant[y] = constant_at(l, y, value[y]);
  std::vector<size_t> run_end(L);
  run_end[L - 1] = L;
  for (size_t y = L - 1; y >= 1; --y)
    run_end[y - 1] = (constant[y - 1] && constant[y] && value[y - 1] == value[y]) ? run_end[y] : y;

  std::vector<double> box(n), re(5 * n), im(5 * n), entering_v(n), leaving_v(n);
  const LaneRotations rot = lane_rotations(p);
  bool valid = false;
  for (size_t y = 0; y < L; ++y) {
    const size_t lo = y >= m ? y - m : 0;
    const size_t hi = std::min(L, y + m + 1);
    float* o = out + y * n;
    if (constant[lo] && run_end[lo] >= hi && (value[lo] == 0.0f || (y >= m && y + m < L))) {
      const float v = value[lo];
      std::fill(o, o + n, v);
      const double dv = v;
      std::fill(box.begin(), box.end(), double(2 * m + 1) * dv);
      for (size_t j = 0; j < 5; ++j) {
        std::fill(re.begin() + ptrdiff_t(j * n), re.begin() + ptrdiff_t((j + 1) * n), p.sums[j] * dv);
        std::fill(im.begin() + ptrdiff_t(j * n), im.begin() + ptrdiff_t((j + 1) * n), 0.0);
      }
      valid = true;
      continue;
    }
    if (valid) {
      const float* leaving = y > m ? position(l, y - m - 1) : nullptr;
      const float* entering = position(l, y + m);
      // The samples entering and leaving the window widened once, an absent one as zero, so the
      // updates below are plain loops over the lines.
      double* __restrict ev = entering_v.data();
      double* __restrict lv = leaving_v.data();
      if (entering)
        for (size_t c = 0; c < n; ++c) ev[c] = double(entering[c]);
      else
        std::fill_n(ev, n, 0.0);
      if (leaving)
        for (size_t c = 0; c < n; ++c) lv[c] = double(leaving[c]);
      else
        std::fill_n(lv, n, 0.0);
      advance_cosines(rot, n, ev, lv, box.data(), re.data(), im.data());
    } else {
      std::fill(box.begin(), box.end(), 0.0);
      std::fill(re.begin(), re.end(), 0.0);
      std::fill(im.begin(), im.end(), 0.0);
      for (size_t r = lo; r < hi; ++r) {
        const float* in = position(l, r);
        if (!in) continue;
        const double d = double(r) - double(y);
        for (size_t c = 0; c < n; ++c) box[c] += in[c];
        for (size_t j = 0; j < 5; ++j) {
          const double cs = std::cos(p.freq[j] * d), sn = std::sin(p.freq[j] * d);
          for (size_t c = 0; c < n; ++c) {
            re[j * n + c] += double(in[c]) * cs;
            im[j * n + c] += double(in[c]) * sn;
          }
        }
      }
      valid = true;
    }
    cosine_sums(p, n, box.data(), re.data(), o);
  }
}

// The release build targets any x86-64: the same body compiled for AVX2 runs where the processor has it.
#if defined(__x86_64__)
[[gnu::target("avx2")]] void filter_cosine_avx2(const CosinePlan& p, const LineSet& l, float* out) {
  filter_cosine_body(p, l, out);
}
#endif

void filter_cosine_baseline(const CosinePlan& p, const LineSet& l, float* out) { filter_cosine_body(p, l, out); }

void filter_cosine(const CosinePlan& p, const LineSet& l, float* out) {
#if defined(__x86_64__)
  if (raster::best_vector_level() != raster::VectorLevel::Scalar) return filter_cosine_avx2(p, l, out);
#endif
  filter_cosine_baseline(p, l, out);
}

// The strip's columns as interleaved lines over the output's rows.
LineSet strip_lines(const BlurSource& s, size_t x0, size_t n) {
  LineSet l;
  l.length = s.height;
  l.n = n;
  l.step = s.stride;
  l.first = s.offset;
  // Only the rows whose whole slice lies inside `data` are present.
  size_t rows = s.rows;
  if (s.stride == 0) {
    rows = 0;
  } else {
    const size_t whole = s.data.size() / s.stride;
    rows = std::min(rows, whole);
  }
  l.count = rows;
  l.base = rows ? s.data.data() + x0 : nullptr;
  return l;
}

}  // namespace

std::vector<float> expand_half_kernel(std::span<const double> half) {
  if (half.empty()) return {};
  const size_t m = half.size() - 1;
  std::vector<float> taps(2 * m + 1);
  for (size_t i = 0; i <= 2 * m; ++i) taps[i] = static_cast<float>(half[i >= m ? i - m : m - i]);
  return taps;
}

BlurPlan build_blur_plan(double sigma, size_t radius, size_t length) {
  const double two_s2 = 2.0 * sigma * sigma;
  const auto weight = [&](size_t k) { return std::exp(-double(k) * double(k) / two_s2); };
  double u = 1.0;
  for (size_t k = 1; k <= radius; ++k) {
    const double g = weight(k);
    if (g == 0.0) break;  // the rest of the tail adds nothing
    u += 2.0 * g;
  }
  const size_t m = length <= 1 ? 0 : std::min(radius, length - 1);
  std::vector<double> w(m + 1);
  for (size_t k = 0; k <= m; ++k) w[k] = weight(k) / u;
  if (m > kMaxDirectHalf)
    if (auto fit = fit_cosine(w)) return BlurPlan{std::move(*fit)};
  return BlurPlan{expand_half_kernel(w)};
}

void filter_lines(const BlurPlan& plan, const LineSet& lines, float* out) {
  if (const auto* taps = std::get_if<std::vector<float>>(&plan.kind))
    filter_kernel(*taps, lines, out);
  else
    filter_cosine(std::get<CosinePlan>(plan.kind), lines, out);
}

std::vector<float> blur_strip_columns(const BlurPlan& plan, const BlurSource& source, size_t width, size_t strip) {
  const size_t x0 = strip * kStrip;
  if (x0 >= width || source.height == 0) return {};
  const size_t n = std::min(kStrip, width - x0);
  std::vector<float> out(n * source.height, 0.0f);
  blur_strip_columns_into(plan, source, width, strip, out);
  return out;
}

void blur_strip_columns_into(const BlurPlan& plan, const BlurSource& source, size_t width, size_t strip,
                             std::span<float> out) {
  const size_t x0 = strip * kStrip;
  if (x0 >= width || source.height == 0) return;
  const size_t n = std::min(kStrip, width - x0);
  QV_ASSERT(out.size() >= n * source.height, "strip buffer too short");
  filter_lines(plan, strip_lines(source, x0, n), out.data());
}

std::vector<float> box_blur_strip_columns(const BlurSource& source, size_t radius, size_t width, size_t strip) {
  const size_t x0 = strip * kStrip;
  const size_t H = source.height;
  if (x0 >= width || H == 0) return {};
  const size_t n = std::min(kStrip, width - x0);
  const LineSet l = strip_lines(source, x0, n);
  // The strip gathered with its absent rows as zeros: the box then repeats the end rows only where
  // they are present, and the strip is one line whose "pixels" are its rows.
  std::vector<float> in(n * H, 0.0f), out(n * H);
  for (size_t y = 0; y < H; ++y)
    if (const float* row = position(l, y)) std::copy_n(row, n, in.data() + y * n);
  const float* src = in.data();
  float* dst = out.data();
  const auto r = static_cast<uint32_t>(std::min<size_t>(radius, UINT32_MAX));
  raster::box_mean_lines(&src, &dst, 1, int64_t(H), uint32_t(n), r, raster::BoxSum::F64Scaled);
  return out;
}

}  // namespace qv::algo
