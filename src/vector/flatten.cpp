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

namespace {

// Curve pieces one path may be flattened into. Each cubic is capped at 65536 pieces, but hostile
// coordinates (1e12 and beyond) reach that cap on every segment; past this total, every curve's count
// is scaled down alike, so such a path costs bounded memory and time. Real paths stay far below it.
constexpr uint64_t kMaxPathPieces = uint64_t{1} << 21;

size_t segment_count(const Subpath& sp) {
  const size_t n = sp.knots.size();
  return n < 2 ? 0 : sp.closed ? n : n - 1;
}

// The piece count of every segment of `sp` in order (0 for a straight one) onto `counts`; returns
// their sum.
uint64_t curve_pieces(const Subpath& sp, double tolerance, std::vector<uint32_t>& counts) {
  uint64_t total = 0;
  const auto& k = sp.knots;
  for (size_t s = 1; s <= segment_count(sp); ++s) {
    const Knot& a = k[s - 1];
    const Knot& b = k[s % k.size()];
    uint32_t n = 0;
    if (!is_straight(a.anchor, a.out_ctrl, b.in_ctrl, b.anchor))
      n = piece_count(a.anchor, a.out_ctrl, b.in_ctrl, b.anchor, tolerance);
    counts.push_back(n);
    total += n;
  }
  return total;
}

// How the curves of some subpaths are cut: the factor every piece count is multiplied by (1 unless
// the subpaths could exceed the budget and do), and, where the budget had to be checked, the counts
// it was checked with (see curve_pieces), which flattening then reads instead of working them out
// a second time.
struct PieceCounts {
  double scale = 1.0;
  std::vector<uint32_t> counts;
};

PieceCounts piece_counts(std::span<const Subpath> subpaths, double tolerance) {
  PieceCounts pc;
  uint64_t segments = 0;
  for (const Subpath& sp : subpaths) segments += segment_count(sp);
  if (segments <= kMaxPathPieces / 65536) return pc;  // cannot exceed it
  pc.counts.reserve(segments);
  uint64_t total = 0;
  for (const Subpath& sp : subpaths) total += curve_pieces(sp, tolerance, pc.counts);
  if (total > kMaxPathPieces) pc.scale = static_cast<double>(kMaxPathPieces) / static_cast<double>(total);
  return pc;
}

// Flattens into `pts`, and into `flags` unless it is null (filling needs only the points). `counts`,
// unless null, points at the segments' piece counts as piece_counts gave them, and is moved past them.
void flatten_into(const Subpath& subpath, double tolerance, double scale, const uint32_t*& counts,
                  std::vector<Point>& pts, std::vector<uint8_t>* flags) {
  const auto& knots = subpath.knots;
  const size_t n_knots = knots.size();
  if (n_knots == 0) return;
  auto push = [&](Point p, uint8_t flag) {
    pts.push_back(p);
    if (flags) flags->push_back(flag);
  };
  auto mark_last = [&] {
    if (flags) flags->back() = 1;
  };
  push(knots[0].anchor, 1);
  const size_t segments = n_knots < 2 ? 0 : subpath.closed ? n_knots : n_knots - 1;
  for (size_t s = 1; s <= segments; ++s) {
    // The same segments as subpath_segments, without building the list.
    const Knot& ka = knots[s - 1];
    const Knot& kb = knots[s == n_knots ? 0 : s];
    const Point p0 = ka.anchor, c1 = ka.out_ctrl, c2 = kb.in_ctrl, p3 = kb.anchor;
    const uint32_t known = counts ? *counts++ : 0;
    if (counts ? known == 0 : is_straight(p0, c1, c2, p3)) {
      if (near(pts.back(), p3, 1e-12))
        mark_last();
      else
        push(p3, 1);
      continue;
    }
    uint32_t n = counts ? known : piece_count(p0, c1, c2, p3, tolerance);
    if (scale < 1.0) n = std::max<uint32_t>(1, static_cast<uint32_t>(n * scale));
    for (uint32_t i = 1; i <= n; ++i) {
      const Point p = bezier(p0, c1, c2, p3, static_cast<double>(i) / n);
      if (near(pts.back(), p, 1e-12)) {
        if (i == n) mark_last();
        continue;
      }
      push(p, i == n ? 1 : 0);
    }
  }
  if (subpath.closed && pts.size() >= 2 && near(pts.front(), pts.back(), 1e-12)) {
    pts.pop_back();
    if (flags) {
      flags->pop_back();
      flags->front() = 1;
    }
  }
}

struct SortKey {
  uint64_t key;  // unsigned total order
  uint32_t index;
};

// The working lists of add_polylines, kept per thread: a stroke outline's edge list runs to
// hundreds of kilobytes, and fresh lists of that size cost a page fault per page on every call.
struct SortScratch {
  std::vector<SortKey> keys, other;
  std::vector<uint32_t> position;
  std::vector<size_t> bounds;
  std::vector<uint32_t> counts, band;
  std::vector<PathEdge> edges;
  std::vector<uint32_t> links;

  // Lists grown past this many entries (a few megabytes in all) are given back after use rather
  // than kept by every thread.
  static constexpr size_t kKept = size_t{1} << 16;
  void trim() {
    if (keys.capacity() > kKept) std::vector<SortKey>().swap(keys);
    if (other.capacity() > kKept) std::vector<SortKey>().swap(other);
    if (position.capacity() > kKept) std::vector<uint32_t>().swap(position);
    if (counts.capacity() > kKept) std::vector<uint32_t>().swap(counts);
    if (band.capacity() > kKept) std::vector<uint32_t>().swap(band);
    if (edges.capacity() > kKept) std::vector<PathEdge>().swap(edges);
    if (links.capacity() > kKept) std::vector<uint32_t>().swap(links);
  }
};

SortScratch& sort_scratch() {
  thread_local SortScratch s;
  return s;
}

// Stable sort by key that exploits the order edges arrive in: along a polyline, the edges of a
// part running down come with rising y_top and those of a part running up with falling y_top, so the
// list is a few monotone runs. Descending runs are reversed (they hold no equal keys, so stability
// holds), then neighbouring runs are merged until one is left.
void stable_sort_keys(std::span<SortKey> keys, SortScratch& scratch) {
  const size_t n = keys.size();
  if (n < 2) return;
  std::vector<size_t>& bounds = scratch.bounds;
  bounds.assign(1, 0);
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    if (j < n && keys[j].key < keys[i].key) {
      while (j < n && keys[j].key < keys[j - 1].key) ++j;
      std::reverse(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(j));
    } else {
      while (j < n && keys[j].key >= keys[j - 1].key) ++j;
    }
    bounds.push_back(j);
    i = j;
  }
  if (bounds.size() <= 2) return;
  // Each level merges neighbouring runs into the other buffer (std::merge takes the left run's entry
  // first on equal keys, so the sort stays stable); merging in place cost a buffer per pair.
  auto less = [](const SortKey& a, const SortKey& b) { return a.key < b.key; };
  std::vector<SortKey>& other = scratch.other;
  other.resize(n);
  SortKey* from = keys.data();
  SortKey* to = other.data();
  while (bounds.size() > 2) {
    size_t kept = 1;
    for (size_t r = 0; r + 1 < bounds.size(); r += 2) {
      const size_t lo = bounds[r], mid = bounds[r + 1];
      const size_t hi = r + 2 < bounds.size() ? bounds[r + 2] : mid;
      std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, less);
      bounds[kept++] = hi;
    }
    bounds.resize(kept);
    std::swap(from, to);
  }
  if (from != keys.data()) std::copy(from, from + n, keys.data());
}

// The same order (stable by key) without the merge passes, which many short runs (the outline of a
// long stroke) make many: a counting sort into as many bands of height as there are edges, then an
// insertion sort inside each band (a crowded band by a general stable sort, so that no input makes
// this quadratic). Bands follow y, so the order across them is the order of the keys. The keys of
// `edges` (numbered from `first`) are written in that order straight into `out`, with no list in
// the order added to sort or copy back. [lo, hi] bounds every top. False, with nothing written,
// where the bounds are not finite.
bool band_sorted_keys(std::span<const PathEdge> edges, uint32_t first, double lo, double hi,
                      std::span<SortKey> out, SortScratch& scratch) {
  const size_t n = edges.size();
  if (n < 64) return false;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hi - lo)) return false;
  const double scale = hi > lo ? static_cast<double>(n) / (hi - lo) : 0;
  // Each edge's band is worked out once, for the count and again for the scatter.
  std::vector<uint32_t>& counts = scratch.counts;
  std::vector<uint32_t>& band = scratch.band;
  counts.assign(n + 1, 0);
  band.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint32_t>(std::min(static_cast<size_t>((edges[i].y_top - lo) * scale), n - 1));
    band[i] = b;
    ++counts[b + 1];
  }
  for (size_t b = 1; b <= n; ++b) counts[b] += counts[b - 1];
  for (size_t i = 0; i < n; ++i)
    out[counts[band[i]]++] = {static_cast<uint64_t>(total_order_key(edges[i].y_top)) ^ (uint64_t{1} << 63),
                              first + static_cast<uint32_t>(i)};
  // counts[b] is now where band b ends.
  size_t start = 0;
  for (size_t b = 0; b < n; ++b) {
    const size_t end = counts[b];
    if (end - start > 32) {
      std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.begin() + static_cast<std::ptrdiff_t>(end),
                       [](const SortKey& l, const SortKey& r) { return l.key < r.key; });
    } else {
      for (size_t i = start + 1; i < end; ++i) {
        const SortKey x = out[i];
        size_t j = i;
        for (; j > start && x.key < out[j - 1].key; --j) out[j] = out[j - 1];
        out[j] = x;
      }
    }
    start = end;
  }
  return true;
}

}  // namespace

FlatSubpath flatten_subpath(const Subpath& subpath, double tolerance) {
  FlatSubpath out;
  out.closed = subpath.closed;
  const PieceCounts pc = piece_counts({&subpath, 1}, tolerance);
  const uint32_t* counts = pc.counts.empty() ? nullptr : pc.counts.data();
  flatten_into(subpath, tolerance, pc.scale, counts, out.points, &out.knot_flags);
  return out;
}

std::vector<FlatSubpath> flatten_subpaths(const Path& path, double tolerance) {
  std::vector<FlatSubpath> out;
  out.reserve(path.subpaths.size());
  const PieceCounts pc = piece_counts(path.subpaths, tolerance);
  const uint32_t* counts = pc.counts.empty() ? nullptr : pc.counts.data();
  for (const Subpath& sp : path.subpaths) {
    FlatSubpath& f = out.emplace_back();
    f.closed = sp.closed;
    flatten_into(sp, tolerance, pc.scale, counts, f.points, &f.knot_flags);
  }
  return out;
}

FlattenedPath flatten_path(const Path& path, double tolerance) {
  FlattenedPath fp;
  fp.inverted = path.inverted;
  const auto rule = static_cast<uint8_t>(path.fill_rule);
  const auto& sps = path.subpaths;
  const PieceCounts pc = piece_counts(sps, tolerance);
  const uint32_t* counts = pc.counts.empty() ? nullptr : pc.counts.data();
  std::vector<std::vector<Point>> run;
  for (size_t i = 0; i < sps.size();) {
    // A run is one subpath plus the Join subpaths that follow it; the first run is always Combine.
    const uint8_t op = i == 0 ? uint8_t{0} : static_cast<uint8_t>(sps[i].op);
    size_t j = i, used = 0;
    do {
      if (run.size() <= used) run.emplace_back();
      run[used].clear();
      flatten_into(sps[j], tolerance, pc.scale, counts, run[used++], nullptr);
      ++j;
    } while (j < sps.size() && sps[j].op == SubpathOp::Join);
    add_polylines(fp, std::span<const std::vector<Point>>(run.data(), used), op, rule);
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
  const size_t old_count = edges.size();
  size_t segments = 0;
  for (const auto& pl : polylines) segments += pl.size() >= 2 ? pl.size() : 0;
  edges.reserve(old_count + segments);
  links.reserve(old_count + segments);
  // The bounds grow in locals and are stored once: the edges' coordinates stored meanwhile might,
  // for all the compiler knows, be the path's bounds, which would then go through memory each time.
  bool has_bounds = path.has_bounds;
  Point lo = path.min, hi = path.max;
  auto widen = [&](Point p) {
    if (!has_bounds) {
      lo = hi = p;
      has_bounds = true;
    }
    lo.x = std::min(lo.x, p.x);
    lo.y = std::min(lo.y, p.y);
    hi.x = std::max(hi.x, p.x);
    hi.y = std::max(hi.y, p.y);
  };
  // Consecutive segments running the same way in y share their joint: the lower one continues the
  // upper one. Each edge comes with its winding (0 for no edge), kept at hand rather than read back.
  auto link = [&](uint32_t prev, int32_t prev_w, uint32_t next, int32_t next_w) {
    if (prev_w == 0 || prev_w != next_w) return;
    if (prev_w > 0)
      links[prev] = next;
    else
      links[next] = prev;
  };
  for (const auto& pl : polylines) {
    const size_t n = pl.size();
    if (n < 2) continue;
    uint32_t first = kNoEdge, prev = kNoEdge;
    int32_t first_w = 0, prev_w = 0;
    bool a_finite = std::isfinite(pl[0].x) && std::isfinite(pl[0].y);
    // Whether point i is in the bounds already, as the end of the finite segment before it.
    bool a_counted = false;
    for (size_t i = 0; i < n; ++i) {
      // Segment i runs from point i to point i + 1; the last one closes the polyline.
      const Point a = pl[i], b = pl[i + 1 == n ? 0 : i + 1];
      const bool b_finite = std::isfinite(b.x) && std::isfinite(b.y);
      uint32_t e = kNoEdge;
      int32_t w = 0;
      // A segment touching a non-finite point adds nothing, not even to the bounds.
      const bool finite = a_finite && b_finite;
      if (finite) {
        if (!a_counted) widen(a);
        widen(b);
        if (a.y != b.y) {
          const bool down = a.y < b.y;
          const Point top = down ? a : b, bottom = down ? b : a;
          w = down ? 1 : -1;
          edges.push_back({top.x, top.y, bottom.y, (bottom.x - top.x) / (bottom.y - top.y), w, operand});
          links.push_back(kNoEdge);
          e = static_cast<uint32_t>(edges.size() - 1);
        }
      }
      if (i == 0) {
        first = e;
        first_w = w;
      } else {
        link(prev, prev_w, e, w);
      }
      prev = e;
      prev_w = w;
      a_finite = b_finite;
      a_counted = finite;
    }
    if (n > 2) link(prev, prev_w, first, first_w);
  }
  path.has_bounds = has_bounds;
  path.min = lo;
  path.max = hi;

  // Sort by y_top, ties in the order added, and carry the links through the permutation. Edges of
  // earlier operands are already sorted, so only the new ones need sorting before a merge.
  SortScratch& scratch = sort_scratch();
  std::vector<SortKey>& keys = scratch.keys;
  const auto n = static_cast<uint32_t>(edges.size());
  keys.resize(n);
  const auto key_of = [&](uint32_t i) -> SortKey {
    return {static_cast<uint64_t>(total_order_key(edges[i].y_top)) ^ (uint64_t{1} << 63), i};
  };
  for (uint32_t i = 0; i < old_count; ++i) keys[i] = key_of(i);
  const std::span<SortKey> added = std::span<SortKey>(keys).subspan(old_count);
  // Every top is the y of a finite point, so the path's bounds bound them all.
  if (!band_sorted_keys(std::span<const PathEdge>(edges).subspan(old_count), static_cast<uint32_t>(old_count),
                        path.min.y, path.max.y, added, scratch)) {
    for (uint32_t i = static_cast<uint32_t>(old_count); i < n; ++i) keys[i] = key_of(i);
    stable_sort_keys(added, scratch);
  }
  std::inplace_merge(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(old_count), keys.end(),
                     [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
  std::vector<uint32_t>& position = scratch.position;
  position.resize(n);
  for (uint32_t i = 0; i < n; ++i) position[keys[i].index] = i;
  // Each slot gathers its edge into a list kept per thread. The loads do not depend on one another,
  // where following the permutation's cycles in place made every edge wait for the one before it to
  // arrive from the cache. The lists then trade places with the path's unless they have grown far
  // beyond it: a path is often kept (glyph outlines), and must not keep a list sized for the largest
  // path this thread has built.
  std::vector<PathEdge>& moved = scratch.edges;
  std::vector<uint32_t>& moved_links = scratch.links;
  moved.resize(n);
  moved_links.resize(n);
  for (uint32_t j = 0; j < n; ++j) {
    moved[j] = edges[keys[j].index];
    const uint32_t l = links[keys[j].index];
    moved_links[j] = l == kNoEdge ? kNoEdge : position[l];
  }
  if (moved.capacity() <= 2 * size_t{n} + 64 && moved_links.capacity() <= 2 * size_t{n} + 64) {
    edges.swap(moved);
    links.swap(moved_links);
  } else {
    std::copy(moved.begin(), moved.end(), edges.begin());
    std::copy(moved_links.begin(), moved_links.end(), links.begin());
  }
  scratch.trim();
}

}  // namespace qv::vector
