// Colour-mode conversions with fixed constants. Every step is written out in f32 in the order the
// results depend on (the build forbids fused multiply-add), so the GPU shader and stored files agree.
#include "color/color.hpp"

#include <algorithm>
#include <cmath>

namespace qv::color {

namespace {

// Lab companding threshold and slope: 6/29 and 3·(6/29)².
constexpr float kLabEpsilonF = 0.20689656f;
constexpr float kLabOffset = 0.13793103f;  // 4/29
constexpr float kLabSlope = 0.12841856f;
constexpr float kLabLinearLimit = 0.008856453f;  // (6/29)³
// The D50 white point with Y taken as 1, which is why only X and Z are scaled.
constexpr float kWhiteX = 0.96422f;
constexpr float kWhiteZ = 0.82521f;

// Inverse of lab_f. The cube and the straight line meet at the threshold, both giving about
// 0.008856, so there is no jump between the branches.
float lab_finv(float t) { return t > kLabEpsilonF ? t * t * t : (t - kLabOffset) * kLabSlope; }

// The straight part gives 4/29 at 0, so black comes out as L = 116 · 4/29 - 16 = 0.
float lab_f(float t) { return t > kLabLinearLimit ? std::cbrt(t) : t / kLabSlope + kLabOffset; }

float clamp01(float v) {
  // Comparisons rather than std::clamp: a NaN passes through instead of being folded into a bound.
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return v;
}

}  // namespace

// Not clamped: values above 1 stay above 1, and negative ones take the linear branch, so pow never
// gets a negative base.
float srgb_encode(float v) {
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// The limit is the encoded side of the one in srgb_encode: 12.92 · 0.0031308 is about 0.04045.
float srgb_decode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Takes L in 0..100 and signed a and b. White (100, 0, 0) gives fx = fy = fz = 1, hence the white
// point itself, and the matrix turns that into about 1 in each channel.
Rgb lab_to_srgb(const Lab& lab) {
  const float fy = (lab[0] + 16.0f) / 116.0f;
  const float fx = fy + lab[1] / 500.0f;
  const float fz = fy - lab[2] / 200.0f;
  const float x = lab_finv(fx) * kWhiteX;
  const float y = lab_finv(fy);
  const float z = lab_finv(fz) * kWhiteZ;
  const float r = (-1.616867f * y + 3.133856f * x) - 0.490615f * z;
  const float g = (1.916142f * y - 0.978768f * x) + 0.033454f * z;
  const float b = (-0.228991f * y + 0.071945f * x) + 1.405243f * z;
  // Lab holds colours sRGB cannot show, for which the matrix leaves 0..1; they are clipped per
  // channel in linear light, before encoding.
  return {srgb_encode(clamp01(r)), srgb_encode(clamp01(g)), srgb_encode(clamp01(b))};
}

Lab srgb_to_lab(const Rgb& rgb) {
  const float r = srgb_decode(rgb[0]);
  const float g = srgb_decode(rgb[1]);
  const float b = srgb_decode(rgb[2]);
  const float xr = ((0.436074f * r + 0.385064f * g) + 0.14308f * b) / kWhiteX;
  const float y = (0.222504f * r + 0.716878f * g) + 0.060618f * b;
  const float zr = ((0.013932f * r + 0.097104f * g) + 0.714173f * b) / kWhiteZ;
  const float fx = lab_f(xr);
  const float fy = lab_f(y);
  const float fz = lab_f(zr);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// Channels are ink amounts in 0..1, and k is the light that black lets through: cyan 0.5 under
// black 0.2 gives red 0.5 · 0.8 = 0.4.
Rgb cmyk_to_rgb_formula(const Cmyk& v) {
  const float k = 1.0f - v[3];
  return {(1.0f - v[0]) * k, (1.0f - v[1]) * k, (1.0f - v[2]) * k};
}

// Moves as much as possible into black, so the strongest RGB channel gets no ink of its own. (0.8,
// 0.4, 0.2) gives k = 0.2 and w = 0.8, hence (0, 0.5, 0.75, 0.2).
Cmyk rgb_to_cmyk_formula(const Rgb& v) {
  const float k = 1.0f - std::max(std::max(v[0], v[1]), v[2]);
  // Black would divide by a w of zero or nearly zero, so it becomes pure black ink.
  if (k >= 0.999999f) return {0.0f, 0.0f, 0.0f, 1.0f};
  const float w = 1.0f - k;
  return {(1.0f - v[0] - k) / w, (1.0f - v[1] - k) / w, (1.0f - v[2] - k) / w, k};
}

Rgb color_to_rgb(const Color& color) {
  const auto& c = color.c;
  switch (color.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return {c[0], c[0], c[0]};
    // No palette is looked up here: indexed and multichannel colours must already hold RGB in
    // their first three channels.
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      return {c[0], c[1], c[2]};
    case ColorMode::Cmyk:
      return cmyk_to_rgb(c);
    case ColorMode::Lab:
      // Lab channels arrive scaled to 0..1. Neutral a and b sit at 128/255, not at 0.5, which
      // would give -0.5.
      return lab_to_srgb({c[0] * 100.0f, c[1] * 255.0f - 128.0f, c[2] * 255.0f - 128.0f});
  }
  // Reached only by a mode value outside the cases above, which is read as RGB.
  return {c[0], c[1], c[2]};
}

}  // namespace qv::color
