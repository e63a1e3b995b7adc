#include "algo/arc_polyline.hpp"

#include <algorithm>
#include <cmath>

namespace qv::algo {

ArcPolyline build_arc_polyline(std::span<const std::array<float, 2>> points) {
  ArcPolyline arc;
  arc.points.assign(points.begin(), points.end());
  arc.lengths.reserve(points.size());
  float total = 0.0f;
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) total += std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
    arc.lengths.push_back(total);
  }
  return arc;
}

ArcSample sample_arc_polyline(const ArcPolyline& arc, float distance) {
  if (arc.points.empty() || arc.lengths.size() != arc.points.size()) return {};
  if (arc.points.size() == 1) return {arc.points[0], {0.0f, -1.0f}};
  const float total = arc.lengths.back();
  const float d = std::clamp(distance, 0.0f, total);
  // The segment whose start is the last cumulative length not above d.
  const auto it = std::upper_bound(arc.lengths.begin(), arc.lengths.end(), d);
  size_t i = it == arc.lengths.begin() ? 0 : static_cast<size_t>(it - arc.lengths.begin()) - 1;
  i = std::min(i, arc.points.size() - 2);
  const auto& a = arc.points[i];
  const auto& b = arc.points[i + 1];
  const float seg = arc.lengths[i + 1] - arc.lengths[i];
  const float f = std::clamp((d - arc.lengths[i]) / std::max(seg, 1e-6f), 0.0f, 1.0f);
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float len = std::max(std::hypot(dx, dy), 1e-6f);
  // Weighted ends rather than a + (b - a) f: the point stays between the ends whatever their magnitude.
  return {{a[0] * (1.0f - f) + b[0] * f, a[1] * (1.0f - f) + b[1] * f}, {dx / len, dy / len}};
}

}  // namespace qv::algo
