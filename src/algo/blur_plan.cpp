// Gaussian plans of one axis and the line and strip passes that apply them or a box.
#include "algo/blur_plan.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "raster/box_blur.hpp"

namespace qv::algo {

namespace {

constexpr size_t kStrip = 64;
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
  const size_t h = taps.size() / 2, n = l.n;
  std::fill(out, out + l.length * n, 0.0f);
  for (size_t y = 0; y < l.length; ++y) {
    float* o = out + y * n;
    for (size_t t = 0; t < taps.size(); ++t) {
      if (y + t < h) continue;
      const float* in = position(l, y + t - h);
      if (!in) continue;
      const float tap = taps[t];
      for (size_t c = 0; c < n; ++c) o[c] += tap * in[c];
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

void filter_cosine(const CosinePlan& p, const LineSet& l, float* out) {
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

  std::vector<double> box(n), re(5 * n), im(5 * n);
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
      for (size_t c = 0; c < n; ++c) {
        const double e = entering ? double(entering[c]) : 0.0;
        const double od = leaving ? double(leaving[c]) : 0.0;
        box[c] += e - od;
      }
      for (size_t j = 0; j < 5; ++j) {
        const double orr = p.out_rot[j].real(), ori = p.out_rot[j].imag();
        const double rr = p.rot[j].real(), ri = p.rot[j].imag();
        const double irr = p.in_rot[j].real(), iri = p.in_rot[j].imag();
        double* R = re.data() + j * n;
        double* I = im.data() + j * n;
        for (size_t c = 0; c < n; ++c) {
          const double e = entering ? double(entering[c]) : 0.0;
          const double od = leaving ? double(leaving[c]) : 0.0;
          double zr = R[c] - od * orr, zi = I[c] - od * ori;
          const double tr = zr * rr - zi * ri;
          zi = zr * ri + zi * rr;
          zr = tr;
          R[c] = zr + e * irr;
          I[c] = zi + e * iri;
        }
      }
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
    for (size_t c = 0; c < n; ++c) {
      double s = p.coef[0] * box[c];
      for (size_t j = 0; j < 5; ++j) s += p.coef[j + 1] * re[j * n + c];
      o[c] = static_cast<float>(s);
    }
  }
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
  filter_lines(plan, strip_lines(source, x0, n), out.data());
  return out;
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
