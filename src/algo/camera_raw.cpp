/*
 * Develops an image of four floats a pixel in place, from a set of slider values: white balance,
 * dehaze, tone, colour, noise reduction and sharpening, vignette, grain, clamp. The helpers first
 * turn settings into plain data (curve tables, gains, tints, the vignette's geometry), and
 * develop_camera_raw feeds that to row functors as it walks the image. Two steps need the whole
 * image and so split the walks: the haze estimate with the tone filters' smoothed luma, and the
 * detail filter on its own luma and chroma planes. The neutrality tests come before everything, so
 * that settings which change nothing leave the samples untouched.
 */
#include "algo/camera_raw.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>

#include <tbb/parallel_for.h>

#include "algo/camera_raw_rows_p.hpp"
#include "algo/photo_util.hpp"
#include "algo/pixel_rows_p.hpp"
#include "base/numeric.hpp"

namespace qv::algo {
namespace {

// Exact comparison: -0 counts as zero, while a NaN does not, so a NaN setting is treated as a
// change rather than as neutral.
bool zero(float v) { return v == 0.0f; }

// Points are in 0..255 units. Fewer than two cannot define a curve and count as the identity, the
// same choice point_curve_lut makes.
bool identity_curve(const std::vector<std::pair<float, float>>& points) {
  if (points.size() < 2) return true;
  // The test is negated so that a NaN coordinate, for which the comparison is false, makes the
  // curve count as changed.
  for (const auto& p : points)
    if (!(std::fabs(p.first - p.second) < 0.001f)) return false;
  return true;
}

// The ends come out as exactly 0 and 1. n must be at least 2, or the division is 0 / 0;
// point_curve_lut raises its n before calling.
std::vector<float> identity_table(size_t n) {
  std::vector<float> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = static_cast<float>(i) / static_cast<float>(n - 1);
  return t;
}

}  // namespace

bool hsl_is_neutral(const CameraRaw& s) {
  for (const auto* band : {&s.hslHue, &s.hslSat, &s.hslLum})
    for (const float v : *band)
      if (!zero(v)) return false;
  return true;
}

// The region splits are not tested: with all four region amounts at zero, parametric_curve_lut
// adds nothing wherever the splits lie.
bool curves_are_identity(const CameraRaw& s) {
  if (!zero(s.curveHighlights) || !zero(s.curveLights) || !zero(s.curveDarks) || !zero(s.curveShadows)) return false;
  for (const auto* curve : {&s.pointCurve, &s.pointCurveRed, &s.pointCurveGreen, &s.pointCurveBlue})
    if (!identity_curve(*curve)) return false;
  return true;
}

// Tests amounts only. Settings that merely shape an effect, such as a wheel's hue, which
// color_pass_inputs scales by its saturation, can hold any value without making the result differ.
bool camera_raw_is_neutral(const CameraRaw& s) {
  for (const float v : {s.temperature, s.tint, s.exposure, s.contrast, s.highlights, s.shadows, s.whites, s.blacks,
                        s.texture, s.clarity, s.dehaze, s.vibrance, s.saturation})
    if (!zero(v)) return false;
  if (!curves_are_identity(s) || !hsl_is_neutral(s)) return false;
  for (const Wheel* w : {&s.gradeShadows, &s.gradeMidtones, &s.gradeHighlights, &s.gradeGlobal})
    if (!zero(w->sat) || !zero(w->lum)) return false;
  for (const float v : {s.sharpenAmount, s.noiseLuminance, s.noiseColor, s.grainAmount, s.vignetteAmount})
    if (!zero(v)) return false;
  return true;
}

// A monotone cubic through the points, sampled at n even steps over 0..1. Tangents start as
// averages of neighbouring slopes and are then limited, so the curve does not overshoot between
// points. Fewer than two distinct inputs give the identity.
std::vector<float> point_curve_lut(const std::vector<std::pair<float, float>>& input, size_t n) {
  if (n < 2) n = 2;
  std::vector<std::pair<float, float>> pts;
  pts.reserve(input.size());
  for (const auto& p : input) pts.push_back({p.first / 255.0f, p.second / 255.0f});
  if (pts.size() < 2) return identity_table(n);
  // strong_order is a total order even with NaNs, which a plain < is not, and the sort requires
  // one. Stability keeps points of equal input in the caller's order, which decides the one kept
  // below.
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
  std::vector<float> xs, ys;
  // Drops a point whose input nearly repeats the last one kept, so no segment has zero width:
  // (128, 100) followed by (128, 200) leaves only the first.
  for (const auto& p : pts)
    if (xs.empty() || std::fabs(p.first - xs.back()) >= 1e-6f) {
      xs.push_back(p.first);
      ys.push_back(p.second);
    }
  const size_t count = xs.size();
  if (count < 2) return identity_table(n);
  std::vector<float> d(count - 1), m(count);
  for (size_t k = 0; k + 1 < count; ++k) d[k] = (ys[k + 1] - ys[k]) / std::max(xs[k + 1] - xs[k], 1e-6f);
  m[0] = d[0];
  m[count - 1] = d[count - 2];
  // Where the slope changes sign or is flat on one side, the point is a local extreme; a zero
  // tangent keeps the curve from passing beyond it.
  for (size_t k = 1; k + 1 < count; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0.0f : (d[k - 1] + d[k]) / 2;
  // Tangents are limited segment by segment. Slopes 7, 1, 5 give the middle segment tangents 4 and
  // 3: 16 + 9 = 25 exceeds 9, tau is 3 / 5, and they shrink to 2.4 and 1.8.
  for (size_t k = 0; k + 1 < count; ++k) {
    if (d[k] == 0) {
      // A level segment needs both tangents at zero to stay level, and skipping it avoids dividing
      // by its zero slope.
      m[k] = m[k + 1] = 0;
      continue;
    }
    const float a = m[k] / d[k], b = m[k + 1] / d[k];
    if (a * a + b * b > 9) {
      const float tau = 3.0f / std::sqrt(a * a + b * b);
      m[k] = tau * a * d[k];
      m[k + 1] = tau * b * d[k];
    }
  }
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(i) / static_cast<float>(n - 1);
    float v;
    // Inputs outside the first and last points hold the end values; the curve is not extrapolated.
    if (xs[0] >= x) {
      v = ys[0];
    } else if (xs[count - 1] <= x) {
      v = ys[count - 1];
    } else {
      // Finds the first segment whose right end reaches x. The bound k + 2 < count keeps k + 1 a
      // valid index.
      size_t k = 0;
      while (k + 2 < count && !(xs[k + 1] >= x)) ++k;
      const float h = xs[k + 1] - xs[k], t = (x - xs[k]) / h;
      const float t2 = t * t, t3 = t2 * t;
      // The cubic Hermite form. Tangents are per unit of x while t runs 0..1 within the segment,
      // hence their factor h.
      v = (2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * ys[k + 1] +
          (t3 - t2) * h * m[k + 1];
    }
    out[i] = std::clamp(v, 0.0f, 1.0f);
  }
  return out;
}

// The identity plus one bell-shaped bump per region. The factor 4x(1 - x) is zero at both ends, so
// black and white stay put. With the first split at 25 and shadows at 100, x = 0.125 is the bump's
// centre and gains 0.4375 * 0.25, rising to about 0.234.
std::vector<float> parametric_curve_lut(const CameraRaw& s) {
  const float s0 = std::clamp(s.curveSplits[0], 5.0f, 95.0f) / 100, s1 = std::clamp(s.curveSplits[1], 5.0f, 95.0f) / 100,
              s2 = std::clamp(s.curveSplits[2], 5.0f, 95.0f) / 100;
  struct Region {
    float c, w, a;
  };
  // Each region is centred between its splits. The 0.1 floor keeps the width, a divisor below,
  // positive even when splits coincide or are out of order.
  const Region regions[4] = {{s0 / 2, 1.2f * std::max(s0, 0.1f), s.curveShadows / 100 * 0.25f},
                             {(s0 + s1) / 2, 1.2f * std::max(s1 - s0, 0.1f), s.curveDarks / 100 * 0.25f},
                             {(s1 + s2) / 2, 1.2f * std::max(s2 - s1, 0.1f), s.curveLights / 100 * 0.25f},
                             {(s2 + 1) / 2, 1.2f * std::max(1 - s2, 0.1f), s.curveHighlights / 100 * 0.25f}};
  std::vector<float> t(1024);
  for (size_t i = 0; i < 1024; ++i) {
    const float x = static_cast<float>(i) / 1023.0f;
    float y = x;
    for (const Region& r : regions) {
      const float u = (x - r.c) / r.w;
      y += std::exp(-2 * u * u) * x * (1 - x) * 4 * r.a;
    }
    t[i] = std::clamp(y, 0.0f, 1.0f);
  }
  // A running maximum makes the table non-decreasing, so strong opposing sliders flatten tones
  // instead of reversing them. A NaN entry takes its predecessor's value.
  for (size_t i = 1; i < 1024; ++i)
    if (std::isnan(t[i]) || t[i] < t[i - 1]) t[i] = t[i - 1];
  return t;
}

// Estimates haze from the darkest channel nearby, on a reduced grid of cell means: haze lifts even
// the channel that would otherwise be near zero. Yields the haze colour and a transmission per
// cell. Needs at least one pixel, since the ranking below reads its first cell.
DehazeEstimate estimate_dehaze(std::span<const float> px, uint64_t W, uint64_t H) {
  DehazeEstimate e;
  const uint64_t side = std::max(W, H);
  // The longer side is held to at most 768 cells: 6000 x 4000 gives blocks of 8 and a grid of 750
  // x 500.
  e.block = std::max<uint64_t>(1, (side + 767) / 768);
  const uint64_t s = e.block, sw = (W + s - 1) / s, sh = (H + s - 1) / s, n = sw * sh;
  e.cells_w = sw;
  e.cells_h = sh;
  std::vector<float> mean(n * 3, 0.0f), count(n, 0.0f);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const uint64_t c = (y / s) * sw + x / s;
      const float* p = px.data() + (y * W + x) * 4;
      for (int k = 0; k < 3; ++k) mean[c * 3 + static_cast<uint64_t>(k)] += std::clamp(p[k], 0.0f, 1.0f);
      count[c] += 1.0f;
    }
  // Cells on the right and bottom edges may cover fewer pixels than a full block, so each is
  // divided by its own count.
  for (uint64_t c = 0; c < n; ++c)
    for (int k = 0; k < 3; ++k) mean[c * 3 + static_cast<uint64_t>(k)] /= std::max(count[c], 1.0f);
  // The smallest of three values where a NaN never wins.
  auto least3 = [](float a, float b, float c) {
    float m = a;
    if (std::isnan(m) || b < m) m = b;
    if (std::isnan(m) || c < m) m = c;
    return m;
  };
  const uint32_t r = static_cast<uint32_t>(std::max<uint64_t>(2, std::max(sw, sh) / 60));
  std::vector<float> dark(n);
  for (uint64_t c = 0; c < n; ++c) dark[c] = least3(mean[c * 3], mean[c * 3 + 1], mean[c * 3 + 2]);
  const auto dark_f = min_filter_plane(dark, sw, sh, r);
  std::vector<uint64_t> order(n);
  for (uint64_t i = 0; i < n; ++i) order[i] = i;
  // Ranks cells from haziest down, in a total order that also places NaNs; equal cells keep their
  // index order.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint64_t a, uint64_t b) { return std::strong_order(dark_f[a], dark_f[b]) > 0; });
  // The haze colour is the mean over the top thousandth of the cells, 375 of 375000, and at least
  // one.
  const uint64_t k = std::max<uint64_t>(1, n / 1000);
  std::array<float, 3> A{0, 0, 0};
  for (uint64_t i = 0; i < k; ++i)
    for (size_t ch = 0; ch < 3; ++ch) A[ch] += mean[order[i] * 3 + ch] / static_cast<float>(k);
  // The atmosphere divides the cell means below; the floor keeps a dark image from dividing by
  // nearly nothing.
  for (float& a : A) a = std::max(a, 0.2f);
  e.atmosphere = A;
  std::vector<float> norm(n), guide(n);
  for (uint64_t c = 0; c < n; ++c) {
    norm[c] = least3(mean[c * 3] / A[0], mean[c * 3 + 1] / A[1], mean[c * 3 + 2] / A[2]);
    guide[c] = 0.2126f * mean[c * 3] + 0.7152f * mean[c * 3 + 1] + 0.0722f * mean[c * 3 + 2];
  }
  auto t = min_filter_plane(norm, sw, sh, r);
  // A neighbourhood as bright as the atmosphere gets a transmission of 0.05 rather than 0, and one
  // with a black channel gets 1.
  for (float& v : t) v = 1 - 0.95f * v;
  // The minimum filter leaves square patches; guiding by the cells' luma pulls the transmission's
  // edges back to those of the picture.
  const auto refined = guided_filter(guide, t, sw, sh, 2 * r, 0.001f);
  e.transmission.assign(refined.begin(), refined.end());
  return e;
}

namespace detail {

// Only positive amounts switch the stage on, so a negative or NaN amount does nothing here.
bool detail_runs(const CameraRaw& s) { return s.noiseLuminance > 0 || s.noiseColor > 0 || s.sharpenAmount > 0; }

// Chroma planes exist only for colour noise reduction. Their emptiness later tells detail_put_row
// to take chroma from the pixels, so all detail steps must be given the same settings.
DetailPlanes new_detail_planes(uint64_t n, const CameraRaw& s) {
  DetailPlanes d;
  d.Y = new_plane(n);
  if (s.noiseColor > 0) d.Cb = new_plane(n), d.Cr = new_plane(n);
  return d;
}

// Noise reduction comes before sharpening, which therefore works on the smoothed luma and does not
// amplify the noise just removed.
void detail_filter(DetailPlanes& d, uint64_t W, uint64_t H, const CameraRaw& s) {
  const uint64_t n = W * H;
  // Scales the filter radii, within 0.01..1. The argument order makes a NaN scale come out as
  // 0.01.
  const float ps = std::min(1.0f, std::max(0.01f, s.pixelScale));
  std::vector<float>& Y = d.Y;
  if (s.noiseLuminance > 0) {
    const float nl = s.noiseLuminance / 100;
    const uint32_t radius = std::max<uint32_t>(1, static_cast<uint32_t>(std::round((3 * nl + 1) * ps)));
    // The guided filter smooths variation that is small against this value: at full strength,
    // deviations below about 0.06. The added constant keeps it above zero for tiny amounts.
    const float eps = (0.06f * nl) * (0.06f * nl) + 0.000001f;
    const auto Yf = guided_filter(Y, Y, W, H, radius, eps);
    // The detail setting puts back part of what the filter removed, at 100 one half.
    const float k = s.noiseLuminanceDetail / 100 * 0.5f;
    for_each_index(n, [&](uint64_t i) { Y[i] = Yf[i] + (Y[i] - Yf[i]) * k; });
  }
  if (s.noiseColor > 0) {
    const float sigma = std::max(0.3f, s.noiseColor / 100 * 6 * ps);
    const auto Cb2 = gaussian_three_box(d.Cb, W, H, sigma), Cr2 = gaussian_three_box(d.Cr, W, H, sigma);
    const float k = s.noiseColorDetail / 100 * 0.3f;
    for_each_index(n, [&](uint64_t i) {
      d.Cb[i] = Cb2[i] + (d.Cb[i] - Cb2[i]) * k;
      d.Cr[i] = Cr2[i] + (d.Cr[i] - Cr2[i]) * k;
    });
  }
  if (s.sharpenAmount > 0) {
    const float D = s.sharpenDetail / 100;
    // A detail below -10 (or NaN) would make the halo limit negative and clamp(d, -T, T) meaningless:
    // such a setting moves nothing.
    const float T = D >= -0.1f ? 0.03f + 0.3f * D : 0.0f;
    // With a zero limit every difference clamps to nothing, so the blurs are skipped. Returning is
    // possible because sharpening is the last step.
    if (!(T > 0)) return;
    const float sigma = std::max(0.3f, std::clamp(s.sharpenRadius, 0.5f, 3.0f) * ps);
    const auto Yb = gaussian_three_box(Y, W, H, sigma);
    // Detail 25 and amount 100 give T = 0.105, g = 0.625 and a = 1.2, so a difference of 0.2 is
    // clamped to 0.105 and adds about 0.079.
    const float g = 0.5f + 0.5f * D, a = s.sharpenAmount / 100 * 1.2f;
    if (s.sharpenMasking > 0) {
      // The mask reads a blur of the luma as it was before sharpening, never the samples this changes.
      const auto Ym = gaussian_three_box(Y, W, H, std::max(ps, 0.5f));
      const float t = s.sharpenMasking / 100 * 0.08f;
      for_each_index(n, [&](uint64_t i) {
        Y[i] = Y[i] + std::clamp(Y[i] - Yb[i], -T, T) * g * a * sharpen_edge_mask(Ym, W, H, t, i);
      });
    } else {
      for_each_index(n, [&](uint64_t i) { Y[i] = Y[i] + std::clamp(Y[i] - Yb[i], -T, T) * g * a; });
    }
  }
}

// Rebuilds RGB from the filtered luma and the differences blue - luma and red - luma; the fourth
// sample is left alone. A grey of 0.5 whose luma became 0.6 has zero differences and turns 0.6 in
// all three channels.
void detail_put_row(const DetailPlanes& d, uint64_t first, float* row, uint64_t n) {
  for (uint64_t x = 0; x < n; ++x) {
    const uint64_t i = first + x;
    float* p = row + 4 * x;
    float cb, cr;
    if (!d.Cb.empty()) {
      cb = d.Cb[i], cr = d.Cr[i];
    } else {
      // Without chroma planes the row must still hold the pixels the luma was taken from, so
      // nothing may alter it between detail_take and this call.
      const float y0 = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
      cb = p[2] - y0, cr = p[0] - y0;
    }
    const float Y = d.Y[i], r = Y + cr, b = Y + cb;
    p[0] = r;
    p[2] = b;
    // Solves the luma equation for green, so the pixel's luma is the filtered Y.
    p[1] = (Y - 0.2126f * r - 0.0722f * b) / 0.7152f;
  }
}

}  // namespace detail

// The detail stage alone, for an image already developed up to it. All luma is taken before
// filtering and all filtering done before the first pixel is written back.
void develop_detail_stage(std::span<float> px, uint64_t W, uint64_t H, const CameraRaw& s) {
  if (!detail::detail_runs(s)) return;
  const uint64_t n = W * H;
  auto d = detail::new_detail_planes(n, s);
  for_each_index(n, [&](uint64_t i) { detail::detail_take(d, px.data() + 4 * i, i); });
  detail::detail_filter(d, W, H, s);
  for_pixel_rows(px.first(n * 4), W,
                 [&](uint64_t y, std::span<float> row, uint64_t m) { detail::detail_put_row(d, y * W, row.data(), m); });
}

uint64_t camera_raw_working_bytes(uint64_t width, uint64_t height) {
  // Up to sixteen float planes at once: the tone stage's five with a guided filter's scratch, or the
  // detail stage's three with the three-box passes and the mask.
  const auto bytes = base::checked_product(width, height, 16 * sizeof(float));
  // A size whose product overflows reports the largest value, so it looks too big instead of
  // wrapping to a small number.
  return bytes.value_or(UINT64_MAX);
}

// Dividing by the gains' own luma keeps a grey's brightness, leaving exposure alone to change it,
// by a factor of two per unit. Temperature 100 gives 1.35, 1, 0.65, whose luma is about 1.049,
// hence gains of about 1.29, 0.95 and 0.62.
std::array<float, 3> camera_raw_gains(const CameraRaw& s) {
  const float T = s.temperature / 100 * 0.35f, t = s.tint / 100 * 0.25f;
  const float r = 1 + T, g = 1 - t, b = 1 - T;
  const float L = 0.2126f * r + 0.7152f * g + 0.0722f * b, E = std::exp2(s.exposure);
  return {r / L * E, g / L * E, b / L * E};
}

namespace {

ColorPassInputs color_pass_inputs(const CameraRaw& s, bool has_grading) {
  ColorPassInputs in;
  if (s.curveHighlights != 0 || s.curveLights != 0 || s.curveDarks != 0 || s.curveShadows != 0)
    in.parametric = parametric_curve_lut(s);
  // An identity curve gives an empty table instead of one that maps each value to itself.
  auto table = [](const std::vector<std::pair<float, float>>& c) {
    return c.size() >= 2 && !identity_curve(c) ? point_curve_lut(c, 1024) : std::vector<float>{};
  };
  in.master = table(s.pointCurve);
  in.red = table(s.pointCurveRed);
  in.green = table(s.pointCurveGreen);
  in.blue = table(s.pointCurveBlue);
  in.has_hsl = !hsl_is_neutral(s);
  in.has_grading = has_grading;
  const Wheel* wheels[4] = {&s.gradeShadows, &s.gradeMidtones, &s.gradeHighlights, &s.gradeGlobal};
  for (size_t w = 0; w < 4; ++w) {
    float h = std::fmod(wheels[w]->hue, 360.0f);
    // fmod keeps the sign of its argument, so a hue of -30 is wrapped to 330 before the sector is
    // chosen.
    if (h < 0) h += 360;
    const float hh = h / 60, X = 1 - std::fabs(std::fmod(hh, 2.0f) - 1);
    const std::array<float, 3> c = sector_colour(static_cast<int>(hh), 1, X);
    const float Y = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    // Subtracting the colour's luma leaves a tint with zero luma, which shifts colour without
    // changing brightness.
    for (size_t k = 0; k < 3; ++k) in.tints[w][k] = (c[k] - Y) * wheels[w]->sat / 100 * 0.3f;
  }
  in.balance = std::clamp(s.gradeBalance, -100.0f, 100.0f) / 100 * 0.25f;
  in.blending = 0.15f + 0.35f * std::clamp(s.gradeBlending, 0.0f, 100.0f) / 100;
  return in;
}

VignetteShape vignette_shape(const CameraRaw& s, uint64_t W, uint64_t H) {
  VignetteShape v;
  v.cx = static_cast<float>(W) / 2;
  v.cy = static_cast<float>(H) / 2;
  const float rho = std::clamp(s.vignetteRoundness, -100.0f, 100.0f) / 100;
  v.rx = v.cx;
  v.ry = v.cy;
  // Positive roundness shrinks the longer radius toward the shorter: 6000 x 4000 at 50 gives 2500
  // x 2000, and at 100 a circle of radius 2000. Zero or negative values keep the frame's own half
  // sizes.
  if (rho >= 0) {
    const float m = std::min(v.cx, v.cy), M = std::max(v.cx, v.cy), longer = m + (1 - rho) * (M - m);
    if (v.cy > v.cx) v.ry = longer;
    else v.rx = longer;
  }
  v.p = 2 + 6 * std::max(0.0f, -rho);
  const float a = 1 - 0.8f * std::clamp(s.vignetteMidpoint, 0.0f, 100.0f) / 100;
  const float f = 0.5f * std::clamp(s.vignetteFeather, 0.0f, 100.0f) / 100;
  v.inner = a * (1 - f);
  // The 0.02 keeps outer beyond inner even without feather. Midpoint 50 and feather 100 give a =
  // 0.6 and f = 0.5, so inner is 0.3 and outer 1.02.
  v.outer = a + (1.4f - a) * f + 0.02f;
  return v;
}

template <class Plane>
void free_plane(Plane& plane) {
  // Swapping with an empty temporary releases the storage at the end of the statement, whereas
  // clear() would keep a vector's capacity.
  Plane().swap(plane);
}

}  // namespace

// The stages run in order, but every stage after the plane filters works on each pixel alone, so they
// share walks over the image: white balance, dehaze and the luma the tone filters read in the first;
// tone, colour and the detail stage's planes in the second; the detail's write-back, the vignette, the
// grain and the clamp in the last (or all in the second when the detail stage is off).
void develop_camera_raw(std::span<float> px, uint64_t W, uint64_t H, const CameraRaw& s, bool skip_final_clamp) {
  const uint64_t count = std::min<uint64_t>(W * H, px.size() / 4);
  if (count == 0 || camera_raw_is_neutral(s)) return;
  px = px.first(count * 4);
  const float ps = std::min(1.0f, std::max(0.01f, s.pixelScale));
  const float maxdim = static_cast<float>(std::max(W, H));
  const bool balance = s.temperature != 0 || s.tint != 0 || s.exposure != 0;
  const std::array<float, 3> gains = camera_raw_gains(s);
  const bool tone = s.contrast != 0 || s.highlights != 0 || s.shadows != 0 || s.whites != 0 || s.blacks != 0 ||
                    s.texture != 0 || s.clarity != 0;
  const bool base = s.highlights != 0 || s.shadows != 0, clarity = s.clarity != 0, texture = s.texture != 0;
  const bool filtered = base || clarity || texture;

  // The luma up to 1 that the tone stage's filters smooth.
  std::vector<float> K;
  if (filtered) K = new_plane(count);
  const auto take_luma = [&](uint64_t first, const float* row, uint64_t n) {
    for (uint64_t x = 0; x < n; ++x) {
      const float* p = row + 4 * x;
      // With 0 as the first argument, max returns 0 for a NaN luma, so one bad pixel does not
      // spread through the filters.
      K[first + x] = std::min(std::max(0.0f, 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]), 1.0f);
    }
  };
  if (s.dehaze != 0) {
    // The haze is estimated over the whole balanced image before any of it is dehazed.
    if (balance) white_balance_pass(px, W, gains);
    const DehazeEstimate haze = estimate_dehaze(px, W, H);
    const detail::DehazeRow dehaze(haze, s.dehaze / 100);
    if (!haze.transmission.empty() || filtered)
      for_pixel_rows(px, W, [&](uint64_t y, std::span<float> row, uint64_t n) {
        if (!haze.transmission.empty()) dehaze(y, row.data(), n);
        if (filtered) take_luma(y * W, row.data(), n);
      });
  } else if (balance || filtered) {
    for_pixel_rows(px, W, [&](uint64_t y, std::span<float> row, uint64_t n) {
      // Balance must come first, since the tone filters smooth the luma of the balanced pixels.
      if (balance) detail::white_balance_row(row.data(), n, gains);
      if (filtered) take_luma(y * W, row.data(), n);
    });
  }
  base::UninitVector<float> D, F, G;
  // Radii follow the longer side, so the look is alike at different sizes: about 90 samples here
  // and 120 for clarity on a side of 6000.
  if (base) D = fast_guided_filter(K, K, W, H, std::max<uint32_t>(2, static_cast<uint32_t>(0.015f * maxdim)), 0.02f);
  if (clarity) F = fast_guided_filter(K, K, W, H, std::max<uint32_t>(3, static_cast<uint32_t>(0.02f * maxdim)), 0.005f);
  if (texture) G = gaussian_three_box(K, W, H, std::max(1.5f * ps, 0.002f * maxdim));
  free_plane(K);
  // Holds pointers to the filtered planes, null for effects that are off; the planes must outlive
  // the tone walk and are freed only after it.
  const TonePlanes planes{D.empty() ? nullptr : &D, F.empty() ? nullptr : &F, G.empty() ? nullptr : &G};
  const detail::ToneRow tone_row(planes, s, W, s.contrast / 100 * 0.6f, 6.2831855f);

  bool has_grading = false;
  for (const Wheel* w : {&s.gradeShadows, &s.gradeMidtones, &s.gradeHighlights, &s.gradeGlobal})
    if (w->sat != 0 || w->lum != 0) has_grading = true;
  const bool colour =
      s.vibrance != 0 || s.saturation != 0 || !curves_are_identity(s) || !hsl_is_neutral(s) || has_grading;
  const ColorPassInputs inputs = colour ? color_pass_inputs(s, has_grading) : ColorPassInputs{};
  const detail::ColorRow colour_row(s, inputs);

  const bool details = detail::detail_runs(s);
  detail::DetailPlanes planes_of_detail;
  if (details) planes_of_detail = detail::new_detail_planes(count, s);

  std::optional<detail::VignetteRow> vignette;
  if (s.vignetteAmount != 0)
    vignette.emplace(W, vignette_shape(s, W, H), s.vignetteStyle, s.vignetteAmount / 100,
                     std::clamp(s.vignetteHighlights, 0.0f, 100.0f) / 100);
  std::optional<detail::GrainRow> grain;
  if (s.grainAmount > 0)
    grain.emplace(1 / ps, s.grainSize / 25 + 1, s.seed, s.grainRoughness / 100, s.grainAmount / 100 * 0.12f);
  // Shared by both ways of finishing. The clamp comes last because the vignette and grain may push
  // samples out of range.
  const auto last_stages = [&](uint64_t y, float* row, uint64_t n) {
    if (vignette) (*vignette)(y, row, n);
    if (grain) (*grain)(y, row, n);
    if (!skip_final_clamp) detail::clamp_row(row, n);
  };

  if (tone || colour || details || vignette || grain || !skip_final_clamp)
    for_pixel_rows(px, W, [&](uint64_t y, std::span<float> row, uint64_t n) {
      float* r = row.data();
      if (tone) tone_row(y, r, n);
      if (colour) colour_row(r, n);
      // With detail on, the vignette and grain wait for the next walk, so that neither is smoothed
      // or sharpened. The row keeps its colour result, from which detail_put_row may read chroma.
      if (details) {
        for (uint64_t x = 0; x < n; ++x) detail::detail_take(planes_of_detail, r + 4 * x, y * W + x);
      } else {
        last_stages(y, r, n);
      }
    });
  // The tone planes are done with; freeing them before the detail filter makes its own lowers the
  // peak memory.
  free_plane(D), free_plane(F), free_plane(G);
  if (details) {
    detail::detail_filter(planes_of_detail, W, H, s);
    for_pixel_rows(px, W, [&](uint64_t y, std::span<float> row, uint64_t n) {
      detail::detail_put_row(planes_of_detail, y * W, row.data(), n);
      last_stages(y, row.data(), n);
    });
  }
}

}  // namespace qv::algo
