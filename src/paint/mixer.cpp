// The mixer brush's stroke: pick-up, mix with the reservoir, deposit, depletion.
#include "paint/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/fault.hpp"
#include "color/display_convert.hpp"
#include "paint/dab_mask.hpp"
#include "paint/retouch.hpp"

namespace qv::paint {

namespace {

// Lays a stroke dab by dab on a working copy of the target's pixels and commits it once at the
// end. Each dab first averages the canvas colour under its mask into the pick-up colour, then
// mixes that with reservoir paint and deposits the mix, so the order of dabs shapes the result.
// The reservoir level falls after each dab, and level and pick-up pass to the next stroke through
// MixerState. Strengths are limited to 0..1 by the clamp here, which tests for NaN itself because
// std::clamp would let it through.
float unit(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// A display colour as the target's channel values, its alpha (when the format has one) full.
std::vector<float> paint_values(raster::PixelFormat f, const std::array<float, 4>& rgba) {
  const color::PixelSamples s = color::rgba_to_pixel(f, rgba);
  std::vector<float> v(s.values.begin(), s.values.begin() + s.count);
  if (f.alpha) v.back() = 1.0f;
  return v;
}

}  // namespace

geom::Rect mixer_stroke(raster::Surface& target, const raster::Surface* sample,
                        std::span<const StrokePoint> points, const BrushSettings& settings,
                        const MixerParams& params, MixerState& state, const raster::Surface* selection,
                        bool preserve_transparency) {
  const raster::PixelFormat f = target.format;
  const uint32_t spp = static_cast<uint32_t>(raster::samples_per_pixel(f));
  const uint32_t cc = raster::channel_count(f.mode);
  const float wet = unit(params.wet), load = unit(params.load), mix = unit(params.mix),
              flow = unit(params.flow);
  const std::vector<float> reservoir = paint_values(f, state.reservoir_color);
  std::optional<std::vector<float>> pickup;
  if (state.has_pickup) pickup = paint_values(f, state.pickup_color);
  // An unloaded brush counts as empty, and that 0 is what the state gets back at the end.
  float level = state.loaded ? unit(state.reservoir_level) : 0.0f;
  // Load 0.5 keeps 0.96 of the level per dab, so about 17 dabs halve it; load 0 keeps 0.92, and
  // load 1 never runs dry.
  const float depletion = params.load > 1.0f ? 1.0f : 1.0f - 0.08f * (1.0f - load);

  BrushSettings s = settings;
  s.opacity = 1.0f;
  const std::vector<Dab> dabs = compute_stroke_dabs(points, s);
  geom::Rect rect;
  if (!dabs.empty()) {
    const PreparedBrush brush = prepare_brush_tip(s);
    const bool sampled = brush.main_tip != nullptr;
    // The bounds must be taken with the same `sampled` flag as in the dab loop, since a sampled
    // tip reaches further than a round one of equal radius.
    for (const Dab& d : dabs) rect = geom::rect_union(rect, dab_rect(d, sampled));
    const PixelRegion unedited = read_pixel_region(target, rect);
    // `unedited` stays as the stroke found it for the commit; `work` gathers the deposits, so
    // without a sample later dabs pick up paint laid by earlier ones.
    PixelRegion work = unedited;
    const bool same_format = sample && sample->format == f;
    const size_t sample_spp = sample ? raster::samples_per_pixel(sample->format) : 0;
    std::vector<float> mask, weighted, paint(spp);
    for (const Dab& d : dabs) {
      const geom::Rect dr = dab_rect(d, sampled);
      render_dab_mask(brush, d, dr, mask);
      const geom::Rect r = geom::rect_intersect(dr, rect);
      const size_t rw = static_cast<size_t>(std::max<int64_t>(r.width(), 0));
      auto coverage = [&](int32_t x, int32_t y) {
        // The mask covers the unclipped dab rectangle, so it is indexed from `dr` and not from the
        // clipped `r`.
        return mask[static_cast<size_t>(y - dr.y0) * static_cast<size_t>(dr.width()) +
                    static_cast<size_t>(x - dr.x0)];
      };
      // At 0 the dab picks up nothing and, through `jm`, lays no picked-up colour either, only
      // reservoir paint.
      const float j0 = unit(d.wetness) * wet;
      // The canvas colour under the dab is gathered and weighted row by row on the pool (the conversions
      // of a sampled composite are the stroke's heaviest work); the sums stay one pass in row-major order,
      // so they round as a plain loop does whatever the number of threads. Each pixel keeps its colour
      // channels times coverage and alpha, then the coverage and the coverage times alpha.
      const size_t stride = cc + 2;
      if (j0 > 0 && !r.empty()) {
        weighted.resize(r.area() * stride);
        tbb::parallel_for(tbb::blocked_range<int32_t>(r.y0, r.y1), [&](const tbb::blocked_range<int32_t>& rows) {
          // These buffers belong to one task, as rows run at the same time.
          std::vector<float> row, conv(spp);
          for (int32_t y = rows.begin(); y < rows.end(); ++y) {
            float* out = weighted.data() + static_cast<size_t>(y - r.y0) * rw * stride;
            if (sample && !raster::read_region_into(*sample, {r.x0, y, r.x1, y + 1}, row))
              base::raise_fault("mixer_stroke: the sample cannot be read");
            for (size_t i = 0; i < rw; ++i, out += stride) {
              const int32_t x = r.x0 + static_cast<int32_t>(i);
              const float c = coverage(x, y);
              // Stored before the skip because `weighted` is reused between dabs: a coverage of 0
              // tells the summing pass that the rest of the entry is stale.
              out[cc] = c;
              if (!(c > 0.0f)) continue;
              const float* v = work.px(x, y);
              if (sample && same_format) {
                v = row.data() + i * sample_spp;
              } else if (sample) {
                const color::PixelSamples p =
                    color::rgba_to_pixel(f, color::pixel_to_rgba(sample->format, {row.data() + i * sample_spp, sample_spp}));
                std::copy_n(p.values.begin(), spp, conv.begin());
                v = conv.data();
              }
              // Weighting by alpha keeps the colour stored in transparent pixels out of the
              // average.
              const float a = f.alpha ? v[cc] : 1.0f;
              for (uint32_t k = 0; k < cc; ++k) out[k] = v[k] * c * a;
              out[cc + 1] = c * a;
            }
          }
        });
        std::array<float, 4> acc{};
        float c_sum = 0, ca_sum = 0;
        for (size_t i = 0; i < r.area(); ++i) {
          const float* w = weighted.data() + i * stride;
          if (!(w[cc] > 0.0f)) continue;
          for (uint32_t k = 0; k < cc; ++k) acc[k] += w[k];
          c_sum += w[cc];
          ca_sum += w[cc + 1];
        }
        // Over a canvas that is practically transparent there is no colour to take, and the
        // division below would blow up; the pick-up stays as it was.
        if (ca_sum > 0.000001f) {
          std::vector<float> avg(spp, 1.0f);
          for (uint32_t k = 0; k < cc; ++k) avg[k] = acc[k] / ca_sum;
          // A brush without pick-up takes the first average whole. Later ones only pull it along:
          // with `j0` 0.5 over opaque canvas the rate is 0.125, over half-transparent canvas
          // 0.0625.
          if (!pickup) {
            pickup = std::move(avg);
          } else {
            const float rate = 0.25f * j0 * (ca_sum / std::max(c_sum, 0.000001f));
            for (uint32_t k = 0; k < spp; ++k) (*pickup)[k] += (avg[k] - (*pickup)[k]) * rate;
          }
        }
      }
      // Picked-up colour takes its share first and the reservoir fills the remainder as far as its
      // level allows. With `j0` 0.5, dab mix 1 and mix 0.5, `jm` is 0.25; a full reservoir adds
      // 0.75 and `t` is 1, an empty one adds nothing and `t` is 0.25.
      const float jm = pickup ? j0 * unit(d.mix) * mix : 0.0f;
      const float wr = state.loaded ? (1.0f - jm) * level : 0.0f;
      const float t = wr + jm;
      if (t > 0.000001f && !r.empty()) {
        // Dividing by `t` makes the paint a true average of the two colours; how little paint
        // there is shows in the deposit weight instead. It is finished before the parallel pass,
        // which only reads it.
        for (uint32_t k = 0; k < spp; ++k)
          paint[k] = ((pickup ? (*pickup)[k] : 0.0f) * jm + reservoir[k] * wr) / t;
        // Each pixel's deposit depends on that pixel alone.
        tbb::parallel_for(tbb::blocked_range<int32_t>(r.y0, r.y1), [&](const tbb::blocked_range<int32_t>& rows) {
          for (int32_t y = rows.begin(); y < rows.end(); ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) {
              // The mask already holds the dab's own flow; `flow` here is the mixer's parameter on
              // top of it.
              const float w = coverage(x, y) * std::min(t, 1.0f) * flow;
              if (!(w > 0.0f)) continue;
              float* dst = work.px(x, y);
              if (f.alpha) {
                composite_normal(dst, paint.data(), w, cc, true, preserve_transparency);
              } else {
                for (uint32_t k = 0; k < spp; ++k) dst[k] += (paint[k] - dst[k]) * w;
              }
            }
        });
      }
      // Every dab drains the reservoir, even one that laid no paint.
      level *= depletion;
    }
    commit_region(target, unedited, work, selection, 1.0f, preserve_transparency);
    raster::drop_default_tiles(target);
  }
  state.reservoir_level = level;
  if (pickup) {
    // The pick-up is kept as display colour, so the next stroke can turn it into the channels of a
    // target in another format.
    const color::Rgba rgba = color::pixel_to_rgba(f, *pickup);
    state.pickup_color = {rgba[0], rgba[1], rgba[2], rgba[3]};
    state.has_pickup = true;
  } else {
    state.has_pickup = false;
  }
  return rect;
}

}  // namespace qv::paint
