// Stroke outlines: dashing, strips of smoothly connected segments, joins, caps and dots.
#include "vector/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace qv::vector {

namespace {

constexpr double kPi = std::numbers::pi;
// cos(25 degrees): flattened curve samples turning less than this continue the strip.
constexpr double kCos25 = 0.9063077870366499;
// Bounds the phase search; a finite pattern is always placed long before this.
constexpr size_t kMaxPhaseRounds = 4;

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
// The plain square root where the squares neither overflow nor lose their precision (lengths
// between 1e-150 and 1e150), a tenth of hypot's cost and within an ulp of it; hypot elsewhere.
double length(Point a) {
  const double s = a.x * a.x + a.y * a.y;
  return s > 1e-300 && s < 1e300 ? std::sqrt(s) : std::hypot(a.x, a.y);
}

// (0, 0) for a zero-length vector.
Point unit(Point a) {
  const double l = length(a);
  return l > 0 ? a * (1 / l) : Point{};
}

// Angle between polygon vertices that keeps the chord error of an arc of radius r within the
// tolerance. A NaN tolerance takes the finest step rather than reaching an integer conversion.
double arc_step(double tolerance, double r) {
  if (tolerance >= r) return kPi / 2;
  const double h = std::clamp(2 * std::acos(std::clamp(1 - tolerance / r, -1.0, 1.0)), 0.01, kPi / 2);
  return h >= 0.01 ? h : 0.01;
}

// ceil(span / step) vertices for an arc, at least `least`; span and step are bounded above, so the
// count is small, and a NaN span gives the least.
size_t arc_pieces(double span, double step, size_t least) {
  const double k = std::ceil(span / step);
  if (!(k >= static_cast<double>(least))) return least;
  return static_cast<size_t>(std::min(k, 4096.0));
}

// Radius of a polygon whose pieces subtend `delta` so that it keeps the area of the circle of radius r.
double area_corrected_radius(double r, double delta) {
  return delta >= 1e-9 ? r * std::sqrt(delta / std::sin(delta)) : r;
}

// The vertices of circle_polygon(centre, radius, tolerance) less the centre, into `out`.
void circle_offsets(double radius, double tolerance, std::vector<Point>& out) {
  const size_t n = arc_pieces(2 * kPi, arc_step(tolerance, radius), 8);
  const double delta = 2 * kPi / static_cast<double>(n);
  const double r = area_corrected_radius(radius, delta);
  out.resize(n);
  for (size_t j = 0; j < n; ++j) {
    const double a = static_cast<double>(j) * delta;
    out[j] = {r * std::cos(a), r * std::sin(a)};
  }
}

// Collects outline polygons up to a point budget; once the budget is spent it refuses everything.
class OutlineSink {
 public:
  OutlineSink(std::vector<OutlinePolygon>& out, size_t budget) : out_(out), remaining_(budget) {}

  bool full() const { return full_; }

  // Working lists of stroke_into, kept between the (often many, often tiny) dash pieces.
  std::vector<Point> points, left, right;
  std::vector<uint8_t> flags;
  OutlinePolygon join, last_join;

  // circle_polygon(centre, radius, tolerance). Every round cap and dot of a stroke has the same
  // radius, so the vertices' offsets from the centre (a sine and a cosine each) are worked out once
  // and kept; the sums with the centre are those circle_polygon forms.
  OutlinePolygon circle(Point centre, double radius, double tolerance) {
    if (!(radius == circle_radius_ && tolerance == circle_tolerance_)) {
      circle_offsets(radius, tolerance, circle_);
      circle_radius_ = radius;
      circle_tolerance_ = tolerance;
    }
    OutlinePolygon poly(circle_.size());
    for (size_t j = 0; j < poly.size(); ++j) poly[j] = {centre.x + circle_[j].x, centre.y + circle_[j].y};
    return poly;
  }

  void add(OutlinePolygon polygon) {
    if (full_) return;
    if (polygon.size() > remaining_) {
      full_ = true;
      return;
    }
    const size_t before = out_.size();
    add_outline_polygon(out_, std::move(polygon));
    if (out_.size() > before) remaining_ -= out_.back().size();
  }

 private:
  std::vector<OutlinePolygon>& out_;
  size_t remaining_;
  bool full_ = false;
  std::vector<Point> circle_;
  // NaN until the first circle: no radius compares equal to it.
  double circle_radius_ = std::numeric_limits<double>::quiet_NaN();
  double circle_tolerance_ = std::numeric_limits<double>::quiet_NaN();
};

void cap_into(Point p, Point t, double half, LineCap cap, double tolerance, OutlineSink& sink) {
  switch (cap) {
    case LineCap::Butt:
      return;
    case LineCap::Round:
      sink.add(sink.circle(p, half, tolerance));
      return;
    case LineCap::Square: {
      const Point m = Point{t.y, -t.x} * half;
      const Point ahead = t * half;
      sink.add({p + m, p + m + ahead, p - m + ahead, p - m});
      return;
    }
  }
}

// The join polygon at u between a segment arriving in the unit direction n_in and one leaving in n_out
// (both (0, 0) for a zero-length segment), on the outer side of the turn, written into `poly`: u, X,
// the points of the join's outer boundary, Y (X and Y the two segments' corners on that side). Empty
// where the path runs straight on. `left` tells whether the outer side is the one the strips' first
// points lie on. `poly` is a working list the caller keeps, so joins reuse its storage.
void join_polygon(Point u, Point n_in, Point n_out, bool anchor, const StrokeParams& params, double half,
                  double tolerance, OutlinePolygon& poly, bool& left) {
  poly.clear();
  const double d = dot(n_in, n_out);
  const double x = n_out.y * n_in.x - n_in.y * n_out.x;
  if (d > 0 && std::abs(x) < 1e-12) return;  // straight on
  const double s = x > 0 ? half : -half;
  left = x > 0;
  const Point X = u + Point{n_in.y, -n_in.x} * s;
  const Point Y = u + Point{n_out.y, -n_out.x} * s;
  const LineJoin kind = params.join == LineJoin::Round ? LineJoin::Round : anchor ? params.join : LineJoin::Miter;
  switch (kind) {
    case LineJoin::Round: {
      const double phi0 = std::atan2(X.y - u.y, X.x - u.x);
      const double phi1 = std::atan2(Y.y - u.y, Y.x - u.x);
      double sweep = phi1 - phi0;
      if (sweep > kPi) sweep -= 2 * kPi;
      if (sweep < -kPi) sweep += 2 * kPi;
      // A U-turn: the side comes from the sign of the (tiny) cross product.
      if (std::abs(x) < 1e-12) sweep = s > 0 ? kPi : -kPi;
      const size_t k = arc_pieces(std::abs(sweep), arc_step(tolerance, half), 1);
      const double r = area_corrected_radius(half, std::abs(sweep) / static_cast<double>(k));
      poly.reserve(k + 2);
      poly.push_back(u);
      poly.push_back(X);
      for (size_t j = 1; j < k; ++j) {
        const double a = phi0 + static_cast<double>(j) * sweep / static_cast<double>(k);
        poly.push_back({u.x + r * std::cos(a), u.y + r * std::sin(a)});
      }
      poly.push_back(Y);
      return;
    }
    case LineJoin::Miter: {
      // The limit applies inside flattened curves too: at a cusp the two samples turn by nearly 180
      // degrees and an unlimited miter would be a spike hundreds of widths long.
      const double z = std::sqrt(std::max((d + 1) / 2, 0.0));
      if (z >= 1e-9 && 1 / z <= params.miter_limit) {
        const Point tip = u + unit((X - u) + (Y - u)) * (half / z);
        poly.assign({u, X, tip, Y});
        return;
      }
      poly.assign({u, X, Y});
      return;
    }
    case LineJoin::Bevel:
      poly.assign({u, X, Y});
      return;
  }
}

// Twice the signed area of the closed polygon `p`.
double twice_area(std::span<const Point> p) {
  double twice = 0;
  for (size_t i = 0, n = p.size(); i < n; ++i) {
    const Point a = p[i], b = p[i + 1 == n ? 0 : i + 1];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice;
}

// Twice the signed area of the strip whose sides are left[l0..] (forward) and right[r0..] (run back).
double strip_twice_area(std::span<const Point> left, std::span<const Point> right) {
  double twice = 0;
  auto edge = [&](Point a, Point b) { twice += a.x * b.y - b.x * a.y; };
  for (size_t i = 0; i + 1 < left.size(); ++i) edge(left[i], left[i + 1]);
  edge(left.back(), right.back());
  for (size_t i = right.size() - 1; i > 0; --i) edge(right[i], right[i - 1]);
  edge(right.front(), left.front());
  return twice;
}

// Points a run of merged strips and joins may hold before it is closed: outlines stay bounded pieces,
// so the point budget cuts a huge stroke between pieces rather than refusing one giant polygon.
constexpr size_t kMaxRunPoints = 4096;
// Twice the least area of a piece merged into a run; add_outline_polygon drops smaller polygons.
constexpr double kMinTwiceArea = 2e-12;

// How stroke_into lays out its pieces: merged into runs, or each apart (the tests' reference), and
// the second also with a join at every anchor, however gentle its turn.
enum class Pieces { Merged, Apart, EveryJoin };

void stroke_into(const FlatSubpath& subpath, const StrokeParams& params, double tolerance, OutlineSink& sink,
                 Pieces pieces = Pieces::Merged) {
  const bool merge_pieces = pieces == Pieces::Merged;
  const double half = params.width / 2;
  std::vector<Point>& P = sink.points;
  std::vector<uint8_t>& F = sink.flags;
  P.clear();
  F.clear();
  for (size_t i = 0; i < subpath.points.size(); ++i) {
    const Point p = subpath.points[i];
    if (!P.empty() && length(p - P.back()) < 1e-9) continue;
    P.push_back(p);
    F.push_back(i < subpath.knot_flags.size() ? (subpath.knot_flags[i] != 0) : 1);
  }
  bool closed = subpath.closed;
  if (closed && P.size() >= 2 && length(P.front() - P.back()) < 1e-9) {
    P.pop_back();
    F.pop_back();
  }
  closed = closed && P.size() >= 3;
  const size_t n = P.size();
  if (n == 0) return;
  if (n == 1) {
    const Point p = P[0];
    if (params.cap == LineCap::Round) {
      sink.add(sink.circle(p, half, tolerance));
    } else if (params.cap == LineCap::Square) {
      sink.add({{p.x - half, p.y - half}, {p.x + half, p.y - half}, {p.x + half, p.y + half}, {p.x - half, p.y + half}});
    }
    return;
  }

  const size_t segments = closed ? n : n - 1;
  // Whether the join at an anchor turning by a gentle angle (cosine c) adds nothing to the strip with
  // the miter offset corner: a miter within its limit is exactly that corner, and a round join's arc
  // lies within the tolerance of it (its polygon would have no vertex of its own there). Most anchors
  // of a smooth path turn this gently; as join polygons, each would end the strip there and take its
  // inner side in to the pivot and out again, which rows then have to cut apart.
  const auto gentle_join_is_corner = [&](double c) {
    if (pieces == Pieces::EveryJoin) return false;
    const double z = std::sqrt(std::max((c + 1) / 2, 0.0));
    switch (params.join) {
      case LineJoin::Miter: return z >= 1e-9 && 1 / z <= params.miter_limit;
      case LineJoin::Round: return half * (1 / z - 1) <= tolerance;
      case LineJoin::Bevel: return false;
    }
    return false;
  };
  std::vector<Point>& left = sink.left;
  std::vector<Point>& right = sink.right;
  OutlinePolygon& join = sink.join;
  OutlinePolygon& last_join = sink.last_join;
  left.clear();
  right.clear();
  // left and right hold a run of strips and the joins between them, merged into one polygon: the
  // join's outer points go on its outer side, the pivot u on the inner one. As chains the run is the
  // sum of its strips and joins, each wound the common (positive) way, so its winding is the number of
  // pieces over a point and it fills their union with fewer, longer boundaries. A piece that is not
  // clearly positive is kept apart as before. The current strip starts at strip_l / strip_r; where the
  // run holds a join, undo_l / undo_r are where it stood before it.
  size_t strip_l = 0, strip_r = 0;
  size_t undo_l = 0, undo_r = 0;
  bool run_has_join = false, new_strip = true;
  const auto emit_run = [&](size_t nl, size_t nr) {
    OutlinePolygon poly;
    poly.reserve(nl + nr);
    poly.insert(poly.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(nl));
    poly.insert(poly.end(), std::make_reverse_iterator(right.begin() + static_cast<std::ptrdiff_t>(nr)),
                right.rend());
    sink.add(std::move(poly));
  };
  // Each segment's vector, length and unit direction are worked out once: as the segment leaving u in
  // one step, they are the arriving segment of the next.
  Point w = P[1] - P[0];
  double len_out = length(w);
  Point tw = len_out > 0 ? w * (1 / len_out) : Point{};
  for (size_t m = 0; m < segments && !sink.full(); ++m) {
    const Point o = P[m];
    // Indices wrap by a compare: m + 1 <= n, and a division per segment cost more than its strip.
    const size_t ui = m + 1 == n ? 0 : m + 1;
    const Point u = P[ui];
    const Point v = w;
    const double len = len_out;
    // The same unit vector as unit(v), from the length already at hand.
    const Point tv = tw;
    const Point nrm = len > 0 ? Point{v.y, -v.x} * (half / len) : Point{};
    if (new_strip) {
      strip_l = left.size();
      strip_r = right.size();
      left.push_back(o + nrm);
      right.push_back(o - nrm);
      new_strip = false;
    }
    const bool has_next = m + 1 < segments;
    const Point next = P[ui + 1 == n ? 0 : ui + 1];
    if (has_next || closed) {
      w = next - u;
      len_out = length(w);
      tw = len_out > 0 ? w * (1 / len_out) : Point{};
    }
    if (has_next) {
      const double c = dot(tv, tw);
      // The strip turns at the miter offset where the overlap on the inner side fits in half of
      // either segment: the strips' union is then the strip with that corner.
      const bool fits =
          c >= kCos25 && half * std::sqrt(std::max((1 - c) / (1 + c), 0.0)) < 0.5 * std::min(len, len_out);
      const bool through = F[ui] ? c > 0.999999999999 || (fits && gentle_join_is_corner(c)) : fits;
      if (through) {
        const Point n_out = len_out > 0 ? Point{w.y, -w.x} * (half / len_out) : Point{};
        // The miter offset unit(nrm + n_out) * half / sqrt((1 + c) / 2): both normals are half long
        // with cosine c between them, so |nrm + n_out| = half * sqrt(2 (1 + c)) and the offset is
        // their sum over 1 + c, without a square root (c > 0.9 on this path).
        const Point a = (nrm + n_out) * (1 / (1 + c));
        left.push_back(u + a);
        right.push_back(u - a);
        continue;
      }
    }
    left.push_back(u + nrm);
    right.push_back(u - nrm);
    const double strip2 = strip_twice_area(std::span<const Point>(left).subspan(strip_l),
                                           std::span<const Point>(right).subspan(strip_r));
    if (!(strip2 >= kMinTwiceArea) && run_has_join) {
      // The run so far ends as it did before its last join; that join and this strip stand alone.
      emit_run(undo_l, undo_r);
      sink.add(std::move(last_join));
      left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(strip_l));
      right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(strip_r));
      strip_l = strip_r = 0;
      run_has_join = false;
    }
    const bool joined = has_next || closed;
    join.clear();
    bool join_left = false;
    if (joined) join_polygon(u, tv, tw, F[ui] != 0, params, half, tolerance, join, join_left);
    // The join at the first point of a closed subpath stays apart: the run would have to close on
    // itself.
    if (strip2 >= kMinTwiceArea && has_next && merge_pieces &&
        left.size() + right.size() + join.size() < kMaxRunPoints) {
      const double join2 = join_left ? twice_area(join) : -twice_area(join);
      if (join.empty() || join2 >= kMinTwiceArea) {
        undo_l = left.size();
        undo_r = right.size();
        if (join.empty()) {  // straight on: both sides pass through u, so the chains still add up
          left.push_back(u);
          right.push_back(u);
        } else if (join_left) {
          left.insert(left.end(), join.begin() + 2, join.end() - 1);
          right.push_back(u);
        } else {
          right.insert(right.end(), join.begin() + 2, join.end() - 1);
          left.push_back(u);
        }
        std::swap(last_join, join);
        run_has_join = true;
        new_strip = true;
        continue;
      }
    }
    emit_run(left.size(), right.size());
    left.clear();
    right.clear();
    run_has_join = false;
    new_strip = true;
    if (!join.empty()) sink.add(std::move(join));
  }
  if (!closed) {
    cap_into(P[0], unit(P[0] - P[1]), half, params.cap, tolerance, sink);
    cap_into(P[n - 1], unit(P[n - 1] - P[n - 2]), half, params.cap, tolerance, sink);
  }
}

// Hands each dash piece of `subpath` to `emit` as soon as it is finished (the piece is reused
// afterwards); `emit` returns false to stop.
template <typename Emit>
void walk_dashes(const FlatSubpath& subpath, std::span<const double> dashes, double dash_offset, Emit&& emit) {
  std::vector<double> lengths;
  lengths.reserve(dashes.size() * 2);
  double total = 0;
  for (double d : dashes) lengths.push_back(std::fmax(d, 0.0));  // NaN counts as 0
  if (lengths.size() % 2 != 0) lengths.insert(lengths.end(), lengths.begin(), lengths.end());
  for (double l : lengths) total += l;
  if (!(total > 1e-9) || !std::isfinite(total) || subpath.points.size() < 2) {
    emit(subpath);
    return;
  }
  const size_t count = lengths.size();

  std::vector<Point> pts = subpath.points;
  std::vector<uint8_t> flags(subpath.knot_flags.begin(),
                             subpath.knot_flags.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(subpath.knot_flags.size(), pts.size())));
  flags.resize(pts.size(), 1);
  if (subpath.closed) {
    pts.push_back(pts.front());
    flags.push_back(1);
  }

  double u = std::fmod(std::isfinite(dash_offset) ? dash_offset : 0.0, total);
  if (u < 0) u += total;
  size_t i = 0;
  // At phase 0 the pattern starts with its first entry even when that is a zero-length dash, so a
  // dotted line has its first dot on the first point.
  for (size_t guard = 0; u > 0 && u >= lengths[i] && guard < kMaxPhaseRounds * count; ++guard) {
    u -= lengths[i];
    i = (i + 1) % count;
  }
  double r = lengths[i] - u;

  FlatSubpath piece;
  if (i % 2 == 0) {
    piece.points.push_back(pts[0]);
    piece.knot_flags.push_back(1);
  }
  size_t steps = 0;
  for (size_t k = 0; k + 1 < pts.size() && steps < kMaxDashSteps; ++k) {
    const Point A = pts[k], B = pts[k + 1];
    const double l = length(B - A);
    double q = 0;
    while (l - q > 1e-12 && steps < kMaxDashSteps) {
      ++steps;
      const double s = std::min(r, l - q);
      q += s;
      const bool at_end = l - q <= 1e-12;
      const Point M = at_end ? B : A + (B - A) * (q / l);
      if (i % 2 == 0) {
        piece.points.push_back(M);
        piece.knot_flags.push_back(at_end ? flags[k + 1] : 1);
      }
      r -= s;
      if (r <= 1e-12) {
        i = (i + 1) % count;
        r = lengths[i];
        if (i % 2 != 0) {
          if (!emit(std::as_const(piece))) return;
          piece.points.clear();
          piece.knot_flags.clear();
        } else {
          piece.points.assign(1, M);
          piece.knot_flags.assign(1, 1);
        }
      }
    }
  }
  // A zero-length dash reached exactly at the end is complete: it is the last dot.
  if (piece.points.size() >= 2 || (piece.points.size() == 1 && i % 2 == 0 && r <= 1e-12)) emit(std::as_const(piece));
}

}  // namespace

void add_outline_polygon(std::vector<OutlinePolygon>& out, OutlinePolygon polygon) {
  const double area = twice_area(polygon) / 2;
  // A non-finite area means a vertex the filler would drop, which would leave the polygon open.
  if (!(std::abs(area) >= 1e-12) || !std::isfinite(area)) return;
  if (area < 0) std::reverse(polygon.begin(), polygon.end());
  out.push_back(std::move(polygon));
}

OutlinePolygon circle_polygon(Point centre, double radius, double tolerance) {
  OutlinePolygon poly;
  circle_offsets(radius, tolerance, poly);
  for (Point& q : poly) q = {centre.x + q.x, centre.y + q.y};
  return poly;
}

void add_cap(Point p, Point direction, double half_width, LineCap cap, double tolerance,
             std::vector<OutlinePolygon>& out) {
  OutlineSink sink(out, kMaxOutlinePoints);
  cap_into(p, direction, half_width, cap, tolerance, sink);
}

std::vector<FlatSubpath> dash_subpath(const FlatSubpath& subpath, std::span<const double> dashes,
                                      double dash_offset) {
  std::vector<FlatSubpath> pieces;
  walk_dashes(subpath, dashes, dash_offset, [&](const FlatSubpath& piece) {
    pieces.push_back(piece);
    return true;
  });
  return pieces;
}

void stroke_subpath(const FlatSubpath& subpath, const StrokeParams& params, double tolerance,
                    std::vector<OutlinePolygon>& out) {
  if (!(std::isfinite(params.width) && params.width > 0)) return;
  OutlineSink sink(out, kMaxOutlinePoints);
  stroke_into(subpath, params, tolerance, sink, Pieces::Merged);
}

namespace {

std::vector<OutlinePolygon> stroke_pieces(std::span<const FlatSubpath> subpaths, const StrokeParams& params,
                                          double tolerance, Pieces pieces) {
  std::vector<OutlinePolygon> out;
  if (!(std::isfinite(params.width) && params.width > 0)) return out;
  OutlineSink sink(out, kMaxOutlinePoints);
  const bool dashed = std::any_of(params.dashes.begin(), params.dashes.end(), [](double d) { return d > 0; });
  for (const FlatSubpath& sp : subpaths) {
    if (sink.full()) break;
    if (!dashed) {
      stroke_into(sp, params, tolerance, sink, pieces);
      continue;
    }
    walk_dashes(sp, params.dashes, params.dash_offset, [&](const FlatSubpath& piece) {
      stroke_into(piece, params, tolerance, sink, pieces);
      return !sink.full();
    });
  }
  return out;
}

FlattenedPath outline_of(const Path& path, const StrokeParams& params, double tolerance, Pieces pieces) {
  std::vector<OutlinePolygon> polygons;
  if (std::isfinite(params.width) && params.width > 0) {
    // fmin/fmax so that a NaN tolerance falls back to the width-based one.
    const double flat_tolerance = std::fmax(std::fmin(4 * tolerance, 0.1 * std::fmax(params.width, 0.01)), 0.001);
    polygons = stroke_pieces(flatten_subpaths(path, flat_tolerance), params, tolerance, pieces);
  }
  FlattenedPath out;
  add_polylines(out, polygons, static_cast<uint8_t>(SubpathOp::Combine), static_cast<uint8_t>(FillRule::NonZero));
  return out;
}

}  // namespace

std::vector<OutlinePolygon> stroke_subpaths(std::span<const FlatSubpath> subpaths, const StrokeParams& params,
                                            double tolerance) {
  return stroke_pieces(subpaths, params, tolerance, Pieces::Merged);
}

FlattenedPath stroke_outline(const Path& path, const StrokeParams& params, double tolerance) {
  return outline_of(path, params, tolerance, Pieces::Merged);
}

FlattenedPath detail::stroke_outline_apart(const Path& path, const StrokeParams& params, double tolerance) {
  return outline_of(path, params, tolerance, Pieces::Apart);
}

FlattenedPath detail::stroke_outline_every_join(const Path& path, const StrokeParams& params, double tolerance) {
  return outline_of(path, params, tolerance, Pieces::EveryJoin);
}

}  // namespace qv::vector
