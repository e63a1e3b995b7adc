// Polygon fill for the lassos and the colour matches of Color Range, row by row on the task pool.
#include "algo/color_range.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace qv::algo {

// Builds coverage one scanline at a time: collect where the polygon's edges cross the line, sort
// the crossings, and fill between the 1st and 2nd, the 3rd and 4th and so on, which is the
// even-odd rule. An empty rectangle returns an empty list, while too few points return zeros for
// the whole rectangle.
std::vector<float> polygon_mask(std::span<const PolygonPoint> points, const geom::Rect& rect, bool anti_alias) {
  if (rect.empty()) return {};
  const size_t width = size_t(rect.width());
  std::vector<float> out(size_t(rect.area()), 0.0f);
  if (points.size() < 3) return out;
  const int sub = anti_alias ? 4 : 1;
  const double x0 = rect.x0;
  // Each task writes only its own rows and keeps its own crossing list, so no locking is needed.
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, rect.height(), 16), [&](const tbb::blocked_range<int64_t>& rows) {
    std::vector<float> xs;
    for (int64_t r = rows.begin(); r < rows.end(); ++r) {
      float* row = out.data() + size_t(r) * width;
      for (int t = 0; t < sub; ++t) {
        const float y = float(double(rect.y0 + r) + (t + 0.5) / sub);
        xs.clear();
        for (size_t i = 0; i < points.size(); ++i) {
          const PolygonPoint& a = points[i];
          const PolygonPoint& b = points[(i + 1) % points.size()];
          const float u = a.y, v = b.y;
          // Half-open in y: where an edge ends on the scanline and the next carries on through,
          // only one of them counts, which keeps the crossings paired. A horizontal edge passes
          // neither test, so v - u is never 0 in the division.
          if ((u <= y && y < v) || (v <= y && y < u)) xs.push_back((b.x - a.x) * ((y - u) / (v - u)) + a.x);
        }
        std::sort(xs.begin(), xs.end(), [](float p, float q) { return std::isless(p, q); });
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
          // Clipping waits until the crossings are paired. Dropping those left of the rectangle
          // earlier would swap inside and outside for the rest of the row.
          const double c = std::max(double(xs[k]) - x0, 0.0);
          const double d = std::min(double(xs[k + 1]) - x0, double(width));
          if (!(c < d)) continue;
          const size_t p0 = size_t(std::floor(c));
          const size_t p1 = std::min(size_t(std::ceil(d)), width);
          for (size_t p = p0; p < p1; ++p) {
            if (anti_alias) {
              // A span from 2.25 to 4.5 overlaps pixels 2, 3 and 4 by 0.75, 1 and 0.5, and each
              // gains a quarter of that from this scanline.
              const double part = std::min(d, double(p) + 1) - std::max(c, double(p));
              if (part > 0) row[p] += float(part / sub);
            } else if (c <= double(p) + 0.5 && double(p) + 0.5 < d) {
              row[p] += 1.0f;
            }
          }
        }
      }
      for (size_t x = 0; x < width; ++x) row[x] = std::min(row[x], 1.0f);
    }
  });
  return out;
}

std::vector<float> color_range_mask(std::span<const float> rgba, size_t width, std::span<const ColorSample> samples,
                                    float fuzziness, bool localized, float range) {
  const size_t n = rgba.size() / 4;
  std::vector<float> out(n, 0.0f);
  if (n == 0 || samples.empty()) return out;
  // The added 1 keeps the divisor at 1 or more. With fuzziness 0 a colour one level off already
  // scores 0; with 40, a difference of 10.25 levels scores 1 - 10.25 / 41 = 0.75.
  const float g = std::max(fuzziness, 0.0f) + 1.0f;
  const float inv_g = 1.0f / g;
  const size_t w = std::max<size_t>(width, 1);
  const float p = std::max(range, 1.0f);
  bool any_positioned = false;
  for (const ColorSample& s : samples) any_positioned |= s.positioned();
  // Samples without a position still match across the whole image when others are localized.
  const bool by_place = localized && any_positioned;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const float* px = rgba.data() + 4 * i;
      if (!(px[3] > 0.0f)) continue;
      float best = 0.0f;
      for (const ColorSample& s : samples) {
        const float d = std::max({std::abs(px[0] - s.r) * 255.0f, std::abs(px[1] - s.g) * 255.0f,
                                  std::abs(px[2] - s.b) * 255.0f, 0.0f});
        float m = std::clamp(1.0f - d * inv_g, 0.0f, 1.0f);
        if (by_place && s.positioned()) {
          const float dx = float(i % w) - s.x, dy = float(i / w) - s.y;
          m *= std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) / p, 0.0f, 1.0f);
        }
        if (m > best) best = m;
      }
      out[i] = best;
    }
  });
  return out;
}

std::vector<float> hue_range_mask(std::span<const float> rgba, float hue) {
  const size_t n = rgba.size() / 4;
  std::vector<float> out(n, 0.0f);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const float* px = rgba.data() + 4 * i;
      if (!(px[3] > 0.0f)) continue;
      const float red = std::clamp(px[0], 0.0f, 1.0f), green = std::clamp(px[1], 0.0f, 1.0f),
                  blue = std::clamp(px[2], 0.0f, 1.0f);
      const float mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
      const float c = mx - mn;
      // Greys have no hue and keep 0; this also guards the divisions by c below.
      if (!(c > 0.0f)) continue;
      float h;
      if (red == mx) {
        h = std::fmod((green - blue) / c, 6.0f);
        // Reds leaning to blue come out negative: (1, 0, 0.5) gives -0.5, which becomes 5.5, or
        // 330 degrees.
        if (h < 0) h += 6.0f;
      } else if (green == mx) {
        h = (blue - red) / c + 2.0f;
      } else {
        h = (red - green) / c + 4.0f;
      }
      float a = std::fmod(60.0f * h - hue, 360.0f);
      if (a < 0) a += 360.0f;
      // Takes the shorter way round the circle: a pixel at 350 against hue 10 gives a = 340 and a
      // distance of 20, so two thirds of its chroma.
      const float dist = std::min(a, 360.0f - a);
      out[i] = std::clamp(std::clamp(1.0f - dist / 60.0f, 0.0f, 1.0f) * c, 0.0f, 1.0f);
    }
  });
  return out;
}

}  // namespace qv::algo
