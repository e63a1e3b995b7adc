// The Raw Develop row passes: white balance in linear light, dehaze, tone, vignette and grain.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "algo/camera_raw.hpp"
#include "algo/camera_raw_rows_p.hpp"
#include "algo/pixel_rows_p.hpp"
#include "base/numeric.hpp"

namespace qv::algo {
namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float smooth(float u) { return u * u * (3 - 2 * u); }


float luma(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

}  // namespace

namespace detail {

void white_balance_row(float* row, uint64_t n, const std::array<float, 3>& gains) {
  for (uint64_t i = 0; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) {
      float& v = row[4 * i + c];
      float l = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
      l = l * gains[c];
      l = std::isnan(l) ? 0.0f : std::max(0.0f, l);
      v = l > 0.0031308f ? 1.055f * std::pow(l, 0.41666666f) - 0.055f : 12.92f * l;
    }
}

void DehazeRow::operator()(uint64_t y, float* row, uint64_t n) const {
  const float s = static_cast<float>(e_.block);
  const float sw = static_cast<float>(e_.cells_w), sh = static_cast<float>(e_.cells_h);
  const auto& T = e_.transmission;
  const float py = std::clamp((static_cast<float>(y) + 0.5f) / s - 0.5f, 0.0f, sh - 1);
  const uint64_t y0 = static_cast<uint64_t>(py), y1 = std::min<uint64_t>(y0 + 1, e_.cells_h - 1);
  const float fy = py - static_cast<float>(y0);
  for (uint64_t x = 0; x < n; ++x) {
    const float pxf = std::clamp((static_cast<float>(x) + 0.5f) / s - 0.5f, 0.0f, sw - 1);
    const uint64_t x0 = static_cast<uint64_t>(pxf), x1 = std::min<uint64_t>(x0 + 1, e_.cells_w - 1);
    const float fx = pxf - static_cast<float>(x0);
    const float top = T[y0 * e_.cells_w + x0] + (T[y0 * e_.cells_w + x1] - T[y0 * e_.cells_w + x0]) * fx;
    const float bottom = T[y1 * e_.cells_w + x0] + (T[y1 * e_.cells_w + x1] - T[y1 * e_.cells_w + x0]) * fx;
    const float t = std::min(1.0f, std::max(0.1f, top + (bottom - top) * fy));
    for (size_t c = 0; c < 3; ++c) {
      float& v = row[4 * x + c];
      const float a = e_.atmosphere[c];
      if (amount_ >= 0) v = v + amount_ * ((v - a) / t + a - v);
      else v = v + (1 - 0.5f * t) * (amount_ * (a - v) * -0.5f);
    }
  }
}

void ToneRow::operator()(uint64_t y, float* row, uint64_t n) const {
  const CameraRaw& s = s_;
  for (uint64_t x = 0; x < n; ++x) {
    const uint64_t i = y * width_ + x;
    float* p = row + 4 * x;
    // The luma and its part up to 1, as the driver gave the plane filters.
    const float L = std::max(0.0f, luma(p)), K = std::min(L, 1.0f);
    float J = K;
    if (pl_.D) {
      const float b = clamp01((*pl_.D)[i]);
      const float h = clamp01((b - 0.45f) * 2), sv = clamp01((b - 0.05f) / 0.45f);
      const float e = 1.4f * (s.shadows / 100) * (1 - smooth(sv)) + 1.2f * (s.highlights / 100) * smooth(h);
      J = std::exp2(e) * K;
    }
    if (pl_.F) {
      const float m = clamp01(J);
      J = J + (K - (*pl_.F)[i]) * (s.clarity / 100 * 0.8f) * (1 - (2 * m - 1) * (2 * m - 1));
    }
    if (pl_.G) J = J + std::clamp(K - (*pl_.G)[i], -0.1f, 0.1f) * (s.texture / 100 * 0.9f);
    if (s.whites != 0) J = J + smooth(clamp01((J - 0.4f) / 0.6f)) * (s.whites / 100 * 0.25f);
    if (s.blacks != 0) J = J + (1 - smooth(clamp01(J / 0.45f))) * (s.blacks / 100 * 0.15f);
    if (c_ != 0) J = J - std::sin(clamp01(J) * q_) * c_ / q_;
    J = std::isnan(J) ? 0.0f : std::max(J, 0.0f);
    const float nl = (L - K) + J;
    if (L > 0.00001f) {
      const float f = nl / L;
      p[0] *= f, p[1] *= f, p[2] *= f;
    } else {
      const float d = nl - L;
      p[0] += d, p[1] += d, p[2] += d;
    }
  }
}

VignetteRow::VignetteRow(uint64_t width, const VignetteShape& v, const std::string& style, float amount, float hl)
    : v_(v), overlay_(style == "paintOverlay"), colour_(style == "colorPriority"), amount_(amount), highlights_(hl),
      // Inside the inner shape the weight is 0 and the pixel is left as it is: a sum of the terms below
      // inner^p, less a margin far wider than the powers' rounding, is there for certain without its root.
      inside_(v.inner > 0 && v.outer > v.inner && v.p >= 1 ? std::pow(v.inner, v.p) * (1 - 1e-4f) : -1.0f),
      column_terms_(width) {
  // The columns' terms are the same on every row: made once, the same values, a third of the powers.
  for (uint64_t x = 0; x < width; ++x)
    column_terms_[x] = std::pow(std::fabs((static_cast<float>(x) + 0.5f - v.cx) / v.rx), v.p);
}

void VignetteRow::operator()(uint64_t y, float* row, uint64_t n) const {
  const float ty = std::pow(std::fabs((static_cast<float>(y) + 0.5f - v_.cy) / v_.ry), v_.p);
  for (uint64_t x = 0; x < n; ++x) {
    const float tx = column_terms_[x];
    if (tx + ty < inside_) continue;
    const float d = std::pow(tx + ty, 1 / v_.p);
    const float w = smooth(clamp01((d - v_.inner) / (v_.outer - v_.inner)));
    if (w > 0) vignette_pixel(row + 4 * x, w, overlay_, colour_, amount_, highlights_);
  }
}

void clamp_row(float* row, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    for (uint64_t c = 0; c < 3; ++c) {
      float& v = row[4 * i + c];
      if (!std::isnan(v)) v = std::clamp(v, 0.0f, 1.0f);
    }
}

}  // namespace detail

void white_balance_pass(std::span<float> px, uint64_t width, const std::array<float, 3>& gains) {
  for_pixel_rows(px, width,
                 [&](uint64_t, std::span<float> row, uint64_t n) { detail::white_balance_row(row.data(), n, gains); });
}

void dehaze_pass(std::span<float> px, uint64_t width, const DehazeEstimate& e, float amount) {
  if (e.transmission.empty()) return;
  const detail::DehazeRow dehaze(e, amount);
  for_pixel_rows(px, width, [&](uint64_t y, std::span<float> row, uint64_t n) { dehaze(y, row.data(), n); });
}

void tone_pass(std::span<float> px, uint64_t width, const TonePlanes& pl, const CameraRaw& s, float c, float q) {
  const detail::ToneRow tone(pl, s, width, c, q);
  for_pixel_rows(px, width, [&](uint64_t y, std::span<float> row, uint64_t n) { tone(y, row.data(), n); });
}

void vignette_pass(std::span<float> px, uint64_t width, const VignetteShape& v, const std::string& style, float amount,
                   float hl) {
  const detail::VignetteRow vignette(width, v, style, amount, hl);
  for_pixel_rows(px, width, [&](uint64_t y, std::span<float> row, uint64_t n) { vignette(y, row.data(), n); });
}

namespace {

float hash01(uint64_t k) {
  k = (k ^ (k >> 30)) * 0xBF58476D1CE4E5B9ull;
  k = (k ^ (k >> 27)) * 0x94D049BB133111EBull;
  return static_cast<float>(k >> 40) * 0x1p-24f;
}

uint64_t word(float v) { return static_cast<uint64_t>(base::saturate_cast<int64_t>(v)); }

constexpr uint64_t kKx = 0x9E3779B97F4A7C15ull, kKy = 0xC2B2AE3D27D4EB4Full, kKs = 0x165667B19E3779F9ull;

}  // namespace

namespace detail {

GrainRow::GrainRow(float inv, float z, uint32_t seed, float rough, float amount)
    : inv_(inv), z_(z), rough_(rough), amount_(amount), s1_(uint64_t{seed} * kKs), s2_((uint64_t{seed} + 7) * kKs) {}

void GrainRow::operator()(uint64_t y, float* row, uint64_t n) const {
  const float inv = inv_, z = z_, rough = rough_, amount = amount_;
  const float Y = static_cast<float>(y) * inv / z;
  const float y0 = std::floor(Y), sy = smooth(Y - y0);
  const uint64_t r0 = word(y0) * kKy, r1 = r0 + kKy;
  const float Y2 = Y * 2.3f, y2 = std::floor(Y2), sy2 = smooth(Y2 - y2);
  const uint64_t q0 = word(y2) * kKy, q1 = q0 + kKy;
  for (uint64_t x = 0; x < n; ++x) {
    auto octave = [&](float X, uint64_t seedword, uint64_t ra, uint64_t rb, float wy) {
      const float x0 = std::floor(X), sx = smooth(X - x0);
      const uint64_t c0 = (word(x0) * kKx) ^ seedword, c1 = (word(x0) * kKx + kKx) ^ seedword;
      const float a = hash01(c0 ^ ra) + (hash01(c1 ^ ra) - hash01(c0 ^ ra)) * sx;
      const float b = hash01(c0 ^ rb) + (hash01(c1 ^ rb) - hash01(c0 ^ rb)) * sx;
      return a + (b - a) * wy;
    };
    const float X = static_cast<float>(x) * inv / z;
    const float fine = octave(X, s1_, r0, r1, sy), coarse = octave(X * 2.3f, s2_, q0, q1, sy2);
    const float noise = (fine * (1 - rough) + coarse * rough - 0.5f) * 2 * amount;
    float* p = row + 4 * x;
    const float lum = clamp01(luma(p));
    const float weight = lum * 2.4f * (1 - lum) + 0.4f;
    for (int c = 0; c < 3; ++c) p[c] += weight * noise;
  }
}

}  // namespace detail

void grain_pass(std::span<float> px, uint64_t width, float inv, float z, uint32_t seed, float rough, float amount) {
  const detail::GrainRow grain(inv, z, seed, rough, amount);
  for_pixel_rows(px, width, [&](uint64_t y, std::span<float> row, uint64_t n) { grain(y, row.data(), n); });
}

float apply_curve_table(const std::vector<float>& t, float x) {
  const size_t n = t.size();
  if (x >= 0 && x <= 1) {
    const float p = x * static_cast<float>(n - 1);
    const size_t i = std::min(static_cast<size_t>(p), n - 2);
    return t[i] + (t[i + 1] - t[i]) * (p - static_cast<float>(i));
  }
  if (x < 0) return x + t[0];
  return x - 1 + t[n - 1];
}

namespace {

struct Band {
  float centre, below, above;
};
constexpr Band kBands[8] = {{0, 60, 30},    {30, 30, 30},  {60, 30, 60},  {120, 60, 60},
                            {180, 60, 60}, {240, 60, 30}, {270, 30, 30}, {300, 30, 60}};

}  // namespace

namespace detail {

ColorRow::ColorRow(const CameraRaw& s, const ColorPassInputs& in)
    : s_(s), in_(in), vibrance_(s.vibrance != 0 || s.saturation != 0) {
  // A band or a wheel whose values are all 0 adds nothing to any pixel.
  if (in.has_hsl)
    for (uint8_t i = 0; i < 8; ++i)
      if (s.hslHue[i] != 0 || s.hslSat[i] != 0 || s.hslLum[i] != 0) bands_[band_count_++] = i;
  const Wheel* wheels[4] = {&s.gradeShadows, &s.gradeMidtones, &s.gradeHighlights, &s.gradeGlobal};
  if (in.has_grading)
    for (uint8_t w = 0; w < 4; ++w)
      if (in.tints[w][0] != 0 || in.tints[w][1] != 0 || in.tints[w][2] != 0 || wheels[w]->lum != 0)
        wheels_[wheel_count_++] = w;
}

void ColorRow::operator()(float* row, uint64_t n) const {
  const CameraRaw& s = s_;
  const ColorPassInputs& in = in_;
  const Wheel* wheels[4] = {&s.gradeShadows, &s.gradeMidtones, &s.gradeHighlights, &s.gradeGlobal};
  const std::vector<float>* tables[2] = {&in.parametric, &in.master};
  for (uint64_t x = 0; x < n; ++x) {
    float* p = row + 4 * x;
    float R = p[0], G = p[1], B = p[2];
    if (vibrance_) {
      const float mx = std::max({R, G, B}), mn = std::min({R, G, B}), d = mx - mn;
      const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B, sat = d / mx;
      const float hue = d <= 1e-9f ? 0.0f : 60 * hue_sextants(R, G, B, mx, d);
      const float skin = clamp01(1 - std::fabs(hue - 25) / 25);
      const float v = mx > 1e-6f ? 1 - sat : 1.0f;
      const float f = std::max((1 - 0.5f * skin) * (v * s.vibrance / 100) + (s.saturation / 100 + 1), 0.0f);
      R = Y + (R - Y) * f, G = Y + (G - Y) * f, B = Y + (B - Y) * f;
    }
    for (const std::vector<float>* t : tables)
      if (t->size() >= 2) R = apply_curve_table(*t, R), G = apply_curve_table(*t, G), B = apply_curve_table(*t, B);
    if (in.red.size() >= 2) R = apply_curve_table(in.red, R);
    if (in.green.size() >= 2) G = apply_curve_table(in.green, G);
    if (in.blue.size() >= 2) B = apply_curve_table(in.blue, B);
    if (in.has_hsl) {
      const float r = std::max(R, 0.0f), g = std::max(G, 0.0f), b = std::max(B, 0.0f);
      const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
      const float hue = d <= 1e-9f ? 0.0f : 60 * hue_sextants(r, g, b, mx, d);
      const float sat = mx > 1e-9f ? d / mx : 0.0f;
      if (sat > 1e-4f) {
        // Sums over the bands that move something: the others' terms are +0, which leaves a sum as it is.
        float wh = 0, ws = 0, wl = 0;
        for (size_t k = 0; k < band_count_; ++k) {
          const size_t i = bands_[k];
          const float di = wrap_period(hue - kBands[i].centre + 540, 360.0f) - 180;
          const float wi = std::max(0.0f, 1 - std::fabs(di) / (di < 0 ? kBands[i].below : kBands[i].above));
          wh += wi * s.hslHue[i];
          ws += wi * s.hslSat[i];
          wl += wi * s.hslLum[i];
        }
        float H = wrap_period(hue + wh / 100 * 30, 360.0f);
        if (H < 0) H += 360;
        const float S = clamp01((ws / 100 + 1) * sat), V = mx;
        const float C = S * V, X = C * (1 - std::fabs(wrap_period(H / 60, 2.0f) - 1)), m = V - C;
        std::array<float, 3> o = sector_colour(static_cast<int>(H / 60), C, X);
        for (float& c : o) c += m;
        const float nl = 0.2126f * o[0] + 0.7152f * o[1] + 0.0722f * o[2];
        if (nl > 1e-6f) {
          const float k = (0.2126f * R + 0.7152f * G + 0.0722f * B) / nl;
          for (float& c : o) c *= k;
        }
        // A lift of 0 is a factor of exactly 1.
        if (wl != 0) {
          const float lift = std::exp2(wl / 100 * sat);
          R = o[0] * lift, G = o[1] * lift, B = o[2] * lift;
        } else {
          R = o[0], G = o[1], B = o[2];
        }
      }
    }
    if (in.has_grading) {
      const float y = clamp01(0.2126f * R + 0.7152f * G + 0.0722f * B);
      const float lo = 0.5f + in.balance - in.blending, hi = 0.5f + in.balance + in.blending;
      const float ws = 1 - smooth(std::min(1.0f, std::max(0.0f, y / hi)));
      const float wh = smooth(std::min(1.0f, std::max(0.0f, (y - lo) / (1 - lo))));
      const float wm = std::max(0.0f, 1 - ws - wh);
      const float weights[4] = {ws, wm, wh, 1.0f};
      for (size_t k = 0; k < wheel_count_; ++k) {
        const size_t w = wheels_[k];
        R += weights[w] * in.tints[w][0], G += weights[w] * in.tints[w][1], B += weights[w] * in.tints[w][2];
        if (wheels[w]->lum != 0) {
          const float f = std::exp2(wheels[w]->lum * weights[w] / 100 * 0.6f);
          R *= f, G *= f, B *= f;
        }
      }
    }
    p[0] = R, p[1] = G, p[2] = B;
  }
}

}  // namespace detail

void color_pass(std::span<float> px, uint64_t width, const CameraRaw& s, const ColorPassInputs& in) {
  const detail::ColorRow colour(s, in);
  for_pixel_rows(px, width, [&](uint64_t, std::span<float> row, uint64_t n) { colour(row.data(), n); });
}

}  // namespace qv::algo
