// Flattening cubic subpaths into polylines, and building the sorted edge list from polylines.
#include <algorithm>
#include <cmath>

#include "vector/coverage.hpp"
#include "vector/total_order.hpp"

namespace qv::vector {

namespace {

bool near(Point a, Point b, double eps) { return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps; }

double norm(double x, double y) { return std::sqrt(x * x + y * y); }

// A segment whose control points sit on its chord (or that is a single point) adds only its end.
bool is_straight(Point p0, Point c1, Point c2, Point p3) {
  const double lx = p3.x - p0.x, ly = p3.y - p0.y;
  const double n = lx * lx + ly * ly;
  if (n < 1e-24) {
    // End points coincide: a point only when the handles sit on it too; a loop is a curve.
    return std::abs(c1.x - p0.x) < 1e-9 && std::abs(c1.y - p0.y) < 1e-9 && std::abs(c2.x - p0.x) < 1e-9 &&
           std::abs(c2.y - p0.y) < 1e-9;
  }
  const double len = std::sqrt(n);
  for (Point c : {c1, c2}) {
    const double dx = c.x - p0.x, dy = c.y - p0.y;
    const double dist = std::abs(lx * dy - ly * dx) / len;
    const double t = (lx * dx + ly * dy) / n;
    if (!(dist < 1e-9 && t >= -1e-9 && t <= 1.000000001)) return false;
  }
  return true;
}

// Piece count from the cubic's second differences (Wang's bound), with the tolerance tightened for
// small curves so they stay smooth and floored so tiny tolerances cannot explode the work.
uint32_t piece_count(Point p0, Point c1, Point c2, Point p3, double tolerance) {
  const double w = std::max(norm(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                            norm(c1.x - 2 * c2.x + p3.x, c1.y - 2 * c2.y + p3.y));
  const double len = norm(c1.x - p0.x, c1.y - p0.y) + norm(c2.x - c1.x, c2.y - c1.y) +
                     norm(p3.x - c2.x, p3.y - c2.y);
  const double cap = 0.001 * len;
  double tol = std::isnan(cap) ? tolerance : std::min(tolerance, cap);
  tol = std::max(tol, 1e-4);
  const double n = std::ceil(std::sqrt(0.75 * w / tol));
  if (!std::isfinite(n)) return 1;
  return static_cast<uint32_t>(std::clamp(n, 1.0, 65536.0));
}

Point bezier(Point p0, Point c1, Point c2, Point p3, double t) {
  const double mt = 1 - t;
  const double b0 = mt * mt * mt, b1 = 3 * mt * mt * t, b2 = 3 * mt * t * t, b3 = t * t * t;
  return {b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * p3.x, b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * p3.y};
}

}  // namespace

FlatSubpath flatten_subpath(const Subpath& subpath, double tolerance) {
  FlatSubpath out;
  out.closed = subpath.closed;
  const auto& knots = subpath.knots;
  if (knots.empty()) return out;
  auto& pts = out.points;
  auto& flags = out.knot_flags;
  pts.push_back(knots[0].anchor);
  flags.push_back(1);
  for (const CubicSegment& seg : subpath_segments(subpath)) {
    const auto& [p0, c1, c2, p3] = seg;
    if (is_straight(p0, c1, c2, p3)) {
      if (near(pts.back(), p3, 1e-12)) {
        flags.back() = 1;
      } else {
        pts.push_back(p3);
        flags.push_back(1);
      }
      continue;
    }
    const uint32_t n = piece_count(p0, c1, c2, p3, tolerance);
    for (uint32_t i = 1; i <= n; ++i) {
      const Point p = bezier(p0, c1, c2, p3, static_cast<double>(i) / n);
      if (near(pts.back(), p, 1e-12)) {
        if (i == n) flags.back() = 1;
        continue;
      }
      pts.push_back(p);
      flags.push_back(i == n ? 1 : 0);
    }
  }
  if (out.closed && pts.size() >= 2 && near(pts.front(), pts.back(), 1e-12)) {
    pts.pop_back();
    flags.pop_back();
    flags.front() = 1;
  }
  return out;
}

std::vector<FlatSubpath> flatten_subpaths(const Path& path, double tolerance) {
  std::vector<FlatSubpath> out;
  out.reserve(path.subpaths.size());
  for (const Subpath& sp : path.subpaths) out.push_back(flatten_subpath(sp, tolerance));
  return out;
}

FlattenedPath flatten_path(const Path& path, double tolerance) {
  FlattenedPath fp;
  fp.inverted = path.inverted;
  const auto rule = static_cast<uint8_t>(path.fill_rule);
  const auto& sps = path.subpaths;
  std::vector<std::vector<Point>> run;
  for (size_t i = 0; i < sps.size();) {
    // A run is one subpath plus the Join subpaths that follow it; the first run is always Combine.
    const uint8_t op = i == 0 ? uint8_t{0} : static_cast<uint8_t>(sps[i].op);
    run.clear();
    size_t j = i;
    do {
      run.push_back(std::move(flatten_subpath(sps[j], tolerance).points));
      ++j;
    } while (j < sps.size() && sps[j].op == SubpathOp::Join);
    add_polylines(fp, run, op, rule);
    i = j;
  }
  return fp;
}

void add_polylines(FlattenedPath& path, std::span<const std::vector<Point>> polylines, uint8_t op,
                   uint8_t fill_rule) {
  const auto operand = static_cast<uint32_t>(path.operands.size());
  path.operands.push_back({fill_rule, op});
  if (op != 0 && operand != 0) path.all_combine = false;
  auto& edges = path.edges;
  auto& links = path.links;
  if (links.size() != edges.size()) links.assign(edges.size(), kNoEdge);
  // Adds the edge of segment a -> b; returns its index, or kNoEdge when the segment adds none.
  auto add_segment = [&](Point a, Point b) -> uint32_t {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return kNoEdge;
    if (!path.has_bounds) {
      path.min = path.max = a;
      path.has_bounds = true;
    }
    for (Point p : {a, b}) {
      path.min.x = std::min(path.min.x, p.x);
      path.min.y = std::min(path.min.y, p.y);
      path.max.x = std::max(path.max.x, p.x);
      path.max.y = std::max(path.max.y, p.y);
    }
    if (a.y == b.y) return kNoEdge;
    const bool down = a.y < b.y;
    const Point top = down ? a : b, bottom = down ? b : a;
    edges.push_back({top.x, top.y, bottom.y, (bottom.x - top.x) / (bottom.y - top.y), down ? 1 : -1, operand});
    links.push_back(kNoEdge);
    return static_cast<uint32_t>(edges.size() - 1);
  };
  // Consecutive segments running the same way in y share their joint: the lower one continues the
  // upper one.
  auto link = [&](uint32_t prev, uint32_t next) {
    if (prev == kNoEdge || next == kNoEdge || edges[prev].winding != edges[next].winding) return;
    if (edges[prev].winding > 0)
      links[prev] = next;
    else
      links[next] = prev;
  };
  for (const auto& pl : polylines) {
    const size_t n = pl.size();
    if (n < 2) continue;
    uint32_t first = kNoEdge, prev = kNoEdge;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t e = add_segment(pl[i], pl[(i + 1) % n]);  // the last one closes the polyline
      if (i == 0)
        first = e;
      else
        link(prev, e);
      prev = e;
    }
    if (n > 2) link(prev, first);
  }

  // Sort by y_top (ties keep their order) and carry the links through the permutation.
  std::vector<uint32_t> order(edges.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return total_order_key(edges[a].y_top) < total_order_key(edges[b].y_top);
  });
  std::vector<uint32_t> position(edges.size());
  for (uint32_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  std::vector<PathEdge> sorted(edges.size());
  std::vector<uint32_t> sorted_links(edges.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    sorted[i] = edges[order[i]];
    const uint32_t l = links[order[i]];
    sorted_links[i] = l == kNoEdge ? kNoEdge : position[l];
  }
  edges = std::move(sorted);
  links = std::move(sorted_links);
}

}  // namespace qv::vector
