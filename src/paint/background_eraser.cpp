// The background eraser's stroke: dabs, samples, match masks, contiguity, erase and commit.
#include "paint/background_eraser.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "color/display_convert.hpp"
#include "paint/dab_mask.hpp"
#include "paint/retouch.hpp"

namespace qv::paint {

namespace {

// Cuts colours out of a surface by lowering alpha along a stroke, with every change made in a
// float copy of the stroke's rectangle before one commit. Settings first pass through the brush
// adjustment here, then become dabs, and the union of the dab rectangles bounds all later reads
// and writes. Each dab picks a sample colour, marks matching pixels, may prune those not connected
// to its centre, then scales alpha by coverage times match. Dabs run in order on the shared copy,
// so a later dab samples and matches what earlier ones left.
BrushSettings eraser_brush(const BrushSettings& settings) {
  BrushSettings s = settings;
  s.opacity = 1.0f;
  s.erase = false;
  return s;
}

// `sampled` must be the value the erase loop later gives dab_rect, or the dabs and the buffer read
// for them would disagree.
geom::Rect stroke_rect(std::span<const Dab> dabs, bool sampled) {
  geom::Rect r;
  for (const Dab& d : dabs) r = geom::rect_union(r, dab_rect(d, sampled));
  return r;
}

// Alpha goes in as 1, so c[3] has no effect; keeping the first n values drops alpha, which
// channel_distance must not see.
std::vector<float> colour_channels(raster::PixelFormat format, size_t n, const std::array<float, 4>& c) {
  const color::PixelSamples s = color::rgba_to_pixel(format, {c[0], c[1], c[2], 1.0f});
  return {s.values.begin(), s.values.begin() + static_cast<std::ptrdiff_t>(n)};
}

// The largest difference over the colour channels; NaN differences do not count.
float channel_distance(const float* px, const std::vector<float>& c) {
  float d = 0;
  for (size_t k = 0; k < c.size(); ++k) {
    const float v = std::abs(px[k] - c[k]);
    if (v > d) d = v;
  }
  return d;
}

}  // namespace

geom::Rect background_erase_rect(std::span<const StrokePoint> points, const BrushSettings& settings) {
  const BrushSettings s = eraser_brush(settings);
  // The tip is prepared only to learn whether it is a bitmap, because dab_rect depends on that.
  const PreparedBrush brush = prepare_brush_tip(s);
  return stroke_rect(compute_stroke_dabs(points, s), brush.main_tip != nullptr);
}

geom::Rect background_erase_stroke(raster::Surface& target, std::span<const StrokePoint> points,
                                   const BrushSettings& settings, const BackgroundEraserParams& p,
                                   const raster::Surface* selection) {
  const raster::PixelFormat f = target.format;
  if (!f.alpha) return {};
  // An infinite tolerance becomes 0, not 1, since the finite test comes before the clamp.
  const float t = std::isfinite(p.tolerance) ? std::clamp(p.tolerance, 0.0f, 1.0f) : 0.0f;
  // t > 0 also keeps the ramp further down from dividing by zero.
  const bool anti_alias = t > 0 && p.limits != SamplingLimits::FindEdges;
  const size_t n = raster::channel_count(f.mode), spp = raster::samples_per_pixel(f);
  const std::vector<float> background = colour_channels(f, n, p.background);
  const std::vector<float> foreground = colour_channels(f, n, p.foreground);
  const BrushSettings s = eraser_brush(settings);
  const std::vector<Dab> dabs = compute_stroke_dabs(points, s);
  if (dabs.empty()) return {};
  const PreparedBrush brush = prepare_brush_tip(s);
  const bool sampled = brush.main_tip != nullptr;
  const geom::Rect rect = stroke_rect(dabs, sampled);
  if (rect.empty()) return {};
  auto read = raster::read_region(target, rect);
  if (!read) return {};
  // The untouched samples are kept because the commit takes both the before and after state.
  const std::vector<float> unedited = std::move(*read);
  std::vector<float> work = unedited;
  const size_t rw = static_cast<size_t>(rect.width());
  // Valid only inside rect, with no check. With rect at (10, 20), rw 100 and spp 4, pixel (12, 21)
  // starts at (1 * 100 + 2) * 4 = 408.
  auto pixel = [&](int64_t x, int64_t y) {
    return work.data() + (size_t(y - rect.y0) * rw + size_t(x - rect.x0)) * spp;
  };
  auto opaque_sample = [&](const Dab& d) -> std::optional<std::vector<float>> {
    const double fx = std::floor(d.x), fy = std::floor(d.y);
    // Tested as doubles before the casts, and negated so that a NaN centre gives no sample.
    if (!(fx >= rect.x0 && fx < rect.x1 && fy >= rect.y0 && fy < rect.y1)) return std::nullopt;
    const float* px = pixel(int64_t(fx), int64_t(fy));
    if (!(px[spp - 1] > 0.0f)) return std::nullopt;
    return std::vector<float>(px, px + n);
  };

  std::optional<std::vector<float>> once;
  std::vector<float> coverage, match;
  std::vector<uint8_t> visited;
  std::vector<std::pair<int32_t, int32_t>> stack;
  for (size_t k = 0; k < dabs.size(); ++k) {
    const Dab& d = dabs[k];
    const geom::Rect dr = geom::rect_intersect(dab_rect(d, sampled), rect);
    if (dr.empty()) continue;
    std::optional<std::vector<float>> sample;
    switch (p.sampling) {
      case SamplingMode::BackgroundSwatch:
        sample = background;
        break;
      case SamplingMode::Once:
        // Only dab 0 can fill this; if its centre is transparent, every later dab is skipped too.
        if (k == 0) once = opaque_sample(d);
        sample = once;
        break;
      default:
        sample = opaque_sample(d);
    }
    if (!sample) continue;
    render_dab_mask(brush, d, dr, coverage);
    const size_t dw = static_cast<size_t>(dr.width()), dh = static_cast<size_t>(dr.height());
    match.assign(dw * dh, 0.0f);
    for (size_t j = 0; j < dh; ++j)
      for (size_t i = 0; i < dw; ++i) {
        const size_t m = j * dw + i;
        const float* px = pixel(dr.x0 + int64_t(i), dr.y0 + int64_t(j));
        if (!(coverage[m] > 0.0f) || !(px[spp - 1] > 0.0f)) continue;
        if (p.protect_foreground && channel_distance(px, foreground) <= t) continue;
        const float dist = channel_distance(px, *sample);
        if (dist > t) continue;
        // Full match up to three quarters of the tolerance, then a linear fall to 0. With t = 0.5
        // the ramp is 0.125 wide: distance 0.375 gives 1, 0.4375 gives 0.5 and 0.5 gives 0.
        match[m] = anti_alias ? std::clamp((t - dist) / (0.25f * t), 0.0f, 1.0f) : 1.0f;
      }
    // Only what connects to the dab's centre through matching pixels.
    if (p.limits != SamplingLimits::Discontiguous)
      keep_connected_matches(match, dr, d.x, d.y, visited, stack);
    // Erasing waits for the whole match mask, since connectivity can remove matches found earlier
    // in the scan.
    for (size_t j = 0; j < dh; ++j)
      for (size_t i = 0; i < dw; ++i) {
        const size_t m = j * dw + i;
        const float e = coverage[m] * match[m];
        if (!(e > 0.0f)) continue;
        float* px = pixel(dr.x0 + int64_t(i), dr.y0 + int64_t(j));
        // Overlapping dabs multiply: two with e = 0.5 take alpha 1 to 0.5, then 0.25.
        px[spp - 1] *= 1.0f - std::min(e, 1.0f);
        // A fully erased pixel loses its colour as well, and later dabs neither sample nor match
        // it.
        if (!(px[spp - 1] > 0.0f)) std::fill_n(px, spp, 0.0f);
      }
  }

  // Commit through the selection, always on the alpha path.
  commit_region(target, PixelRegion{unedited, rect, static_cast<uint32_t>(spp)},
                PixelRegion{std::move(work), rect, static_cast<uint32_t>(spp)}, selection, 1.0f, false);
  raster::drop_default_tiles(target);
  return rect;
}

}  // namespace qv::paint
