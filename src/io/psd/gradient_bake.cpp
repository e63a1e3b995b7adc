/*
 * Samples a gradient with midpoints, smoothness or another interpolation space into evenly spaced
 * stops. Stops are sorted by location, converted once into the space in which they are mixed,
 * interpolated there at each sample position, then converted back, clamped and encoded. Gradients
 * that plain linear interpolation already shows are returned early, untouched and unsorted. The
 * conversion into the working space and the one out of it must stay exact counterparts for each
 * method.
 */
#include "io/psd/gradient_bake.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "compose/canvas_output.hpp"
#include "vector/total_order.hpp"

namespace qv::io {

namespace {

using Vec3 = std::array<float, 3>;

// A stop in the working space. Depending on the method, v holds Lab components, encoded RGB,
// linear RGB or Oklab.
struct Working {
  float location;
  Vec3 v;
  float alpha;
};

// The sRGB decoding curve; compose::srgb_encode takes the samples back at the end of the bake.
float linearise(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Linear RGB to cone responses, cube root, then the Oklab axes. std::cbrt also accepts negative
// values, where std::pow with a fractional exponent would give NaN.
Vec3 linear_to_oklab(const Vec3& c) {
  const float l = std::cbrt(0.4122214708f * c[0] + 0.5363325363f * c[1] + 0.0514459929f * c[2]);
  const float m = std::cbrt(0.2119034982f * c[0] + 0.6806995451f * c[1] + 0.1073969566f * c[2]);
  const float s = std::cbrt(0.0883024619f * c[0] + 0.2817188376f * c[1] + 0.6299787005f * c[2]);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// Inverse of linear_to_oklab: the cube undoes the cube root. Results can fall outside 0..1, so the
// caller clamps them.
Vec3 oklab_to_linear(const Vec3& c) {
  const float l = std::pow(c[0] + 0.3963377774f * c[1] + 0.2158037573f * c[2], 3.0f);
  const float m = std::pow(c[0] - 0.1055613458f * c[1] - 0.0638541728f * c[2], 3.0f);
  const float s = std::pow(c[0] - 0.0894841775f * c[1] - 1.2914855480f * c[2], 3.0f);
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// The working components at t: midpoint-warped position, then linear or (with smoothness) Hermite
// interpolation between the segment's stops.
Vec3 interpolate(std::span<const Working> w, std::span<const float> midpoints, float smoothness, float t) {
  // Positions outside the stops hold the end colours. Past these two lines t lies between the
  // first and last stop, so the list has at least two.
  if (t <= w.front().location) return w.front().v;
  if (t >= w.back().location) return w.back().v;
  // Finds the first segment that ends at or after t; the bound on i leaves the last segment as the
  // fallback.
  size_t i = 0;
  while (i + 2 < w.size() && !(t <= w[i + 1].location)) ++i;
  const Working& a = w[i];
  const Working& b = w[i + 1];
  // The floor avoids dividing by zero when two stops share a location.
  const float d = std::max(b.location - a.location, 1e-6f);
  const float u = (t - a.location) / d;
  const float mid = std::clamp(i < midpoints.size() ? midpoints[i] : 0.5f, 0.05f, 0.95f);
  // Bends the position so that the midpoint lands on the half-way mix. With mid 0.25, u = 0.25
  // gives 0.5 and u = 0.625 gives 0.75.
  const float m = u <= mid ? 0.5f * u / mid : 0.5f + 0.5f * (u - mid) / (1.0f - mid);
  // The outer neighbours shape the tangents. At either end of the gradient the segment's own stop
  // stands in, and the tangent there is halved.
  const Working& p = i == 0 ? a : w[i - 1];
  const Working& n = i + 2 < w.size() ? w[i + 2] : b;
  const float s0 = i == 0 ? 0.5f : 1.0f;
  const float s1 = i + 2 >= w.size() ? 0.5f : 1.0f;
  const float h00 = 2 * m * m * m - 3 * m * m + 1, h01 = 3 * m * m - 2 * m * m * m;
  const float h10 = m * m * m - 2 * m * m + m, h11 = m * m * m - m * m;
  const float s = clamp01(smoothness);
  Vec3 out{};
  for (int k = 0; k < 3; ++k) {
    const float lin = a.v[k] + m * (b.v[k] - a.v[k]);
    // Tangents are slopes per unit of location; multiplying by d below rescales them to this
    // segment's 0..1 range.
    const float t0 = (b.v[k] - p.v[k]) / std::max(b.location - p.location, 1e-6f);
    const float t1 = (n.v[k] - a.v[k]) / std::max(n.location - a.location, 1e-6f);
    const float herm = h00 * a.v[k] + h01 * b.v[k] + d * (h10 * s0 * t0 + h11 * s1 * t1);
    // Smoothness 0 gives the straight line, 1 the full Hermite curve, and values between blend the
    // two.
    out[k] = lin + s * (herm - lin);
  }
  return out;
}

// Alpha is taken from the closest stop, not interpolated. On a tie the earlier stop wins, as the
// comparison is strict.
float nearest_alpha(std::span<const Working> w, float t) {
  size_t best = 0;
  for (size_t i = 1; i < w.size(); ++i)
    if (std::abs(w[i].location - t) < std::abs(w[best].location - t)) best = i;
  return w[best].alpha;
}

}  // namespace

std::vector<vector::ColorStop> bake_gradient_stops(std::span<const vector::ColorStop> stops,
                                                   std::span<const float> midpoints, float smoothness,
                                                   GradientInterpolation method) {
  const bool uneven =
      std::any_of(midpoints.begin(), midpoints.end(), [](float m) { return std::abs(m - 0.5f) >= 0.001f; });
  // Lab stops are mixed as Lab only when every stop is Lab; a mixed list goes through RGB.
  const bool lab = method == GradientInterpolation::Classic &&
                   std::all_of(stops.begin(), stops.end(), [](const vector::ColorStop& s) {
                     return s.color.mode == raster::ColorMode::Lab;
                   });
  if (stops.size() < 2 || !(method != GradientInterpolation::Classic || uneven || lab || smoothness > 0))
    return {stops.begin(), stops.end()};

  // Midpoints are indexed by segment in location order, so the sort has to precede interpolation.
  std::vector<vector::ColorStop> sorted(stops.begin(), stops.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const vector::ColorStop& a, const vector::ColorStop& b) {
    return vector::total_order_key(a.location) < vector::total_order_key(b.location);
  });
  std::vector<Working> w;
  w.reserve(sorted.size());
  for (const vector::ColorStop& s : sorted) {
    Vec3 v{s.color.c[0], s.color.c[1], s.color.c[2]};
    if (!lab) {
      v = color::color_to_rgb(s.color);
      if (method != GradientInterpolation::Classic)
        for (float& x : v) x = linearise(x);
      if (method == GradientInterpolation::Perceptual) v = linear_to_oklab(v);
    }
    w.push_back({s.location, v, s.color.alpha});
  }

  std::vector<vector::ColorStop> out;
  out.reserve(kBakedGradientStops);
  for (int i = 0; i < kBakedGradientStops; ++i) {
    // Dividing by one less than the count puts the first sample at exactly 0 and the last at
    // exactly 1; sample 48 is 0.5.
    const float t = float(i) / float(kBakedGradientStops - 1);
    Vec3 v = interpolate(w, midpoints, smoothness, t);
    if (method == GradientInterpolation::Perceptual) v = oklab_to_linear(v);
    // Clamping comes after leaving Oklab and before encoding, so the sRGB curve gets values within
    // 0..1.
    for (float& x : v) x = clamp01(x);
    if (method != GradientInterpolation::Classic)
      for (float& x : v) x = compose::srgb_encode(x);
    out.push_back({t,
                   {lab ? raster::ColorMode::Lab : raster::ColorMode::Rgb,
                    {v[0], v[1], v[2], 0},
                    nearest_alpha(w, t)}});
  }
  return out;
}

}  // namespace qv::io
