// Perspective warp planes: joining shared corners, the per-plane projective maps, the seam-blended
// point mapping and the automatic level and upright adjustment.
#include "algo/perspective_planes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::algo {

namespace {

// Turns pairs of quads into a warp made of one projective map per plane, with adjoining planes
// drawn together along shared edges. Corners within the tolerance below count as one point, and
// both building and straightening average such corners first. Building stores each plane's maps
// through the unit square and the plane across each edge. Mapping a point then picks a plane, goes
// from layout to unit square to destination, and corrects the result towards the neighbours.
// Straightening edits the quads, not prepared planes, so it must come before building to have an
// effect.
constexpr double kCornerTolerance = 0.5;

bool coincide(const geom::Point& a, const geom::Point& b) {
  return std::abs(a.x - b.x) <= kCornerTolerance && std::abs(a.y - b.y) <= kCornerTolerance;
}

// Divides by the projective w without a test. Where w is 0 the result is infinite or NaN, which
// fails the range test and is caught by the isfinite checks in perspective_warp_point.
geom::Point apply(const geom::Matrix3& m, double x, double y) {
  const double w = m[6] * x + m[7] * y + m[8];
  return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

double segment_distance(const geom::Point& p, const geom::Point& a, const geom::Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  if (len2 == 0) return std::hypot(p.x - a.x, p.y - a.y);
  // The foot of the perpendicular, held to the segment's ends, so a point beyond an end is
  // measured to that end.
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

// Each corner is compared with a cluster's founder only, so clusters cannot creep: with x at 0,
// 0.4 and 0.8, the second joins the first and the third founds its own. The outcome therefore
// depends on the order of planes and corners. Every corner lands in exactly one cluster.
std::vector<CornerCluster> cluster_shared_corners(std::span<const PlaneQuad> quads) {
  std::vector<CornerCluster> clusters;
  for (size_t p = 0; p < quads.size(); ++p)
    for (size_t c = 0; c < 4; ++c) {
      const geom::Point& at = quads[p].src[c];
      auto it = std::find_if(clusters.begin(), clusters.end(), [&](const CornerCluster& k) {
        return coincide(quads[k.front().first].src[k.front().second], at);
      });
      if (it == clusters.end())
        clusters.push_back({{p, c}});
      else
        it->push_back({p, c});
    }
  return clusters;
}

// Membership is decided by the layout alone, but the destinations are averaged too, however far
// apart. Layout x 100.0 and 100.4 become 100.2, and their destinations 120 and 130 become 125.
void join_shared_corners(std::span<PlaneQuad> quads) {
  for (const CornerCluster& k : cluster_shared_corners(quads)) {
    if (k.size() < 2) continue;
    const double n = double(k.size());
    geom::Point src{}, dst{};
    for (const auto& [p, c] : k) {
      src.x += quads[p].src[c].x / n, src.y += quads[p].src[c].y / n;
      dst.x += quads[p].dst[c].x / n, dst.y += quads[p].dst[c].y / n;
    }
    for (const auto& [p, c] : k) quads[p].src[c] = src, quads[p].dst[c] = dst;
  }
}

// One plane without a valid map fails the whole build, so plane numbers in the result always equal
// those in the input.
std::optional<PerspectivePlanes> build_perspective_warp(std::span<const PlaneQuad> quads) {
  if (quads.empty()) return std::nullopt;
  // Joining works on a copy; the caller's quads stay as they are.
  std::vector<PlaneQuad> joined(quads.begin(), quads.end());
  join_shared_corners(joined);
  constexpr std::array<double, 4> kUnit{0, 0, 1, 1};
  PerspectivePlanes out;
  for (size_t i = 0; i < joined.size(); ++i) {
    PerspectivePlane plane;
    const auto to_src = geom::rect_to_quad_homography(kUnit, joined[i].src);
    if (!to_src) return std::nullopt;
    const auto inverse = geom::invert_matrix3(*to_src);
    if (!inverse) return std::nullopt;
    const auto to_dst = geom::rect_to_quad_homography(kUnit, joined[i].dst);
    if (!to_dst) return std::nullopt;
    plane.unit_to_src = *to_src;
    plane.src_to_unit = *inverse;
    plane.unit_to_dst = *to_dst;
    plane.src_corners = joined[i].src;
    for (size_t e = 0; e < 4; ++e) {
      const geom::Point& a = joined[i].src[e];
      const geom::Point& b = joined[i].src[(e + 1) % 4];
      // The first matching plane in list order becomes the neighbour, so each edge has at most
      // one.
      for (size_t j = 0; j < joined.size() && !plane.neighbours[e]; ++j) {
        if (j == i) continue;
        for (size_t f = 0; f < 4; ++f) {
          const geom::Point& c = joined[j].src[f];
          const geom::Point& d = joined[j].src[(f + 1) % 4];
          // Two clockwise quads run along their shared edge in opposite directions, which the
          // second test covers. The first covers quads of opposite orientation.
          if ((coincide(a, c) && coincide(b, d)) || (coincide(a, d) && coincide(b, c))) {
            plane.neighbours[e] = j;
            break;
          }
        }
      }
    }
    out.planes.push_back(plane);
  }
  return out;
}

geom::Point perspective_warp_point(const PerspectivePlanes& planes, double x, double y) {
  if (planes.planes.empty()) return {x, y};
  const PerspectivePlane* chosen = nullptr;
  geom::Point uv{};
  for (const PerspectivePlane& p : planes.planes) {
    const geom::Point q = apply(p.src_to_unit, x, y);
    // The small slack keeps a point on a shared edge from falling between two planes through
    // rounding. Where planes overlap, the first in the list wins.
    if (q.x >= -1e-9 && q.x <= 1.000000001 && q.y >= -1e-9 && q.y <= 1.000000001) {
      chosen = &p;
      uv = q;
      break;
    }
  }
  if (!chosen) {
    double best = std::numeric_limits<double>::infinity();
    for (const PerspectivePlane& p : planes.planes) {
      double d = std::numeric_limits<double>::infinity();
      for (size_t e = 0; e < 4; ++e) d = std::min(d, segment_distance({x, y}, p.src_corners[e], p.src_corners[(e + 1) % 4]));
      // Testing for no choice yet takes the first plane even if its distance is not a finite
      // number, so `chosen` is never null below.
      if (d < best || !chosen) best = d, chosen = &p;
    }
    uv = apply(chosen->src_to_unit, x, y);
  }
  geom::Point out = apply(chosen->unit_to_dst, uv.x, uv.y);
  if (!std::isfinite(out.x) || !std::isfinite(out.y)) return {x, y};
  // Outside the plane the unit coordinates leave 0..1; clamping keeps the edge points on the edges
  // and the weights within 0..1.
  const double uc = std::clamp(uv.x, 0.0, 1.0), vc = std::clamp(uv.y, 0.0, 1.0);
  // Per edge, the point straight across on it and a weight that is 1 on that edge and falls
  // linearly to 0 at the opposite one.
  const std::array<std::pair<geom::Point, double>, 4> edges = {{
      {{uc, 0}, 1 - vc}, {{1, vc}, uc}, {{uc, 1}, vc}, {{0, vc}, 1 - uc}}};
  geom::Point blended = out;
  for (size_t e = 0; e < 4; ++e) {
    if (!chosen->neighbours[e]) continue;
    const auto& [pt, weight] = edges[e];
    if (!(weight > 0)) continue;
    const PerspectivePlane& n = planes.planes[*chosen->neighbours[e]];
    const geom::Point layout = apply(chosen->unit_to_src, pt.x, pt.y);
    const geom::Point nu = apply(n.src_to_unit, layout.x, layout.y);
    const geom::Point pn = apply(n.unit_to_dst, nu.x, nu.y);
    const geom::Point pt_dst = apply(chosen->unit_to_dst, pt.x, pt.y);
    // Moves the point by its share of half the gap between the two planes' mappings of the edge
    // point. If this plane sends it to x = 100 and the neighbour to 104, the shift is 2 on the
    // edge, 1 halfway across and 0 at the far side. The neighbour shifts by the opposite amount,
    // so both meet at 102.
    blended.x += weight * ((pt_dst.x + pn.x) / 2 - pt_dst.x);
    blended.y += weight * ((pt_dst.y + pn.y) / 2 - pt_dst.y);
  }
  if (!std::isfinite(blended.x) || !std::isfinite(blended.y)) return out;
  return blended;
}

void straighten_perspective_planes(std::span<PlaneQuad> quads, StraightenMode mode) {
  join_shared_corners(quads);
  const std::vector<CornerCluster> clusters = cluster_shared_corners(quads);
  std::vector<geom::Point> points;
  std::vector<std::array<size_t, 4>> cluster_of(quads.size());
  for (size_t k = 0; k < clusters.size(); ++k) {
    // One working point per cluster, so moving a shared corner moves it for every plane that uses
    // it.
    points.push_back(quads[clusters[k].front().first].dst[clusters[k].front().second]);
    for (const auto& [p, c] : clusters[k]) cluster_of[p][c] = k;
  }
  for (size_t p = 0; p < quads.size(); ++p)
    for (size_t e = 0; e < 4; ++e) {
      // References into `points`, so each change is seen by the edges handled later; a later edge
      // can tilt one that was already levelled.
      geom::Point& a = points[cluster_of[p][e]];
      geom::Point& b = points[cluster_of[p][(e + 1) % 4]];
      const double dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
      // An edge from (0, 0) to (100, 10) has dx 100 and dy 10, so both ends get y = 5. An exact
      // diagonal counts as horizontal. In Straighten mode such edges are left alone, as steep ones
      // are in Level mode.
      if (mode != StraightenMode::Straighten && dx >= dy) {
        const double m = (a.y + b.y) / 2;
        a.y = m, b.y = m;
      } else if (mode != StraightenMode::Level && dx < dy) {
        const double m = (a.x + b.x) / 2;
        a.x = m, b.x = m;
      }
    }
  for (size_t k = 0; k < clusters.size(); ++k)
    for (const auto& [p, c] : clusters[k]) quads[p].dst[c] = points[k];
}

}  // namespace qv::algo
