// Blend modes and their formulas B(Cb, Cs): how a source colour Cs mixes into a backdrop colour Cb,
// and the source-over composition of straight-alpha RGBA pixels with blending.
//
// Each formula is a small pure function written once for a lane type T, which is either float or a
// SIMD vector of floats (the row loop in blend.cpp), so the scalar and the vector paths are the same
// text and give the same bits. The GPU shader reproduces these functions one for one, indexed by the
// BlendMode number. Branches are written as selections (`pick`): both sides are evaluated and the
// guards choose, in the order the guards are listed. Inputs are never clamped; outputs only where a
// formula says so.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "color/color.hpp"

namespace qv::color {

// The numbers index the formulas here and in the GPU shader; they must not change.
enum class BlendMode : uint8_t {
  PassThrough = 0,
  Normal = 1,
  Dissolve = 2,
  Darken = 3,
  Multiply = 4,
  ColorBurn = 5,
  LinearBurn = 6,
  DarkerColor = 7,
  Lighten = 8,
  Screen = 9,
  ColorDodge = 10,
  LinearDodge = 11,
  LighterColor = 12,
  Overlay = 13,
  SoftLight = 14,
  HardLight = 15,
  VividLight = 16,
  LinearLight = 17,
  PinLight = 18,
  HardMix = 19,
  Difference = 20,
  Exclusion = 21,
  Subtract = 22,
  Divide = 23,
  Hue = 24,
  Saturation = 25,
  Color = 26,
  Luminosity = 27,
};

inline constexpr int kBlendModeCount = 28;

// True for the modes that work on each channel on its own (all but DarkerColor, LighterColor, Hue,
// Saturation, Color and Luminosity).
constexpr bool is_separable(BlendMode m) {
  switch (m) {
    case BlendMode::DarkerColor:
    case BlendMode::LighterColor:
    case BlendMode::Hue:
    case BlendMode::Saturation:
    case BlendMode::Color:
    case BlendMode::Luminosity:
      return false;
    default:
      return true;
  }
}

namespace formula {

// Lane helpers: the same text works on float and on GCC/Clang vector types.
template <class T>
inline T lane(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    return T{} + v;
  }
}
template <class M, class T>
inline T pick(M mask, T when_true, T when_false) {
  return mask ? when_true : when_false;
}
template <class T>
inline T min_of(T a, T b) {
  return b < a ? b : a;
}
template <class T>
inline T max_of(T a, T b) {
  return a < b ? b : a;
}
template <class T>
inline T abs_of(T a) {
  return pick(a < 0.0f, -a, a);
}
template <class T>
inline T clamp01(T a) {
  return min_of(max_of(a, lane<T>(0)), lane<T>(1));
}
// The vector lane type of the row loops: four floats, one per pixel.
typedef float Vec4f __attribute__((vector_size(16)));

// 4 x 4 transpose: four interleaved RGBA pixels to four channel vectors and back (it is its own
// inverse).
inline void transpose4(Vec4f& a, Vec4f& b, Vec4f& c, Vec4f& d) {
  const Vec4f t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const Vec4f t1 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const Vec4f t2 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const Vec4f t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
  b = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
  c = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
  d = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// sqrt of a value already known not to be negative (or NaN); defined per lane type.
inline float sqrt_lane(float v) { return __builtin_sqrtf(v); }
inline Vec4f sqrt_lane(Vec4f v) {
#if defined(__SSE2__)
  return __builtin_ia32_sqrtps(v);
#else
  for (int i = 0; i < 4; ++i) v[i] = __builtin_sqrtf(v[i]);
  return v;
#endif
}

// Separable formulas: b is one backdrop channel, s the same source channel.

template <class T> inline T normal(T, T s) { return s; }
template <class T> inline T darken(T b, T s) { return min_of(b, s); }
template <class T> inline T multiply(T b, T s) { return b * s; }

// A white backdrop stays white even under a black source: the b guard comes before the s guard.
template <class T>
inline T color_burn(T b, T s) {
  T r = 1.0f - min_of(lane<T>(1), (1.0f - b) / s);
  r = pick(s <= 0.0f, lane<T>(0), r);
  return pick(b >= 1.0f, lane<T>(1), r);
}

template <class T> inline T linear_burn(T b, T s) { return max_of((b + s) - 1.0f, lane<T>(0)); }
template <class T> inline T lighten(T b, T s) { return max_of(b, s); }
template <class T> inline T screen(T b, T s) { return (b + s) - b * s; }

// A black backdrop stays black even under a white source: the b guard comes before the s guard.
template <class T>
inline T color_dodge(T b, T s) {
  T r = min_of(lane<T>(1), b / (1.0f - s));
  r = pick(s >= 1.0f, lane<T>(1), r);
  return pick(b <= 0.0f, lane<T>(0), r);
}

template <class T> inline T linear_dodge(T b, T s) { return min_of(b + s, lane<T>(1)); }

template <class T>
inline T overlay(T b, T s) {
  const T t = 2.0f * b - 1.0f;
  return pick(b <= 0.5f, b * (2.0f * s), (s + t) - t * s);
}

template <class T>
inline T soft_light(T b, T s) {
  const T low = (1.0f - 2.0f * s) * (b * b) + (2.0f * b) * s;
  T root = max_of(b, lane<T>(0));
  root = sqrt_lane(root);
  const T high = (2.0f * s - 1.0f) * root + (2.0f * b) * (1.0f - s);
  return pick(s <= 0.5f, low, high);
}

template <class T>
inline T hard_light(T b, T s) {
  const T t = 2.0f * s - 1.0f;
  return pick(s <= 0.5f, (2.0f * b) * s, (b + t) - t * b);
}

// Colour burn with 2s below the middle, colour dodge with 2(s - 0.5) above, guards included.
template <class T>
inline T vivid_light(T b, T s) {
  return pick(s <= 0.5f, color_burn(b, 2.0f * s), color_dodge(b, 2.0f * (s - 0.5f)));
}

template <class T> inline T linear_light(T b, T s) { return clamp01((b + 2.0f * s) - 1.0f); }

template <class T>
inline T pin_light(T b, T s) {
  return pick(s <= 0.5f, min_of(b, 2.0f * s), max_of(b, 2.0f * s - 1.0f));
}

template <class T>
inline T hard_mix(T b, T s) {
  return pick(b + s >= 0.999999f, lane<T>(1), lane<T>(0));
}

template <class T> inline T difference(T b, T s) { return abs_of(b - s); }
template <class T> inline T exclusion(T b, T s) { return (b + s) - (2.0f * b) * s; }
template <class T> inline T subtract(T b, T s) { return max_of(b - s, lane<T>(0)); }

template <class T>
inline T divide(T b, T s) {
  const T by_zero = pick(b > 0.0f, lane<T>(1), lane<T>(0));
  return pick(s <= 0.0f, by_zero, min_of(b / s, lane<T>(1)));
}

// Non-separable formulas work on whole triples.

template <class T>
using Triple = std::array<T, 3>;

template <class T>
inline T lum(const Triple<T>& c) {
  return (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2];
}
template <class T>
inline T sat(const Triple<T>& c) {
  return max_of(max_of(c[0], c[1]), c[2]) - min_of(min_of(c[0], c[1]), c[2]);
}

// The largest channel becomes s, the smallest 0, the middle one keeps its relative position; a grey
// gives black. Channels equal to the largest (or smallest) all get the same value.
template <class T>
inline Triple<T> set_sat(const Triple<T>& c, T s) {
  const T mx = max_of(max_of(c[0], c[1]), c[2]);
  const T mn = min_of(min_of(c[0], c[1]), c[2]);
  Triple<T> out;
  for (int i = 0; i < 3; ++i) {
    T v = ((c[i] - mn) * s) / (mx - mn);
    v = pick(c[i] == mn, lane<T>(0), v);
    v = pick(c[i] == mx, s, v);
    out[i] = pick(mx > mn, v, lane<T>(0));
  }
  return out;
}

// Shifts c to luminance l, then pulls channels outside 0..1 back towards the luminance while keeping
// it. Both clip steps use the minimum and maximum taken before either of them.
template <class T>
inline Triple<T> set_lum(const Triple<T>& c, T l) {
  const T d = l - lum(c);
  Triple<T> v{c[0] + d, c[1] + d, c[2] + d};
  const T lp = lum(v);
  const T n = min_of(min_of(v[0], v[1]), v[2]);
  const T x = max_of(max_of(v[0], v[1]), v[2]);
  const auto flat_low = abs_of(lp - n) < 1e-12f;
  const auto flat_high = abs_of(x - lp) < 1e-12f;
  for (int i = 0; i < 3; ++i) {
    const T low = pick(flat_low, lp, lp + ((v[i] - lp) * lp) / (lp - n));
    v[i] = pick(n < 0.0f, low, v[i]);
    const T high = pick(flat_high, lp, lp + ((v[i] - lp) * (1.0f - lp)) / (x - lp));
    v[i] = pick(x > 1.0f, high, v[i]);
  }
  return v;
}

// On equal luminance both keep the backdrop.
template <class T>
inline Triple<T> darker_color(const Triple<T>& b, const Triple<T>& s) {
  const auto take_source = lum(b) > lum(s);
  return {pick(take_source, s[0], b[0]), pick(take_source, s[1], b[1]),
          pick(take_source, s[2], b[2])};
}
template <class T>
inline Triple<T> lighter_color(const Triple<T>& b, const Triple<T>& s) {
  const auto take_source = lum(s) > lum(b);
  return {pick(take_source, s[0], b[0]), pick(take_source, s[1], b[1]),
          pick(take_source, s[2], b[2])};
}
template <class T>
inline Triple<T> hue(const Triple<T>& b, const Triple<T>& s) {
  return set_lum(set_sat(s, sat(b)), lum(b));
}
template <class T>
inline Triple<T> saturation(const Triple<T>& b, const Triple<T>& s) {
  return set_lum(set_sat(b, sat(s)), lum(b));
}
template <class T>
inline Triple<T> color(const Triple<T>& b, const Triple<T>& s) {
  return set_lum(s, lum(b));
}
template <class T>
inline Triple<T> luminosity(const Triple<T>& b, const Triple<T>& s) {
  return set_lum(b, lum(s));
}

// One separable formula by mode (non-separable modes are not valid here).
template <class T>
inline T separable(BlendMode m, T b, T s) {
  switch (m) {
    case BlendMode::Darken: return darken(b, s);
    case BlendMode::Multiply: return multiply(b, s);
    case BlendMode::ColorBurn: return color_burn(b, s);
    case BlendMode::LinearBurn: return linear_burn(b, s);
    case BlendMode::Lighten: return lighten(b, s);
    case BlendMode::Screen: return screen(b, s);
    case BlendMode::ColorDodge: return color_dodge(b, s);
    case BlendMode::LinearDodge: return linear_dodge(b, s);
    case BlendMode::Overlay: return overlay(b, s);
    case BlendMode::SoftLight: return soft_light(b, s);
    case BlendMode::HardLight: return hard_light(b, s);
    case BlendMode::VividLight: return vivid_light(b, s);
    case BlendMode::LinearLight: return linear_light(b, s);
    case BlendMode::PinLight: return pin_light(b, s);
    case BlendMode::HardMix: return hard_mix(b, s);
    case BlendMode::Difference: return difference(b, s);
    case BlendMode::Exclusion: return exclusion(b, s);
    case BlendMode::Subtract: return subtract(b, s);
    case BlendMode::Divide: return divide(b, s);
    default: return s;  // PassThrough, Normal, Dissolve
  }
}

// B(Cb, Cs) for any mode. PassThrough and Dissolve blend like Normal; what else they do belongs to
// their callers.
template <class T>
inline Triple<T> blend(BlendMode m, const Triple<T>& b, const Triple<T>& s) {
  switch (m) {
    case BlendMode::DarkerColor: return darker_color(b, s);
    case BlendMode::LighterColor: return lighter_color(b, s);
    case BlendMode::Hue: return hue(b, s);
    case BlendMode::Saturation: return saturation(b, s);
    case BlendMode::Color: return color(b, s);
    case BlendMode::Luminosity: return luminosity(b, s);
    default:
      return {separable(m, b[0], s[0]), separable(m, b[1], s[1]), separable(m, b[2], s[2])};
  }
}

// Source-over with blending of straight-alpha pixels (r, g, b, a as lanes):
//   ao = as + ab(1 - as)
//   colour = (as·ab·B + as(1 - ab)·Cs + (1 - as)·ab·Cb) / ao
// Where ao is not above 0 (both pixels transparent) the result is colour 0, alpha 0, never the NaN
// of 0/0.
template <class T>
inline std::array<T, 4> over(const Triple<T>& blended, const std::array<T, 4>& b,
                             const std::array<T, 4>& s) {
  const T as = s[3];
  const T ab = b[3];
  const T ao = as + ab * (1.0f - as);
  const T w_both = as * ab;
  const T w_src = as * (1.0f - ab);
  const T w_back = (1.0f - as) * ab;
  const auto visible = ao > 0.0f;
  std::array<T, 4> out;
  for (int i = 0; i < 3; ++i) {
    const T mixed = ((w_both * blended[i] + w_src * s[i]) + w_back * b[i]) / ao;
    out[i] = pick(visible, mixed, lane<T>(0));
  }
  out[3] = pick(visible, ao, lane<T>(0));
  return out;
}

}  // namespace formula

// B(Cb, Cs) of one RGB triple: pure, no state, no allocation.
inline std::array<float, 3> blend_rgb(BlendMode mode, const std::array<float, 3>& backdrop,
                                      const std::array<float, 3>& source) {
  return formula::blend<float>(mode, backdrop, source);
}

// One straight-alpha source pixel laid over a straight-alpha backdrop pixel with blending.
inline Rgba blend_over(BlendMode mode, const Rgba& backdrop, const Rgba& source) {
  const auto blended = formula::blend<float>(mode, {backdrop[0], backdrop[1], backdrop[2]},
                                             {source[0], source[1], source[2]});
  return formula::over<float>(blended, backdrop, source);
}

// blend_over for a row: `backdrop` and `source` hold the same number of interleaved RGBA pixels
// (four floats each); the result replaces the backdrop. Gives exactly blend_over's bits per pixel.
// A length that is not a whole number of pixels, or lengths that differ, is an internal fault.
void blend_over_row(BlendMode mode, std::span<float> backdrop, std::span<const float> source);

// The names of the 28 modes, by mode number: the display names ("Linear Dodge (Add)") and the
// identifiers ("LinearDodge") of parameters and stored settings.
// Display names by mode index 0..27; empty for an index out of range.
std::string_view blend_mode_display_name(size_t index);
std::string_view blend_mode_identifier(size_t index);
// `text` with ASCII letters lowered and every space, "-", "_", "(" and ")" dropped; other bytes stay.
std::string normalize_mode_name(std::string_view text);
// Whether a normalised name is the normalised display name or identifier of `mode`.
bool blend_mode_name_matches(std::string_view normalized, BlendMode mode);
// Case-insensitive for ASCII letters, ignoring spaces, hyphens, underscores and parentheses; matches
// a display name or an identifier, the lowest mode number first.
std::optional<BlendMode> parse_blend_mode(std::string_view text);

}  // namespace qv::color
