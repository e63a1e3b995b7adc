// A polyline with its cumulative arc lengths, and the point and unit tangent at any arc length, for
// generators that walk a path by distance.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace qv::algo {

struct ArcPolyline {
  std::vector<std::array<float, 2>> points;
  std::vector<float> lengths;  // one per point, from 0; the last is the total length
};

struct ArcSample {
  std::array<float, 2> point{};
  std::array<float, 2> tangent{1, 0};
};

ArcPolyline build_arc_polyline(std::span<const std::array<float, 2>> points);

// Without points ((0, 0), (1, 0)); with one point (it, (0, -1)); otherwise the distance clamped to the
// polyline and interpolated inside its segment.
ArcSample sample_arc_polyline(const ArcPolyline& arc, float distance);

}  // namespace qv::algo
