// Edge refinement. Every tile reads its own region plus a halo wide enough for all stages, so tiles
// are independent and the result does not depend on the scheduling.
#include "algo/matting/refine_edge.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/coverage.hpp"
#include "algo/matting/guided_filter.hpp"
#include "algo/matting/mask_kernels.hpp"
#include "algo/segment/mask_components.hpp"

namespace qv::algo {

namespace {

// Turns a coverage source into a refined byte mask, tile by tile. refine_edge_mask first derives
// two distances from the parameters: how far the result can spread past the mask, which sizes the
// output, and how far the stages look, which sizes each tile's input. refine_tile then runs the
// stages on that input, and only the tile's own pixels are kept. Both use shift_steps and
// ceil_radius, so a change to a stage's reach must be matched in those distances, or seams appear
// between tiles.
constexpr int32_t kTile = 256;

int32_t shift_steps(const RefineParams& p) {
  // At -50 with radius 10 this gives -5 steps; at 50 with radius 0 the floor of 4 gives 2.
  const float s = std::round(std::clamp(p.shift_edge, -100.0f, 100.0f) / 100.0f * std::max(p.radius, 4.0f));
  return int32_t(std::clamp(s, -64.0f, 64.0f));
}

int64_t ceil_radius(const RefineParams& p) { return p.radius > 0 ? int64_t(std::ceil(std::min(p.radius, 1e6f))) : 0; }

uint8_t to_byte(float v) { return uint8_t(std::round((v > 0.0f ? std::min(v, 1.0f) : 0.0f) * 255.0f)); }  // NaN as 0

}  // namespace

std::vector<float> RegionMaskCoverage::read_coverage(const geom::Rect& rect) const {
  std::vector<float> out(size_t(rect.area()), 0.0f);
  const geom::Rect m = mask_.rect;
  const int64_t mw = m.width();
  for (int64_t y = std::max(rect.y0, m.y0); y < std::min(rect.y1, m.y1); ++y)
    for (int64_t x = std::max(rect.x0, m.x0); x < std::min(rect.x1, m.x1); ++x) {
      const size_t src = size_t((y - m.y0) * mw + (x - m.x0));
      // A coverage array shorter than its rectangle reads as 0 past its end.
      if (src < mask_.coverage.size())
        out[size_t((y - rect.y0) * rect.width() + (x - rect.x0))] = float(mask_.coverage[src]) / 255.0f;
    }
  return out;
}

std::vector<float> refine_tile(const RgbImage* guide, std::span<const float> coverage, size_t w, size_t h,
                               const RefineParams& p) {
  const size_t n = w * h;
  std::vector<float> a(coverage.begin(), coverage.begin() + ptrdiff_t(n));
  if (guide && p.radius > 0) {
    std::vector<uint8_t> state(n);
    for (size_t i = 0; i < n; ++i) state[i] = coverage[i] >= 0.5f;
    const BoundaryMap b = boundary_map(state, w, h);
    if (b.any) {
      // Only the filter window is capped at 64; the band below still uses the full radius.
      const size_t r = size_t(std::clamp<int64_t>(ceil_radius(p), 1, 64));
      const std::vector<float> d = distance_transform(b.marks, uint32_t(w), uint32_t(h));
      const std::vector<float> f = guided_filter_rgb(*guide, coverage, r, 0.0001f);
      std::vector<float> width;
      if (p.smart_radius) width = edge_width_map(*guide, r);
      for (size_t i = 0; i < n; ++i) {
        // The upper limit is raised to 1.5 as well, since std::clamp needs ordered limits: a
        // radius of 1 would otherwise break it.
        const float j = p.smart_radius ? std::clamp(width[i], 1.5f, std::max(p.radius, 1.5f)) : p.radius;
        // Full pull up to distance j, fading over one more pixel: with j = 5, distance 5.5 gives
        // 0.5 and 6 gives 0.
        const float k = std::clamp(j + 1.0f - d[i], 0.0f, 1.0f);
        if (k > 0) a[i] = coverage[i] + k * (std::clamp(f[i], 0.0f, 1.0f) - coverage[i]);
      }
    }
  }
  const float s = std::clamp(p.smooth, 0.0f, 100.0f) / 100.0f * 4.0f;
  if (s >= 0.3f) {
    a = blur_coverage(a, w, h, s);
    // The slope grows with the blur while 0.5 stays fixed: smooth 50 gives s = 2 and slope 3, so
    // 0.6 becomes 0.8.
    for (float& v : a) v = std::clamp((v - 0.5f) * (1.0f + s) + 0.5f, 0.0f, 1.0f);
  }
  a = blur_coverage(a, w, h, std::max(p.feather, 0.0f) * 0.5f);
  if (p.contrast > 0) {
    // The factor 0.99 keeps the divisor above zero: contrast 100 gives 100, contrast 50 about
    // 1.98.
    const float k = 1.0f / (1.0f - std::min(p.contrast, 100.0f) * 0.99f / 100.0f);
    for (float& v : a) v = std::clamp((v - 0.5f) * k + 0.5f, 0.0f, 1.0f);
  }
  if (const int32_t shift = shift_steps(p); shift != 0) a = shift_edge_steps(a, w, h, size_t(std::abs(shift)), shift > 0);
  return a;
}

std::optional<RegionMask> refine_edge_mask(const PixelSource& pixels, const CoverageSource& coverage,
                                           const geom::Rect& mask_rect, const geom::Rect& bounds,
                                           const RefineParams& p) {
  const int64_t rc = ceil_radius(p), r = std::clamp<int64_t>(rc, 1, 64);
  const int32_t shift = shift_steps(p);
  const int64_t fr = int64_t(std::ceil(std::max(p.feather, 0.0f) * 0.5f * 3.0f));
  const int64_t sr = int64_t(std::ceil(std::clamp(p.smooth, 0.0f, 100.0f) / 100.0f * 4.0f * 3.0f));
  // Only growth counts here, so an inward shift adds nothing. Radius 5 with feather 5 gives 6 + 8
  // = 14.
  const int64_t margin = (p.radius > 0 ? rc + 1 : 1) + fr + sr + std::max(shift, 0);
  // The edge stage looks 2 r away for the filter's two passes, and the smart width adds r plus one
  // for gradients: radius 5 gives 12, or 18 when smart.
  const int64_t q = p.radius > 0 ? std::max(rc, 2 * r + (p.smart_radius ? r + 1 : 0)) + 2 : 2;
  // The stages feed one another, so their reaches add up; shrinking reads neighbours too, hence
  // the absolute shift.
  const int64_t halo = fr + sr + std::abs(shift) + q;
  const geom::Rect region = geom::rect_intersect(mask_rect, bounds);
  if (region.empty()) return std::nullopt;
  const geom::Rect g = grown_within(region, margin, bounds);
  const int64_t cols = (g.width() + kTile - 1) / kTile, rows = (g.height() + kTile - 1) / kTile;
  RegionMask out{g, std::vector<uint8_t>(size_t(g.area()), 0)};
  tbb::parallel_for(int64_t(0), cols * rows, [&](int64_t k) {
    const int32_t x0 = int32_t(g.x0 + (k % cols) * kTile), y0 = int32_t(g.y0 + (k / cols) * kTile);
    const geom::Rect t{x0, y0, int32_t(std::min<int64_t>(int64_t(x0) + kTile, g.x1)),
                       int32_t(std::min<int64_t>(int64_t(y0) + kTile, g.y1))};
    const geom::Rect e = grown_within(t, halo, bounds);
    const std::vector<float> cov = coverage.read_coverage(e);
    const size_t ew = size_t(e.width()), eh = size_t(e.height());
    const size_t tw = size_t(t.width());
    auto dst = [&](int64_t y) { return out.coverage.data() + size_t(t.y0 - g.y0 + y) * size_t(g.width()) + size_t(t.x0 - g.x0); };
    const float first = cov.empty() ? 0.0f : cov[0];
    // Every stage leaves a flat plane of 0 or 1 as it is, so the colours need not be read. Other
    // flat values do not qualify, because contrast would change them.
    if ((first == 0.0f || first == 1.0f) && std::all_of(cov.begin(), cov.end(), [&](float v) { return v == first; })) {
      for (int64_t y = 0; y < t.height(); ++y) std::fill_n(dst(y), tw, first == 1.0f ? 255 : 0);
      return;
    }
    std::optional<RgbImage> guide;
    if (p.radius > 0) guide = pixels.read_rgb(e);
    const std::vector<float> v = refine_tile(guide ? &*guide : nullptr, cov, ew, eh, p);
    for (int64_t y = 0; y < t.height(); ++y)
      for (size_t x = 0; x < tw; ++x)
        dst(y)[x] = to_byte(v[size_t(t.y0 - e.y0 + y) * ew + size_t(t.x0 - e.x0) + x]);
  });
  return trim_mask(out);
}

}  // namespace qv::algo
