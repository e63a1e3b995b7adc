// The gradient file conversion.
#include "presets/grd_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/text.hpp"

namespace qv::presets {

namespace {

using Rgb = std::array<float, 3>;

// NaN needs its own test because std::clamp would hand it back unchanged. The infinities clamp to
// 0 and 1.
float unit(double v) { return std::isnan(v) ? 0.0f : float(std::clamp(v, 0.0, 1.0)); }

// Splits the hue into six sectors of 60 degrees. Hue 210, s 0.5, v 0.8: h is 3.5, c 0.4, x 0.2 and
// m 0.4; sector 3 sets g to x and b to c, which gives 0.4, 0.6, 0.8.
Rgb hsb_to_rgb(double hue, double s, double v) {
  double h = std::fmod(hue, 360.0);
  // std::fmod keeps the sign of the hue, so -30 has to be turned into 330 before a sector is
  // picked.
  if (h < 0) h += 360.0;
  h /= 60.0;
  const double c = s * v;
  const double x = c * (1 - std::abs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  // A hue too large for a float arrives as infinity: no sector, and the NaN components become 0.
  switch (std::isfinite(h) ? int(h) : 0) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    // Sector 5, and also an h of exactly 6, which arises when a tiny negative hue rounds up to
    // 360; x is then 0 and the result is still red.
    default: r = c, b = x; break;
  }
  const double m = v - c;
  return {unit(r + m), unit(g + m), unit(b + m)};
}

double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// Through XYZ with the D50 white.
Rgb lab_to_rgb(double l, double a, double b) {
  // The inverse of the Lab curve: a cube above 6/29, a straight line below it. L 100 with a and b
  // 0 gives 1 on all three axes, which is the white itself.
  const auto g = [](double f) { return f > 0.20689656 ? f * f * f : (f - 0.13793103) * 0.12841856; };
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const double X = 0.9642 * g(fx), Y = g(fy), Z = 0.8249 * g(fz);
  const double lin[3] = {3.1339 * X - 1.6169 * Y - 0.4906 * Z, -0.9788 * X + 1.9161 * Y + 0.0335 * Z,
                         0.0719 * X - 0.2290 * Y + 1.4052 * Z};
  Rgb out;
  // The inner clamp clips colours outside sRGB channel by channel before the curve; the outer one
  // catches rounding and narrows to float.
  for (int i = 0; i < 3; ++i) out[i] = unit(srgb_encode(unit(lin[i])));
  return out;
}

// Total order of floats as integers: -0 before +0, every NaN at its sign's end.
int32_t total_order_key(float f) {
  // Flipping the low 31 bits reverses the order of the negatives, whose raw bits grow with
  // magnitude: -2 then sorts before -1, and -0 becomes -1, just below the 0 of +0.
  const int32_t i = std::bit_cast<int32_t>(f);
  return i < 0 ? int32_t(i ^ 0x7FFFFFFF) : i;
}

// Stable, so stops sharing a location keep their file order, which decides the two sides of a hard
// edge. The integer keys keep the ordering valid even for NaN, where a plain float comparison
// would break what the sort requires.
template <typename T>
void sort_by_location(std::vector<T>& v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const T& a, const T& b) { return total_order_key(a.location) < total_order_key(b.location); });
}

// The tolerance lets 49 and 51 % pass as centred; 48 % is reported.
bool off_centre(float midpoint) { return std::abs(midpoint - 0.5f) > 0.01f; }

}  // namespace

doc::PresetStop preset_stop_of(const GrdColorStop& stop) {
  using Ref = doc::PresetStop::Ref;
  const auto& c = stop.color.c;
  doc::PresetStop out{stop.location, Ref::Rgb, {}};
  switch (stop.color.kind) {
    case GrdColorKind::Rgb: out.rgb = {unit(c[0]), unit(c[1]), unit(c[2])}; break;
    case GrdColorKind::Hsb: out.rgb = hsb_to_rgb(c[0], c[1], c[2]); break;
    case GrdColorKind::Cmyk:
      // Plain ink arithmetic without a colour profile: cyan 0.5 with black 0.2 gives red 0.5 * 0.8
      // = 0.4.
      out.rgb = {unit((1.0 - c[0]) * (1.0 - c[3])), unit((1.0 - c[1]) * (1.0 - c[3])), unit((1.0 - c[2]) * (1.0 - c[3]))};
      break;
    case GrdColorKind::Lab: out.rgb = lab_to_rgb(c[0], c[1], c[2]); break;
    // The stored grey is an amount of ink, so 0.25 becomes a light 0.75 and 1 becomes black.
    case GrdColorKind::Gray: out.rgb = {unit(1.0 - c[0]), unit(1.0 - c[0]), unit(1.0 - c[0])}; break;
    case GrdColorKind::Foreground: out.ref = Ref::Foreground; break;
    case GrdColorKind::Background: out.ref = Ref::Background; break;
  }
  return out;
}

base::expected<GrdConversion, std::string> gradient_presets_from_grd(std::span<const GrdGradient> gradients) {
  GrdConversion out;
  size_t skipped = 0;
  bool midpoints = false;
  for (size_t i = 0; i < gradients.size(); ++i) {
    const GrdGradient& g = gradients[i];
    if (g.noise || g.color_stops.size() < 2) {
      ++skipped;
      continue;
    }
    doc::GradientPreset p;
    p.name = std::string(base::trim_unicode_space(g.name));
    // Numbered by place in the input, skipped gradients included: an unnamed gradient after one
    // skipped noise gradient is "Gradient 2".
    if (p.name.empty()) p.name = fmt::format("Gradient {}", i + 1);
    for (const auto& s : g.color_stops) p.stops.push_back(preset_stop_of(s));
    sort_by_location(p.stops);
    for (const auto& s : g.opacity_stops) p.opacity_stops.push_back({s.location, s.opacity});
    sort_by_location(p.opacity_stops);
    // Fully opaque stops carry no information, so the list is emptied; a single stop below 1 keeps
    // them all.
    if (std::all_of(p.opacity_stops.begin(), p.opacity_stops.end(), [](const auto& s) { return s.opacity >= 1; }))
      p.opacity_stops.clear();
    // One warning serves the whole file, so the scan stops after the first hit. Skipped gradients
    // never get here and cannot cause it.
    if (!midpoints) {
      midpoints = std::any_of(g.color_stops.begin(), g.color_stops.end(), [](const auto& s) { return off_centre(s.midpoint); });
      if (!midpoints)
        midpoints =
            std::any_of(g.opacity_stops.begin(), g.opacity_stops.end(), [](const auto& s) { return off_centre(s.midpoint); });
    }
    out.presets.push_back(std::move(p));
  }
  if (skipped) out.warnings.push_back(fmt::format("{} noise gradients are not supported and were skipped", skipped));
  if (midpoints) out.warnings.push_back("colour and opacity midpoints other than 50 % are drawn at 50 %");
  // The warnings gathered so far are dropped with `out` here; the caller gets only this text.
  if (out.presets.empty()) return base::unexpected(std::string("the file holds no gradients VESKA can use (noise gradients only)"));
  return out;
}

}  // namespace qv::presets
