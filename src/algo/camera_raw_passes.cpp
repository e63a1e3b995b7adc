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
  // Where both the decode and the encode are on their power segments, the two powers cancel but for
  // the gain's: 1.055 (g b^2.4)^(1/2.4) - 0.055 is 1.055 g^(1/2.4) b - 0.055, which differs from the
  // two library powers by a few float rounding steps at most (the exponents' product is 1 + 1.6e-8),
  // far below a 16-bit level, at no power per sample. The rest (the dark end, where either part is
  // linear, a margin around where the encode changes part, and values beyond any photograph's) take
  // both powers as before.
  constexpr float kEncode = 0.41666666f;
  const float power_part = std::pow(0.0031308f, kEncode) * 1.001f;
  std::array<float, 3> lift{};
  std::array<bool, 3> cancel{};
  for (size_t c = 0; c < 3; ++c) {
    cancel[c] = gains[c] > 0 && std::isfinite(gains[c]);
    lift[c] = cancel[c] ? std::pow(gains[c], kEncode) : 0.0f;
  }
  for (uint64_t i = 0; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) {
      float& v = row[4 * i + c];
      if (cancel[c] && v > 0.04045f && v < 1e4f) {
        const float lb = lift[c] * ((v + 0.055f) / 1.055f);
        if (lb > power_part) {
          v = 1.055f * lb - 0.055f;
          continue;
        }
      }
      float l = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
      l = l * gains[c];
      l = std::isnan(l) ? 0.0f : std::max(0.0f, l);
      v = l > 0.0031308f ? 1.055f * std::pow(l, kEncode) - 0.055f : 12.92f * l;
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

// std::floor of X and word() of it at once, without the library call and the saturating cast's
// tests: the whole part by truncation, one less below zero where X is not whole. From 1e18 up every
// float is whole and the two library steps run as before.
struct Cell {
  float whole;
  uint64_t w;
};
inline Cell cell_of(float X) {
  if (X > -1e18f && X < 1e18f) {
    int64_t i = static_cast<int64_t>(X);
    if (static_cast<float>(i) > X) --i;
    return {static_cast<float>(i), static_cast<uint64_t>(i)};
  }
  const float f = std::floor(X);
  return {f, word(f)};
}

constexpr uint64_t kKx = 0x9E3779B97F4A7C15ull, kKy = 0xC2B2AE3D27D4EB4Full, kKs = 0x165667B19E3779F9ull;

}  // namespace

namespace detail {

GrainRow::GrainRow(float inv, float z, uint32_t seed, float rough, float amount)
    : inv_(inv), z_(z), rough_(rough), amount_(amount), s1_(uint64_t{seed} * kKs), s2_((uint64_t{seed} + 7) * kKs) {}

}  // namespace detail

namespace {

// One octave of the grain's value noise along a row. Where the row crosses fewer lattice cells than
// twice its pixels, each cell's two hashes (with the row's lower and upper lattice line) are taken
// once, not for every pixel in it and again as the right neighbour of the cell before: the cell after
// x0 is x0 + 1, whose word is x0's plus kKx, so the values are the same.
class GrainOctave {
 public:
  GrainOctave(float first_x, float last_x, uint64_t n, uint64_t seedword, uint64_t ra, uint64_t rb, float wy)
      : seedword_(seedword), ra_(ra), rb_(rb), wy_(wy) {
    if (!(first_x > -1e18f && last_x < 1e18f && first_x <= last_x)) return;
    const Cell a = cell_of(first_x), b = cell_of(last_x);
    const uint64_t cells = b.w - a.w + 2;
    if (cells >= 2 * n) return;
    first_ = a.w;
    lower_.resize(cells);
    upper_.resize(cells);
    for (uint64_t k = 0; k < cells; ++k) {
      const uint64_t c = ((first_ + k) * kKx) ^ seedword;
      lower_[k] = hash01(c ^ ra), upper_[k] = hash01(c ^ rb);
    }
  }
  float operator()(float X) const {
    const Cell x0 = cell_of(X);
    const float sx = smooth(X - x0.whole);
    float a, b;
    if (!lower_.empty()) {
      const uint64_t k = x0.w - first_;
      a = lower_[k] + (lower_[k + 1] - lower_[k]) * sx;
      b = upper_[k] + (upper_[k + 1] - upper_[k]) * sx;
    } else {
      const uint64_t c0 = (x0.w * kKx) ^ seedword_, c1 = (x0.w * kKx + kKx) ^ seedword_;
      a = hash01(c0 ^ ra_) + (hash01(c1 ^ ra_) - hash01(c0 ^ ra_)) * sx;
      b = hash01(c0 ^ rb_) + (hash01(c1 ^ rb_) - hash01(c0 ^ rb_)) * sx;
    }
    return a + (b - a) * wy_;
  }

 private:
  uint64_t seedword_, ra_, rb_;
  float wy_;
  uint64_t first_ = 0;
  std::vector<float> lower_, upper_;
};

}  // namespace

namespace detail {

void GrainRow::operator()(uint64_t y, float* row, uint64_t n) const {
  if (n == 0) return;
  const float inv = inv_, z = z_, rough = rough_, amount = amount_;
  const float Y = static_cast<float>(y) * inv / z;
  const float y0 = std::floor(Y), sy = smooth(Y - y0);
  const uint64_t r0 = word(y0) * kKy, r1 = r0 + kKy;
  const float Y2 = Y * 2.3f, y2 = std::floor(Y2), sy2 = smooth(Y2 - y2);
  const uint64_t q0 = word(y2) * kKy, q1 = q0 + kKy;
  const auto at = [&](uint64_t x) { return static_cast<float>(x) * inv / z; };
  const GrainOctave fine(at(0), at(n - 1), n, s1_, r0, r1, sy);
  const GrainOctave coarse(at(0) * 2.3f, at(n - 1) * 2.3f, n, s2_, q0, q1, sy2);
  for (uint64_t x = 0; x < n; ++x) {
    const float X = at(x);
    const float noise = (fine(X) * (1 - rough) + coarse(X * 2.3f) * rough - 0.5f) * 2 * amount;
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

namespace {

// apply_curve_table: the whole part through a 32-bit conversion where it fits, which the baseline
// processor does in one instruction where an unsigned 64-bit one takes several.
inline float curve_at(const float* t, size_t n, float x) {
  if (x >= 0 && x <= 1) {
    const float p = x * static_cast<float>(n - 1);
    const size_t whole = p < 2147483648.0f ? static_cast<size_t>(static_cast<int32_t>(p)) : static_cast<size_t>(p);
    const size_t i = std::min(whole, n - 2);
    return t[i] + (t[i + 1] - t[i]) * (p - static_cast<float>(i));
  }
  if (x < 0) return x + t[0];
  return x - 1 + t[n - 1];
}

void curve_lanes(const std::vector<float>& table, float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) v[i] = curve_at(table.data(), table.size(), v[i]);
}

}  // namespace

float apply_curve_table(const std::vector<float>& t, float x) { return curve_at(t.data(), t.size(), x); }

namespace {

struct Band {
  float centre, below, above;
};
constexpr Band kBands[8] = {{0, 60, 30},    {30, 30, 30},  {60, 30, 60},  {120, 60, 60},
                            {180, 60, 60}, {240, 60, 30}, {270, 30, 30}, {300, 30, 60}};

// The colour stage over blocks of pixels held as three planes, each step one loop over the block
// that the compiler turns into vector code: selects instead of branches, and the library calls
// (exp2, the curve tables) in loops of their own that run only when a setting needs them. Each lane
// does the scalar pixel's operations in its order, so the values are the same bit for bit.
// Without trapping maths the selects may compute both sides (a division whose lane is not picked),
// which is what lets the loops become vector code; no value changes, only whether a flag could be
// raised, and nothing here reads the flags.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_DEVELOP_LANES __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic", "no-trapping-math")))
#else
#define QV_DEVELOP_LANES
#endif
constexpr size_t kLanes = 64;

// std::max, std::min, std::fabs, clamp01 and smooth as the lane loops use them: functions of other
// optimisation options are not inlined into them, and a call keeps a loop scalar.
#define QV_LANE [[gnu::always_inline]] inline
QV_LANE float max_lane(float a, float b) { return a < b ? b : a; }
QV_LANE float min_lane(float a, float b) { return b < a ? b : a; }
QV_LANE float abs_lane(float a) { return __builtin_fabsf(a); }
QV_LANE float clamp_lane(float v) { return v < 0.0f ? 0.0f : (1.0f < v ? 1.0f : v); }
QV_LANE float smooth_lane(float u) { return u * u * (3 - 2 * u); }

struct ColorLanes {
  float R[kLanes], G[kLanes], B[kLanes];
};

// hue_sextants for a spread d above zero with the three candidates taken and one picked: (g - b) / d
// lies in -1..1 there, where wrap_period leaves it as it is.
QV_LANE float hue_lane(float r, float g, float b, float mx, float d) {
  const float hr0 = (g - b) / d, hr = hr0 < 0 ? hr0 + 6 : hr0;
  const float hg = (b - r) / d + 2, hb = (r - g) / d + 4;
  return mx == r ? hr : (mx == g ? hg : hb);
}

// wrap_period's subtraction of none, one or two periods; `outside` becomes 1 where a is outside the
// range that covers (or a NaN), where the pixel must take the library remainder instead.
QV_LANE float wrap_lane(float a, float p, uint32_t& outside) {
  outside |= static_cast<uint32_t>(!((a > -p) & (a < 3 * p)));
  return a >= 2 * p ? a - 2 * p : (a >= p ? a - p : a);
}

QV_DEVELOP_LANES void vibrance_lanes(ColorLanes& c, size_t n, float vibrance, float saturation) {
  for (size_t i = 0; i < n; ++i) {
    const float R = c.R[i], G = c.G[i], B = c.B[i];
    const float mx = max_lane(max_lane(R, G), B), mn = min_lane(min_lane(R, G), B), d = mx - mn;
    const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B, sat = d / mx;
    const float hue = d <= 1e-9f ? 0.0f : 60 * hue_lane(R, G, B, mx, d);
    const float skin = clamp_lane(1 - abs_lane(hue - 25) / 25);
    const float v = mx > 1e-6f ? 1 - sat : 1.0f;
    const float f = max_lane((1 - 0.5f * skin) * (v * vibrance / 100) + (saturation / 100 + 1), 0.0f);
    c.R[i] = Y + (R - Y) * f, c.G[i] = Y + (G - Y) * f, c.B[i] = Y + (B - Y) * f;
  }
}

// The HSL step's scratch: hue, saturation and value of each lane, the bands' sums and the new colour.
struct HslLanes {
  float hue[kLanes], sat[kLanes], mx[kLanes], wh[kLanes], ws[kLanes], wl[kLanes];
  float o0[kLanes], o1[kLanes], o2[kLanes];
};

QV_DEVELOP_LANES void hsl_measure_lanes(const ColorLanes& c, HslLanes& h, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float r = max_lane(c.R[i], 0.0f), g = max_lane(c.G[i], 0.0f), b = max_lane(c.B[i], 0.0f);
    const float mx = max_lane(max_lane(r, g), b), mn = min_lane(min_lane(r, g), b), d = mx - mn;
    h.hue[i] = d <= 1e-9f ? 0.0f : 60 * hue_lane(r, g, b, mx, d);
    h.sat[i] = mx > 1e-9f ? d / mx : 0.0f;
    h.mx[i] = mx;
    h.wh[i] = 0, h.ws[i] = 0, h.wl[i] = 0;
  }
}

QV_DEVELOP_LANES uint32_t hsl_band_lanes(HslLanes& h, size_t n, float centre, float below, float above, float dh,
                                          float ds, float dl) {
  uint32_t outside = 0;
  for (size_t i = 0; i < n; ++i) {
    const float di = wrap_lane(h.hue[i] - centre + 540, 360.0f, outside) - 180;
    const float wi = max_lane(0.0f, 1 - abs_lane(di) / (di < 0 ? below : above));
    h.wh[i] += wi * dh;
    h.ws[i] += wi * ds;
    h.wl[i] += wi * dl;
  }
  return outside;
}

QV_DEVELOP_LANES uint32_t hsl_colour_lanes(const ColorLanes& c, HslLanes& h, size_t n) {
  uint32_t outside = 0;
  for (size_t i = 0; i < n; ++i) {
    float H = wrap_lane(h.hue[i] + h.wh[i] / 100 * 30, 360.0f, outside);
    H = H < 0 ? H + 360 : H;
    const float S = clamp_lane((h.ws[i] / 100 + 1) * h.sat[i]), V = h.mx[i];
    const float C = S * V, X = C * (1 - abs_lane(wrap_lane(H / 60, 2.0f, outside) - 1)), m = V - C;
    // sector_colour of the sector H / 60 falls in (its whole part, for the 0..6 of every lane that
    // stays on this path), picked by comparisons.
    const float q = H / 60;
    const bool s0 = q < 1, s1 = (q >= 1) & (q < 2), s2 = (q >= 2) & (q < 3), s3 = (q >= 3) & (q < 4);
    const bool s4 = (q >= 4) & (q < 5), s5 = q >= 5;
    const float a0 = (s0 | s5) ? C : ((s1 | s4) ? X : 0.0f);
    const float a1 = (s1 | s2) ? C : ((s0 | s3) ? X : 0.0f);
    const float a2 = (s3 | s4) ? C : ((s2 | s5) ? X : 0.0f);
    float o0 = a0 + m, o1 = a1 + m, o2 = a2 + m;
    const float nl = 0.2126f * o0 + 0.7152f * o1 + 0.0722f * o2;
    const float k = (0.2126f * c.R[i] + 0.7152f * c.G[i] + 0.0722f * c.B[i]) / nl;
    const bool scale = nl > 1e-6f;
    o0 = scale ? o0 * k : o0, o1 = scale ? o1 * k : o1, o2 = scale ? o2 * k : o2;
    h.o0[i] = o0, h.o1[i] = o1, h.o2[i] = o2;
  }
  return outside;
}

QV_DEVELOP_LANES void hsl_put_lanes(ColorLanes& c, const HslLanes& h, const float* lift, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // A lift of exactly 1 (no luminance band moved the pixel) leaves each value as it is.
    const bool moved = h.sat[i] > 1e-4f;
    const float o0 = h.o0[i] * lift[i], o1 = h.o1[i] * lift[i], o2 = h.o2[i] * lift[i];
    c.R[i] = moved ? o0 : c.R[i], c.G[i] = moved ? o1 : c.G[i], c.B[i] = moved ? o2 : c.B[i];
  }
}

struct GradeLanes {
  float w[4][kLanes];
};

QV_DEVELOP_LANES void grade_weight_lanes(const ColorLanes& c, GradeLanes& g, size_t n, float lo, float hi) {
  for (size_t i = 0; i < n; ++i) {
    const float y = clamp_lane(0.2126f * c.R[i] + 0.7152f * c.G[i] + 0.0722f * c.B[i]);
    const float ws = 1 - smooth_lane(min_lane(1.0f, max_lane(0.0f, y / hi)));
    const float wh = smooth_lane(min_lane(1.0f, max_lane(0.0f, (y - lo) / (1 - lo))));
    g.w[0][i] = ws, g.w[1][i] = max_lane(0.0f, 1 - ws - wh), g.w[2][i] = wh, g.w[3][i] = 1.0f;
  }
}

QV_DEVELOP_LANES void grade_tint_lanes(ColorLanes& c, const float* w, size_t n, const std::array<float, 3>& tint) {
  for (size_t i = 0; i < n; ++i) c.R[i] += w[i] * tint[0], c.G[i] += w[i] * tint[1], c.B[i] += w[i] * tint[2];
}

QV_DEVELOP_LANES void scale_lanes(ColorLanes& c, const float* f, size_t n) {
  for (size_t i = 0; i < n; ++i) c.R[i] *= f[i], c.G[i] *= f[i], c.B[i] *= f[i];
}

}  // namespace

namespace detail {

ColorRow::ColorRow(const CameraRaw& s, const ColorPassInputs& in)
    : s_(s), in_(in), vibrance_(s.vibrance != 0 || s.saturation != 0) {
  // A band or a wheel whose values are all 0 adds nothing to any pixel.
  if (in.has_hsl)
    for (uint8_t i = 0; i < 8; ++i)
      if (s.hslHue[i] != 0 || s.hslSat[i] != 0 || s.hslLum[i] != 0) {
        bands_[band_count_++] = i;
        lum_bands_ = lum_bands_ || s.hslLum[i] != 0;
      }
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
  const std::vector<float>* channel_tables[3] = {&in.red, &in.green, &in.blue};
  ColorLanes c;
  HslLanes h;
  GradeLanes g;
  float f[kLanes];
  for (uint64_t x0 = 0; x0 < n; x0 += kLanes) {
    const size_t m = static_cast<size_t>(std::min<uint64_t>(kLanes, n - x0));
    float* p = row + 4 * x0;
    for (size_t i = 0; i < m; ++i) c.R[i] = p[4 * i], c.G[i] = p[4 * i + 1], c.B[i] = p[4 * i + 2];
    if (vibrance_) vibrance_lanes(c, m, s.vibrance, s.saturation);
    float* channels[3] = {c.R, c.G, c.B};
    for (const std::vector<float>* t : tables)
      if (t->size() >= 2)
        for (float* v : channels) curve_lanes(*t, v, m);
    for (size_t k = 0; k < 3; ++k)
      if (channel_tables[k]->size() >= 2) curve_lanes(*channel_tables[k], channels[k], m);
    if (in.has_hsl) {
      hsl_measure_lanes(c, h, m);
      uint32_t outside = 0;
      for (size_t k = 0; k < band_count_; ++k) {
        const size_t b = bands_[k];
        outside |= hsl_band_lanes(h, m, kBands[b].centre, kBands[b].below, kBands[b].above, s.hslHue[b], s.hslSat[b],
                                  s.hslLum[b]);
      }
      outside |= hsl_colour_lanes(c, h, m);
      if (outside) {
        // A hue beyond the wrap's fast range (or a NaN): the block takes the pixel path.
        pixels(p, m);
        continue;
      }
      for (size_t i = 0; i < m; ++i) f[i] = lum_bands_ && h.wl[i] != 0 ? std::exp2(h.wl[i] / 100 * h.sat[i]) : 1.0f;
      hsl_put_lanes(c, h, f, m);
    }
    if (in.has_grading) {
      grade_weight_lanes(c, g, m, 0.5f + in.balance - in.blending, 0.5f + in.balance + in.blending);
      for (size_t k = 0; k < wheel_count_; ++k) {
        const size_t w = wheels_[k];
        grade_tint_lanes(c, g.w[w], m, in.tints[w]);
        if (wheels[w]->lum != 0) {
          for (size_t i = 0; i < m; ++i) f[i] = std::exp2(wheels[w]->lum * g.w[w][i] / 100 * 0.6f);
          scale_lanes(c, f, m);
        }
      }
    }
    for (size_t i = 0; i < m; ++i) p[4 * i] = c.R[i], p[4 * i + 1] = c.G[i], p[4 * i + 2] = c.B[i];
  }
}

void ColorRow::pixels(float* row, uint64_t n) const {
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

namespace {

// The tone stage over blocks of pixels in the same way: the luma, each adjustment a setting turns on
// and the new luma as vector loops, exp2 and sin in loops of their own.
struct ToneLanes {
  float R[kLanes], G[kLanes], B[kLanes], L[kLanes], K[kLanes], J[kLanes], t[kLanes];
};

QV_DEVELOP_LANES void tone_luma_lanes(ToneLanes& t, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float L = max_lane(0.0f, 0.2126f * t.R[i] + 0.7152f * t.G[i] + 0.0722f * t.B[i]);
    t.L[i] = L, t.K[i] = min_lane(L, 1.0f), t.J[i] = t.K[i];
  }
}

QV_DEVELOP_LANES void tone_base_lanes(ToneLanes& t, const float* D, size_t n, float shadows, float highlights) {
  for (size_t i = 0; i < n; ++i) {
    const float b = clamp_lane(D[i]);
    const float h = clamp_lane((b - 0.45f) * 2), sv = clamp_lane((b - 0.05f) / 0.45f);
    t.t[i] = shadows * (1 - smooth_lane(sv)) + highlights * smooth_lane(h);
  }
}

QV_DEVELOP_LANES void tone_clarity_lanes(ToneLanes& t, const float* F, size_t n, float amount) {
  for (size_t i = 0; i < n; ++i) {
    const float m = clamp_lane(t.J[i]);
    t.J[i] = t.J[i] + (t.K[i] - F[i]) * amount * (1 - (2 * m - 1) * (2 * m - 1));
  }
}

QV_DEVELOP_LANES void tone_texture_lanes(ToneLanes& t, const float* G, size_t n, float amount) {
  for (size_t i = 0; i < n; ++i) {
    const float d = t.K[i] - G[i];
    t.J[i] = t.J[i] + (d < -0.1f ? -0.1f : (0.1f < d ? 0.1f : d)) * amount;
  }
}

QV_DEVELOP_LANES void tone_whites_lanes(ToneLanes& t, size_t n, float amount) {
  for (size_t i = 0; i < n; ++i) t.J[i] = t.J[i] + smooth_lane(clamp_lane((t.J[i] - 0.4f) / 0.6f)) * amount;
}

QV_DEVELOP_LANES void tone_blacks_lanes(ToneLanes& t, size_t n, float amount) {
  for (size_t i = 0; i < n; ++i) t.J[i] = t.J[i] + (1 - smooth_lane(clamp_lane(t.J[i] / 0.45f))) * amount;
}

QV_DEVELOP_LANES void tone_contrast_lanes(ToneLanes& t, size_t n, float c, float q) {
  for (size_t i = 0; i < n; ++i) t.J[i] = t.J[i] - t.t[i] * c / q;
}

QV_DEVELOP_LANES void tone_put_lanes(ToneLanes& t, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float J0 = t.J[i], J = J0 != J0 ? 0.0f : (J0 < 0.0f ? 0.0f : J0);
    const float L = t.L[i], nl = (L - t.K[i]) + J, f = nl / L, d = nl - L;
    const bool scale = L > 0.00001f;
    t.R[i] = scale ? t.R[i] * f : t.R[i] + d;
    t.G[i] = scale ? t.G[i] * f : t.G[i] + d;
    t.B[i] = scale ? t.B[i] * f : t.B[i] + d;
  }
}

}  // namespace

namespace detail {

void ToneRow::operator()(uint64_t y, float* row, uint64_t n) const {
  const CameraRaw& s = s_;
  ToneLanes t;
  for (uint64_t x0 = 0; x0 < n; x0 += kLanes) {
    const size_t m = static_cast<size_t>(std::min<uint64_t>(kLanes, n - x0));
    const uint64_t first = y * width_ + x0;
    float* p = row + 4 * x0;
    for (size_t i = 0; i < m; ++i) t.R[i] = p[4 * i], t.G[i] = p[4 * i + 1], t.B[i] = p[4 * i + 2];
    tone_luma_lanes(t, m);
    if (pl_.D) {
      tone_base_lanes(t, pl_.D->data() + first, m, 1.4f * (s.shadows / 100), 1.2f * (s.highlights / 100));
      for (size_t i = 0; i < m; ++i) t.J[i] = std::exp2(t.t[i]) * t.K[i];
    }
    if (pl_.F) tone_clarity_lanes(t, pl_.F->data() + first, m, s.clarity / 100 * 0.8f);
    if (pl_.G) tone_texture_lanes(t, pl_.G->data() + first, m, s.texture / 100 * 0.9f);
    if (s.whites != 0) tone_whites_lanes(t, m, s.whites / 100 * 0.25f);
    if (s.blacks != 0) tone_blacks_lanes(t, m, s.blacks / 100 * 0.15f);
    if (c_ != 0) {
      for (size_t i = 0; i < m; ++i) t.t[i] = std::sin(clamp01(t.J[i]) * q_);
      tone_contrast_lanes(t, m, c_, q_);
    }
    tone_put_lanes(t, m);
    for (size_t i = 0; i < m; ++i) p[4 * i] = t.R[i], p[4 * i + 1] = t.G[i], p[4 * i + 2] = t.B[i];
  }
}

}  // namespace detail

}  // namespace qv::algo

#undef QV_DEVELOP_LANES
#undef QV_LANE
