// The colour replacement stroke: sample, match against the snapshot, limit, recolour, commit.
#include "paint/replace_color.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/numeric.hpp"
#include "color/blend.hpp"
#include "color/display_convert.hpp"
#include "paint/dab_mask.hpp"
#include "paint/retouch.hpp"

namespace qv::paint {

// Recolours the pixels under a brush stroke that lie close to a reference colour.
// replace_color_stroke turns the points into dabs and reads their joint rectangle once. Each dab
// then gets a mask, a map of matches and a blend into the working copy, and commit_region stores
// the result after the last dab. Matches come from the unedited pixels while blending builds on
// the working copy, so overlapping dabs add up without changing what matches. The small readers
// turn JSON options into the enums that steer this.
base::JsonResult<ReplaceMode> replacement_mode_from_value(const nlohmann::json& value) {
  return ReplaceModeCodec::read(base::tree_value(value));
}
base::JsonResult<SamplingMode> eraser_sampling_from_value(const nlohmann::json& value) {
  return SamplingModeCodec::read(base::tree_value(value));
}
base::JsonResult<SamplingLimits> eraser_limits_from_value(const nlohmann::json& value) {
  return SamplingLimitsCodec::read(base::tree_value(value));
}

namespace {
// Saturating matters because casting a double outside the int32 range is undefined, and dab
// centres can lie far off the surface.
int32_t floor_sat(double v) {
  return base::saturate_cast<int32_t>(std::floor(v));
}
}  // namespace

geom::Rect replace_color_stroke(raster::Surface& target, std::span<const StrokePoint> points,
                                const BrushSettings& settings, const ReplaceColorParams& p,
                                const raster::Surface* selection, bool preserve_transparency) {
  // Matching and sampling read the surface as it was: the copy shares its tiles.
  const raster::Surface snapshot = target;
  const raster::PixelFormat f = target.format;
  const std::vector<Dab> dabs = compute_stroke_dabs(points, settings);
  if (dabs.empty()) return {};
  const PreparedBrush brush = prepare_brush_tip(settings);
  const bool sampled = brush.main_tip != nullptr;
  geom::Rect rect;
  for (const Dab& d : dabs) rect = geom::rect_union(rect, dab_rect(d, sampled));
  if (rect.empty()) return {};
  const PixelRegion unedited = read_pixel_region(target, rect);
  PixelRegion work = unedited;
  // A NaN tolerance counts as 0, which still matches pixels equal to the reference colour.
  const float t = std::isnan(p.tolerance) ? 0.0f : std::clamp(p.tolerance, 0.0f, 1.0f);
  // The soft ramp divides by a quarter of t, so a zero tolerance has to take the hard threshold;
  // FindEdges takes it too.
  const bool anti_alias = p.anti_alias && p.limits != SamplingLimits::FindEdges && t > 0;
  // The cast needs the four blend modes to sit at 24 to 27 in the order of ReplaceMode; reordering
  // either enum would silently select another blend.
  const auto mode = static_cast<color::BlendMode>(static_cast<uint8_t>(p.mode) + 24);
  const std::array<float, 3> replacement{p.color[0], p.color[1], p.color[2]};
  const uint32_t spp = work.channels;
  std::vector<float> mask, match;
  std::vector<uint8_t> visited;
  std::vector<std::pair<int32_t, int32_t>> stack;
  std::array<float, 3> once{};
  for (size_t k = 0; k < dabs.size(); ++k) {
    const Dab& d = dabs[k];
    const geom::Rect dr = dab_rect(d, sampled);
    render_dab_mask(brush, d, dr, mask);
    std::array<float, 3> s{p.background[0], p.background[1], p.background[2]};
    if (p.sampling != SamplingMode::BackgroundSwatch) {
      // Continuous sampling refreshes the colour at each dab, while sampling once keeps the first
      // dab's colour in `once` for the rest of the stroke.
      if (p.sampling == SamplingMode::Continuous || k == 0) {
        const color::Rgba c = color::pixel_rgba_at(snapshot, floor_sat(d.x), floor_sat(d.y));
        once = {c[0], c[1], c[2]};
      }
      s = once;
    }
    const geom::Rect r = geom::rect_intersect(dr, rect);
    // The skip comes after the sampling, so a first dab with an empty rectangle still leaves its
    // colour for later dabs.
    if (r.empty()) continue;
    const size_t rw = static_cast<size_t>(r.width());
    // The mask was rendered for dr, so it is indexed by dr's origin and width, whereas `match`
    // below uses those of r.
    auto cov = [&](int32_t x, int32_t y) {
      return mask[static_cast<size_t>(y - dr.y0) * static_cast<size_t>(dr.width()) +
                  static_cast<size_t>(x - dr.x0)];
    };
    // Pixels skipped below, uncovered or fully transparent, keep this 0 and so also block the
    // flood fill.
    match.assign(r.area(), 0.0f);
    // Matching reads the pixels as they were (the unedited copy holds them for the stroke's rectangle)
    // and recolouring touches each pixel alone, so both split by rows on the pool; the flood fill that
    // limits the matches between them runs whole.
    tbb::parallel_for(tbb::blocked_range<int32_t>(r.y0, r.y1), [&](const tbb::blocked_range<int32_t>& rows) {
      for (int32_t y = rows.begin(); y < rows.end(); ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
          if (!(cov(x, y) > 0.0f)) continue;
          const color::Rgba c = color::pixel_to_rgba(f, {unedited.px(x, y), spp});
          if (!(c[3] > 0.0f)) continue;
          float dist = 0;
          for (int i = 0; i < 3; ++i) {
            const float v = std::abs(c[i] - s[i]);
            // The distance is the largest difference in one channel: (0.9, 0.2, 0.1) against (0.8,
            // 0.2, 0.3) gives 0.2.
            if (v > dist) dist = v;
          }
          float& m = match[static_cast<size_t>(y - r.y0) * rw + static_cast<size_t>(x - r.x0)];
          // With t = 0.4 the match is full up to a distance of 0.3, half at 0.35 and 0 at 0.4.
          if (anti_alias && dist <= t)
            m = std::clamp((t - dist) / (0.25f * t), 0.0f, 1.0f);
          else
            m = dist <= t ? 1.0f : 0.0f;
        }
    });
    if (p.limits != SamplingLimits::Discontiguous) keep_connected_matches(match, r, d.x, d.y, visited, stack);
    tbb::parallel_for(tbb::blocked_range<int32_t>(r.y0, r.y1), [&](const tbb::blocked_range<int32_t>& rows) {
      for (int32_t y = rows.begin(); y < rows.end(); ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
          const float w = cov(x, y) * match[static_cast<size_t>(y - r.y0) * rw + static_cast<size_t>(x - r.x0)];
          if (!(w > 0.0f)) continue;
          float* dst = work.px(x, y);
          const color::Rgba c = color::pixel_to_rgba(f, {dst, spp});
          const std::array<float, 3> b = color::blend_rgb(mode, {c[0], c[1], c[2]}, replacement);
          const color::Rgba out{c[0] + (b[0] - c[0]) * w, c[1] + (b[1] - c[1]) * w, c[2] + (b[2] - c[2]) * w,
                                c[3]};
          const color::PixelSamples e = color::rgba_to_pixel(f, out);
          // The stored alpha is left untouched rather than rewritten after the trip through
          // display RGBA.
          std::copy_n(e.values.begin(), f.alpha ? spp - 1 : spp, dst);
        }
    });
  }
  // Opacity is applied once to the finished stroke, so overlapping dabs cannot build up past it.
  commit_region(target, unedited, work, selection, settings.opacity, preserve_transparency);
  raster::drop_default_tiles(target);
  return rect;
}

}  // namespace qv::paint
