// The refine brush.
#include "algo/matting/refine_brush.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/coverage.hpp"
#include "algo/matting/guided_filter.hpp"
#include "algo/matting/mask_kernels.hpp"
#include "algo/segment/mask_components.hpp"
#include "base/memory.hpp"

namespace qv::algo {

namespace {

// Paints stroke and band weights into one plane, filters the coverage against the image's colours,
// then blends the filtered values into the mask in proportion to the weight. refine_brush_mask
// drives it: edge_band_weights may seed the plane, the strokes then raise or lower it in order,
// and the last loop mixes. Three rectangles carry the data: paint holds the weights, f adds the
// filter's reach around it, and o is what gets written out. Each plane is indexed from its own
// rectangle's corner. Filtering alone runs in parallel, each tile writing its own part of the
// matte.
constexpr int32_t kTile = 256;

// Converting an out-of-range double to int32_t is undefined, so the value is saturated first; a
// double holds both limits exactly.
int32_t clamp_i32(double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); }

geom::Rect hull(const geom::Rect& a, const geom::Rect& b) {
  // An empty rectangle must not contribute its corners, which would stretch the box toward them.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The part of segment a -> b inside the box (Liang-Barsky); false when it misses the box. Endpoints
// may be as far as f32 allows (3e38), where a point found by its fraction along the segment would be
// off by far more than the box: the ends are computed on the box edge they cross instead.
bool clip_segment(std::array<double, 2>& a, std::array<double, 2>& b, double x0, double y0, double x1, double y1) {
  double t0 = 0, t1 = 1;
  int enter = -1, leave = -1;
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a[0] - x0, x1 - a[0], a[1] - y0, y1 - a[1]};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: the segment is either wholly beyond it or never crosses it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // The latest entry and the earliest exit win, and the side is remembered along with the
    // fraction. For a = (-10, 5), b = (30, 5) and a box of 0..20 both ways, x0 gives t0 = 0.25 and
    // x1 gives t1 = 0.75, so the ends become (0, 5) and (20, 5).
    if (p[i] < 0 && t > t0) t0 = t, enter = i;
    if (p[i] > 0 && t < t1) t1 = t, leave = i;
  }
  const double edges[4] = {x0, x1, y0, y1};
  auto on_edge = [&](int side, const std::array<double, 2>& end) -> std::array<double, 2> {
    if (side < 0) return end;
    // The crossed coordinate is taken from the box itself and the other one from the slope. The
    // divisor is not zero, since a side is recorded only when p is non-zero.
    if (side < 2) return {edges[side], a[1] + (edges[side] - a[0]) * (dy / dx)};
    return {a[0] + (edges[side] - a[1]) * (dx / dy), edges[side]};
  };
  std::array<double, 2> s = on_edge(enter, a), e = on_edge(leave, b);
  // This is also the miss test, as t0 and t1 are never compared: a segment that misses has an end
  // outside the box. One pixel of slack absorbs rounding and is clamped away below; the negated
  // form rejects NaN too.
  for (const auto& pt : {s, e})
    if (!(pt[0] >= x0 - 1 && pt[0] <= x1 + 1 && pt[1] >= y0 - 1 && pt[1] <= y1 + 1)) return false;
  for (auto* pt : {&s, &e}) (*pt)[0] = std::clamp((*pt)[0], x0, x1), (*pt)[1] = std::clamp((*pt)[1], y0, y1);
  a = s, b = e;
  return true;
}

// NaN fails the comparison and becomes 0; 0.5 gives 127.5 and rounds up to 128.
uint8_t to_byte(float v) { return uint8_t(std::round((v > 0.0f ? std::min(v, 1.0f) : 0.0f) * 255.0f)); }

}  // namespace

std::optional<EdgeBand> edge_band_weights(const CoverageSource& coverage, const geom::Rect& rect,
                                          const geom::Rect& bounds, float h) {
  // The weights reach 0 at h + 0.5, so growing by ceil(h) + 2 holds the whole band of an edge
  // inside rect: 6 pixels for h = 4.
  const int64_t d = int64_t(std::ceil(std::clamp(h, 0.0f, 1e6f))) + 2;
  const geom::Rect e = grown_within(rect, d, bounds);
  if (e.empty()) return std::nullopt;
  const std::vector<float> cov = coverage.read_coverage(e);
  const size_t w = size_t(e.width()), hh = size_t(e.height());
  std::vector<uint8_t> state(w * hh);
  for (size_t i = 0; i < state.size(); ++i) state[i] = cov[i] >= 0.5f;
  const BoundaryMap b = boundary_map(state, w, hh);
  if (!b.any) return std::nullopt;
  const std::vector<float> dist = distance_transform(b.marks, uint32_t(w), uint32_t(hh));
  EdgeBand out{e, std::vector<float>(w * hh)};
  // With h = 4, a distance of 3.5 gives 1, 4 gives 0.5 and 4.5 gives 0.
  for (size_t i = 0; i < dist.size(); ++i) out.weights[i] = std::clamp(h - dist[i] + 0.5f, 0.0f, 1.0f);
  return out;
}

int32_t refine_brush_radius(const geom::Rect& bounds) {
  const double longest = double(std::max(bounds.width(), bounds.height()));
  // A longest side of 4000 gives 25; 200 rounds to 1 and is raised to 2; 12000 gives 75 and is cut
  // to 64.
  return int32_t(std::clamp(std::round(longest / 160.0), 2.0, 64.0));
}

base::expected<std::optional<RegionMask>, std::string> refine_brush_mask(
    const PixelSource& pixels, const CoverageSource& coverage, const std::optional<RegionMask>& mask,
    std::span<const RefineStroke> strokes, const EdgeBandRequest& request, const geom::Rect& bounds) {
  const int64_t longest = std::max(bounds.width(), bounds.height());
  std::optional<EdgeBand> band;
  // The band is 2.5% of the longest side, held within 4..200: 25 pixels for a side of 1000, 4 for
  // a side of 100.
  if (request.enabled)
    band = edge_band_weights(coverage, request.rect, bounds,
                             std::min(200.0f, std::max(4.0f, float(longest) * 0.025f)));
  geom::Rect paint = band ? band->rect : geom::Rect{};
  // The stroke boxes are gathered in doubles and saturated once: a point beyond the i32 range still
  // stretches the paint area toward it.
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (const RefineStroke& s : strokes) {
    const double r = std::ceil(std::max(double(s.radius), 0.5));
    for (const auto& [x, y] : s.points) {
      lx = std::min(lx, std::floor(x) - (r + 1)), ly = std::min(ly, std::floor(y) - (r + 1));
      hx = std::max(hx, std::ceil(x) + r + 2), hy = std::max(hy, std::ceil(y) + r + 2);
    }
  }
  // Without any points the limits are still the inverted infinities, and the strokes add nothing
  // to the area.
  if (lx < hx && ly < hy) paint = hull(paint, {clamp_i32(lx), clamp_i32(ly), clamp_i32(hx), clamp_i32(hy)});
  paint = geom::rect_intersect(paint, bounds);
  if (paint.empty()) return mask;
  const int32_t rf = refine_brush_radius(bounds);
  // A matte pixel depends on input up to two filter radii away, so the coverage is read that much
  // beyond the paint area.
  const geom::Rect f = grown_within(paint, 2 * int64_t(rf), bounds);
  geom::Rect o = paint;
  // An existing mask can reach past the paint area; those parts must be carried into the output
  // unchanged.
  if (mask && !mask->rect.empty()) o = geom::rect_intersect(hull(paint, mask->rect), bounds);
  // Weight and stroke planes over the paint area, the coverage and guide over the matte area, the
  // output bytes.
  const uint64_t bytes = paint.area() * 8 + f.area() * (4 + 12 + 4) + o.area();
  if (auto short_of = base::memory_shortfall("Select and Mask", bytes)) return base::unexpected(*short_of);
  const size_t pw = size_t(paint.width()), ph = size_t(paint.height());
  std::vector<float> weight(pw * ph, 0.0f);
  if (band)
    for (int64_t y = band->rect.y0; y < band->rect.y1; ++y)
      for (int64_t x = band->rect.x0; x < band->rect.x1; ++x)
        if (paint.contains(int32_t(x), int32_t(y)))
          weight[size_t(y - paint.y0) * pw + size_t(x - paint.x0)] =
              band->weights[size_t(y - band->rect.y0) * size_t(band->rect.width()) + size_t(x - band->rect.x0)];
  std::vector<float> plane(pw * ph);
  for (const RefineStroke& s : strokes) {
    // Dabs sit a quarter radius apart but at least half a pixel: 2 pixels for radius 8, 0.5 for
    // radius 1.
    const double v = std::max(double(s.radius), 0.5), spacing = std::max(v * 0.25, 0.5);
    // Each stroke starts from a clear plane; otherwise an erasing stroke would also remove what
    // earlier strokes covered.
    std::fill(plane.begin(), plane.end(), 0.0f);
    auto dab = [&](double x, double y) {
      const int64_t x0 = std::max<int64_t>(paint.x0, int64_t(std::floor(x - v - 1))),
                    x1 = std::min<int64_t>(paint.x1, int64_t(std::ceil(x + v + 2)));
      const int64_t y0 = std::max<int64_t>(paint.y0, int64_t(std::floor(y - v - 1))),
                    y1 = std::min<int64_t>(paint.y1, int64_t(std::ceil(y + v + 2)));
      for (int64_t py = y0; py < y1; ++py)
        for (int64_t px = x0; px < x1; ++px) {
          const double dx = double(px) + 0.5 - x, dy = double(py) + 0.5 - y;
          // One pixel of soft rim around the disc: with v = 5, a pixel centre at distance 4.5 gets
          // 1, at 5 gets 0.5, at 5.5 gets 0.
          const float c = float(std::clamp(v - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0));
          float& dst = plane[size_t(py - paint.y0) * pw + size_t(px - paint.x0)];
          // The maximum keeps overlapping dabs of one stroke from building up along its soft rim.
          dst = std::max(dst, c);
        }
    };
    // Points are finite f32 but may lie anywhere: each segment is cut to the paint area grown by the
    // dab's reach before it is densified, so a stroke across 10^38 pixels costs what its visible part does.
    const double gx0 = double(paint.x0) - v - 2, gy0 = double(paint.y0) - v - 2, gx1 = double(paint.x1) + v + 2,
                 gy1 = double(paint.y1) + v + 2;
    auto inside = [&](double x, double y) { return x >= gx0 && x <= gx1 && y >= gy0 && y <= gy1; };
    for (size_t k = 0; k < s.points.size(); ++k) {
      const double x = s.points[k][0], y = s.points[k][1];
      if (k > 0) {
        std::array<double, 2> a{s.points[k - 1][0], s.points[k - 1][1]}, b{x, y};
        const bool whole = inside(a[0], a[1]) && inside(b[0], b[1]);
        if (whole || clip_segment(a, b, gx0, gy0, gx1, gy1)) {
          const double dist = std::hypot(b[0] - a[0], b[1] - a[1]);
          // The loop places only the inner dabs: a distance of 10 at spacing 2 gives n = 5 and
          // dabs at 2, 4, 6 and 8. The ends come from the per-point dab below, and a repeated
          // point gives n = 0.
          const int64_t n = int64_t(std::ceil(dist / spacing));
          for (int64_t i = 1; i < n; ++i) {
            const double t = double(i) / double(n);
            dab(a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]));
          }
          if (!whole) dab(a[0], a[1]);  // the clipped start stands in for the part cut away
        }
      }
      if (inside(x, y)) dab(x, y);
    }
    // Erasing lowers the weight, not the mask: a plane value of 0.3 caps a weight of 1 at 0.7.
    // Strokes apply in order on top of the band, so a later one can undo an earlier one.
    for (size_t i = 0; i < weight.size(); ++i) weight[i] = s.erase ? std::min(weight[i], 1.0f - plane[i]) : std::max(weight[i], plane[i]);
  }
  // The matte over F, in tiles with a halo of 2 rf (the reach of the filter's two window passes).
  const std::vector<float> cov_f = coverage.read_coverage(f);
  const size_t fw = size_t(f.width());
  std::vector<float> matte(size_t(f.area()), 0.0f);
  const int64_t cols = (f.width() + kTile - 1) / kTile, rows = (f.height() + kTile - 1) / kTile;
  tbb::parallel_for(int64_t(0), cols * rows, [&](int64_t k) {
    const int32_t x0 = int32_t(f.x0 + (k % cols) * kTile), y0 = int32_t(f.y0 + (k / cols) * kTile);
    const geom::Rect t{x0, y0, int32_t(std::min<int64_t>(int64_t(x0) + kTile, f.x1)),
                       int32_t(std::min<int64_t>(int64_t(y0) + kTile, f.y1))};
    // The halo stops at f, so matte values near f's rim may lack input; the blend reads the matte
    // only inside paint, which lies 2 rf further in except at the document's border.
    const geom::Rect e = grown_within(t, 2 * int64_t(rf), f);
    const size_t ew = size_t(e.width());
    std::vector<float> c(size_t(e.area()));
    for (int64_t y = 0; y < e.height(); ++y)
      std::copy_n(cov_f.data() + size_t(e.y0 - f.y0 + y) * fw + size_t(e.x0 - f.x0), ew, c.data() + size_t(y) * ew);
    const std::vector<float> m = guided_filter_rgb(pixels.read_rgb(e), c, size_t(rf), 0.0001f);
    for (int64_t y = 0; y < t.height(); ++y)
      std::copy_n(m.data() + size_t(t.y0 - e.y0 + y) * ew + size_t(t.x0 - e.x0), size_t(t.width()),
                  matte.data() + size_t(t.y0 - f.y0 + y) * fw + size_t(t.x0 - f.x0));
  });
  RegionMask out{o, std::vector<uint8_t>(size_t(o.area()))};
  const size_t ow = size_t(o.width());
  const std::vector<float> refined = mask ? mask_rect_values(*mask, o) : std::vector<float>();
  for (int64_t y = o.y0; y < o.y1; ++y)
    for (int64_t x = o.x0; x < o.x1; ++x) {
      float base = 0;
      if (mask) {
        base = refined[size_t(y - o.y0) * ow + size_t(x - o.x0)];
      } else if (f.contains(int32_t(x), int32_t(y))) {
        base = cov_f[size_t(y - f.y0) * fw + size_t(x - f.x0)];
      }
      if (paint.contains(int32_t(x), int32_t(y))) {
        const float w = weight[size_t(y - paint.y0) * pw + size_t(x - paint.x0)];
        // A weight of 0.5 moves 0.2 halfway to a matte of 0.8, giving 0.5. The matte is clamped
        // because the filter can overshoot, and a weight of 0 leaves the base untouched.
        if (w > 0) base = base + w * (std::clamp(matte[size_t(y - f.y0) * fw + size_t(x - f.x0)], 0.0f, 1.0f) - base);
      }
      out.coverage[size_t(y - o.y0) * ow + size_t(x - o.x0)] = to_byte(base);
    }
  return trim_mask(out);
}

}  // namespace qv::algo
