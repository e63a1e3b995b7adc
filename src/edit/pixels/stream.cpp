// Duotone inks, palette samples, spot merging and row conversion.
#include "edit/pixels/stream.hpp"

#include <algorithm>
#include <cmath>

#include "color/display_convert.hpp"

namespace qv::edit {
namespace {

// Coordinates are widened to 64 bits before the row offset is formed. An index at or beyond the
// buffer's pixel count reads as transparent, just like a point outside its rectangle.
std::array<float, 4> pixel_at(const compose::RgbaBuffer& b, int32_t x, int32_t y) {
  if (!b.rect.contains(x, y)) return {0, 0, 0, 0};
  const size_t i = static_cast<size_t>((int64_t{y} - b.rect.y0) * b.width() + (int64_t{x} - b.rect.x0));
  if (i >= b.pixel_count()) return {0, 0, 0, 0};
  const float* p = b.px(i);
  return {p[0], p[1], p[2], p[3]};
}

// Only the first `count` values belong to the format, so the rest of the fixed storage is left
// out.
void append_samples(raster::PixelFormat format, const color::Rgba& c, std::vector<float>& out) {
  const color::PixelSamples s = color::rgba_to_pixel(format, c);
  out.insert(out.end(), s.values.begin(), s.values.begin() + s.count);
}

}  // namespace

// Finds the first segment whose end reaches the density and interpolates in it, which relies on
// points ascending by input. An empty curve leaves the density as it is. For grey 0.25 and points
// (0, 0), (0.5, 0.2), (1, 1), the density 0.75 gives 0.2 + 0.25 * 0.8 / 0.5 = 0.6.
float duotone_ink_sample(std::span<const doc::CurvePoint> curve, float grey) {
  const float d = std::clamp(1.0f - grey, 0.0f, 1.0f);
  float v = d;
  if (!curve.empty()) {
    // A single point is a constant, and densities up to the first point take that point's output.
    if (curve.size() == 1 || curve[0].input >= d) {
      v = curve[0].output;
    } else {
      // Stays in force when the density lies beyond the last point, since the loop then finds no
      // segment.
      v = curve.back().output;
      for (size_t k = 0; k + 1 < curve.size(); ++k) {
        if (d <= curve[k + 1].input) {
          // The floor keeps two points with the same input from dividing by zero.
          const float span = std::max(curve[k + 1].input - curve[k].input, 0.000001f);
          v = curve[k].output + (d - curve[k].input) * (curve[k + 1].output - curve[k].output) / span;
          break;
        }
      }
    }
  }
  return std::clamp(v, 0.0f, 1.0f);
}

// Every ink gets one sample per grey value, in the same order, so the channels line up pixel for
// pixel.
std::vector<InkChannel> duotone_ink_channels(std::span<const doc::DuotoneInk> inks,
                                             std::span<const float> grey) {
  std::vector<InkChannel> out;
  out.reserve(inks.size());
  for (const doc::DuotoneInk& ink : inks) {
    InkChannel ch{ink.name,
                  color::Color{raster::ColorMode::Rgb, {ink.color[0], ink.color[1], ink.color[2], 0}, 1.0f},
                  {}};
    ch.samples.reserve(grey.size());
    for (float v : grey) ch.samples.push_back(duotone_ink_sample(ink.curve, v));
    out.push_back(std::move(ch));
  }
  return out;
}

void palette_sample_colors(bool transparency, const std::optional<std::array<float, 3>>& matte,
                           const compose::RgbaBuffer& pixels, const geom::Rect& region,
                           std::vector<std::array<float, 4>>& out) {
  const std::array<float, 3> m = matte.value_or(std::array<float, 3>{1, 1, 1});
  for (int32_t y = region.y0; y < region.y1; ++y)
    for (int32_t x = region.x0; x < region.x1; ++x) {
      const auto [r, g, b, a] = pixel_at(pixels, x, y);
      // Alpha of exactly 0.5 counts as opaque.
      if (transparency && a < 0.5f) {
        out.push_back({0, 0, 0, 0});
      } else if (transparency && !matte) {
        // Without a matte the colour is kept unmixed and only its alpha is raised to 1.
        out.push_back({r, g, b, 1});
      } else {
        // Straight alpha over the matte: red 0.2 at alpha 0.5 over white gives 0.2 * 0.5 + 1 * 0.5
        // = 0.6.
        out.push_back({r * a + m[0] * (1 - a), g * a + m[1] * (1 - a), b * a + m[2] * (1 - a), 1});
      }
    }
}

// The composite's own alpha is not used; each result is written with alpha 1.
void merge_spot_samples(const compose::RgbaBuffer& composite, std::span<const float> spot,
                        const std::array<float, 3>& c, float s, raster::PixelFormat format,
                        std::vector<float>& out) {
  const size_t n = composite.pixel_count();
  for (size_t i = 0; i < n; ++i) {
    const float* p = composite.px(i);
    const float t = i < spot.size() ? std::clamp(spot[i], 0.0f, 1.0f) : 0.0f;
    color::Rgba result{0, 0, 0, 1};
    for (int k = 0; k < 3; ++k) {
      // At s = 1 the ink hides what is below, at s = 0 it multiplies with it. With c = 0.8, s =
      // 0.5 and p = 0.4 the ink is 0.8 * 0.7 = 0.56, and coverage 0.5 moves the pixel to 0.48.
      const float ink = c[k] * (s + (1 - s) * p[k]);
      result[k] = p[k] + t * (ink - p[k]);
    }
    append_samples(format, result, out);
  }
}

// Appends one pixel's samples for each position of the region, even outside the buffer, so the
// output length depends only on the region and format.
void rgba_rows_to_samples(const compose::RgbaBuffer& pixels, const geom::Rect& region,
                          raster::PixelFormat format, std::vector<float>& out) {
  for (int32_t y = region.y0; y < region.y1; ++y)
    for (int32_t x = region.x0; x < region.x1; ++x) {
      const auto p = pixel_at(pixels, x, y);
      append_samples(format, {p[0], p[1], p[2], p[3]}, out);
    }
}

}  // namespace qv::edit
