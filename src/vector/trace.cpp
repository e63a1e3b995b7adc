// Bitmap tracing: marching squares over the samples, corner detection on the resulting polygons and
// least-squares cubic fitting between corners.
#include "vector/trace.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fault.hpp"

namespace qv::vector {

namespace {

constexpr double kCornerArc = 1.5;  // pixels of outline over which turning is measured
// A turn of at least 60 degrees; the bias keeps exact 60-degree turns (cos = 0.5 after rounding) in.
constexpr double kCornerStraightness = 0.5000000000000001;
constexpr int kMaxFitDepth = 40;
constexpr int kNewtonRounds = 6;

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
// Coordinates here are pixel positions within an int32 rect, so the plain form cannot overflow.
double length(Point a) { return std::sqrt(a.x * a.x + a.y * a.y); }

Point unit(Point a) {
  const double l = length(a);
  return l > 1e-12 ? a * (1 / l) : Point{};
}

struct EdgeKeyHash {
  size_t operator()(const EdgeKey& k) const noexcept {
    uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= k.vertical;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<size_t>(h);
  }
};

bool key_less(const EdgeKey& a, const EdgeKey& b) {
  return std::tie(a.y, a.x, a.vertical) < std::tie(b.y, b.x, b.vertical);
}

// The samples of one band of rows, [r0, r1) of the rect, with the border value everywhere else.
struct BandSamples {
  const float* values = nullptr;
  int64_t r0 = 0, r1 = 0, width = 0;
  int32_t x0 = 0, y0 = 0;
  double border = 0;

  double at(int64_t i, int64_t j) const {
    if (i < 0 || i >= width || j < r0 || j >= r1) return border;
    return values[static_cast<size_t>((j - r0) * width + i)];
  }

  // Where the 0.5 level crosses the grid edge, interpolated between its two sample centres.
  Point point(const EdgeKey& k) const {
    const double a = at(k.x, k.y);
    const double b = k.vertical ? at(k.x, k.y + 1) : at(k.x + 1, k.y);
    double t = 0.5;
    if (!(std::abs(b - a) <= 1e-9)) {
      t = std::clamp((0.5 - a) / (b - a), 0.0, 1.0);
      if (std::isnan(t)) t = 0.5;  // infinite samples; NaN samples never border an edge
    }
    const double cx = static_cast<double>(x0) + static_cast<double>(k.x) + 0.5;
    const double cy = static_cast<double>(y0) + static_cast<double>(k.y) + 0.5;
    return k.vertical ? Point{cx, cy + t} : Point{cx + t, cy};
  }
};

bool inside(double v) { return v >= 0.5; }

// The directed links each marching-squares case adds between the sides of its cell, indexed by the
// inside corners as TL*1 + TR*2 + BR*4 + BL*8.
enum Side : uint8_t { kTop, kBottom, kLeft, kRight };
struct CellLinks {
  uint8_t count;
  Side from[2], to[2];
};
constexpr CellLinks kCellLinks[16] = {
    {0, {}, {}},
    {1, {kLeft}, {kTop}},
    {1, {kTop}, {kRight}},
    {1, {kLeft}, {kRight}},
    {1, {kRight}, {kBottom}},
    {2, {kLeft, kRight}, {kTop, kBottom}},  // saddle, corners apart
    {1, {kTop}, {kBottom}},
    {1, {kLeft}, {kBottom}},
    {1, {kBottom}, {kLeft}},
    {1, {kBottom}, {kTop}},
    {2, {kTop, kBottom}, {kRight, kLeft}},  // saddle, corners apart
    {1, {kBottom}, {kRight}},
    {1, {kRight}, {kLeft}},
    {1, {kRight}, {kTop}},
    {1, {kTop}, {kLeft}},
    {0, {}, {}},
};
constexpr CellLinks kJoinedSaddle5 = {2, {kLeft, kRight}, {kBottom, kTop}};
constexpr CellLinks kJoinedSaddle10 = {2, {kTop, kBottom}, {kLeft, kRight}};

// Point at arc length `arc` from P[k] walking in direction `step` (+1 or -1) along the closed
// polygon; after a whole round without reaching it, the last point reached.
Point walk_arc(const Contour& P, size_t k, int step, double arc = kCornerArc) {
  const size_t n = P.size();
  double travelled = 0;
  size_t j = k;
  for (size_t taken = 0; taken < n; ++taken) {
    const size_t nx = step > 0 ? (j + 1) % n : (j + n - 1) % n;
    const double l = length(P[nx] - P[j]);
    if (travelled + l >= arc) return P[j] + (P[nx] - P[j]) * ((arc - travelled) / l);
    travelled += l;
    j = nx;
  }
  return P[j];
}

double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

// Distance of q from the line through a along the unit direction d.
double line_distance(Point q, Point a, Point d) { return std::abs(cross(q - a, d)); }

// The level cuts a corner: marching squares cross the corner cell diagonally, up to half a sample in
// from where the two sides meet. Where both sides run straight for a stretch past the cut, the corner
// goes back to where their lines cross; a corner between bends keeps its traced point.
struct TracedCorner {
  size_t index = 0;
  Point at;
  Point in_dir, out_dir;  // along the outline, into and out of the corner
  bool snapped = false;
};

constexpr double kSideNear = 1.5, kSideFar = 3.0;  // where a side's line is read, in samples from the corner
constexpr double kStraight = 0.05;                // how far a straight side's points may stray from its line
constexpr double kCutReach = 1.0;                 // how far a snapped corner may lie from its traced point

TracedCorner traced_corner(const Contour& P, size_t m) {
  TracedCorner c;
  c.index = m;
  c.at = P[m];
  const Point b1 = walk_arc(P, m, -1, kSideNear), b2 = walk_arc(P, m, -1, kSideFar);
  const Point f1 = walk_arc(P, m, +1, kSideNear), f2 = walk_arc(P, m, +1, kSideFar);
  c.in_dir = unit(b1 - b2);
  c.out_dir = unit(f2 - f1);
  const double turn = cross(c.in_dir, c.out_dir);
  if (length(c.in_dir) < 0.5 || length(c.out_dir) < 0.5 || std::abs(turn) < 0.5) return c;
  // Both sides straight over the stretch read: the points between lie on the lines.
  const double mid = (kSideNear + kSideFar) / 2;
  if (line_distance(walk_arc(P, m, -1, mid), b1, c.in_dir) > kStraight ||
      line_distance(walk_arc(P, m, +1, mid), f1, c.out_dir) > kStraight)
    return c;
  const double s = cross(f1 - b1, c.out_dir) / turn;
  const Point meet = b1 + c.in_dir * s;
  if (!(s >= 0) || !(dot(f1 - meet, c.out_dir) >= 0) || !(length(meet - P[m]) <= kCutReach)) return c;
  c.at = meet;
  c.snapped = true;
  return c;
}

// The run of polygon points from corner `a` to corner `b` with snapped corners in place of the cut:
// the points near a snapped corner that are off the side leaving it (or entering the next) give way
// to the corner itself.
void corner_run(const Contour& P, const TracedCorner& a, const TracedCorner& b, std::vector<Point>& run) {
  const size_t n = P.size();
  const size_t count = (a.index == b.index ? n : (b.index + n - a.index) % n) + 1;
  size_t first = 0, last = count - 1;
  if (a.snapped) {
    double arc = 0;
    while (first + 1 < last && line_distance(P[(a.index + first) % n], a.at, a.out_dir) > kStraight && arc < kSideNear) {
      arc += length(P[(a.index + first + 1) % n] - P[(a.index + first) % n]);
      ++first;
    }
  }
  if (b.snapped) {
    double arc = 0;
    while (last > first + 1 && line_distance(P[(a.index + last) % n], b.at, b.in_dir) > kStraight && arc < kSideNear) {
      arc += length(P[(a.index + last) % n] - P[(a.index + last - 1) % n]);
      --last;
    }
  }
  run.clear();
  run.push_back(a.at);
  for (size_t k = first; k <= last; ++k) {
    const Point& q = P[(a.index + k) % n];
    if (k == 0 || k == count - 1) continue;  // the corners themselves are the run's ends
    if (!(std::abs(q.x - run.back().x) <= 1e-9 && std::abs(q.y - run.back().y) <= 1e-9)) run.push_back(q);
  }
  run.push_back(b.at);
}

std::vector<size_t> find_corners(const Contour& P) {
  const size_t n = P.size();
  std::vector<double> seg(n), c(n);
  for (size_t k = 0; k < n; ++k) seg[k] = length(P[(k + 1) % n] - P[k]);
  for (size_t k = 0; k < n; ++k) {
    const Point b = walk_arc(P, k, -1), f = walk_arc(P, k, +1);
    c[k] = dot(unit(P[k] - b), unit(f - P[k]));
  }
  auto is_corner = [&](size_t m) {
    if (!(c[m] < kCornerStraightness)) return false;
    // Following vertices up to (and including) the one where the arc reaches the window.
    double arc = 0;
    for (size_t j = m;;) {
      arc += seg[j];
      j = (j + 1) % n;
      if (j == m) return true;
      if (c[j] < c[m]) return false;
      if (arc >= kCornerArc) break;
    }
    // The vertex before m always, further ones while the arc stays inside the window; an equal
    // value before m wins, so the first of equally sharp neighbours is the corner.
    arc = 0;
    for (size_t j = m, first = 1;; first = 0) {
      const size_t p = (j + n - 1) % n;
      arc += seg[p];
      if (p == m) return true;
      if (!first && !(arc < kCornerArc)) break;
      if (c[p] <= c[m]) return false;
      j = p;
    }
    return true;
  };
  std::vector<size_t> corners;
  for (size_t m = 0; m < n; ++m)
    if (is_corner(m)) corners.push_back(m);
  return corners;
}

Point bezier_at(const CubicSegment& b, double t) {
  const double mt = 1 - t;
  const double b0 = mt * mt * mt, b1 = 3 * mt * mt * t, b2 = 3 * mt * t * t, b3 = t * t * t;
  return {b0 * b[0].x + b1 * b[1].x + b2 * b[2].x + b3 * b[3].x, b0 * b[0].y + b1 * b[1].y + b2 * b[2].y + b3 * b[3].y};
}

Subpath contour_subpath(const std::vector<FittedSegment>& segs, SubpathOp op) {
  Subpath sp{true, {}, op};
  const size_t k = segs.size();
  sp.knots.reserve(k);
  for (size_t i = 0; i < k; ++i) {
    const CubicSegment& s = segs[i].curve;
    sp.knots.push_back(Knot{s[0], segs[(i + k - 1) % k].curve[2], s[1], !segs[i].corner});
  }
  return sp;
}

}  // namespace

namespace {

// A directed piece of the level through one cell, with the point where it enters the cell.
struct Link {
  EdgeKey from, to;
  Point at;
  bool followed = false;
};

constexpr int64_t kBandRows = 31;  // cell rows per band: 32 sample rows, 2.5 MB at 20,000 columns

// The links of cell rows [yb, ye) (row -1 lies above the rect; row h - 1 is the last with samples
// below it). The band's samples, rows yb to ye, are asked of `rows` into `buffer`.
void band_links(const Rect& rect, float border, const CoverageRows& rows, int64_t yb, int64_t ye,
                std::vector<float>& buffer, std::vector<Link>& out) {
  const int64_t w = rect.width(), h = rect.height();
  BandSamples g;
  g.r0 = std::max<int64_t>(yb, 0);
  g.r1 = std::min<int64_t>(ye + 1, h);
  g.width = w;
  g.x0 = rect.x0;
  g.y0 = rect.y0;
  g.border = border;
  if (g.r1 > g.r0) {
    buffer.resize(static_cast<size_t>((g.r1 - g.r0) * w));
    rows(g.r0, g.r1, std::span<float>(buffer));
  }
  g.values = buffer.data();
  // Inside flags of two sample rows as bits, bit c for column c - 1 (columns -1 and width are border
  // samples): 64 cells are checked at once, and only cells whose corners disagree are looked at.
  const size_t cols = static_cast<size_t>(w) + 2;
  const size_t words = cols / 64 + 2;
  std::vector<uint64_t> upper(words), lower(words), raw(words);
  const bool border_in = inside(border);
  auto fill_row = [&](std::vector<uint64_t>& row, int64_t j) {
    if (j < g.r0 || j >= g.r1) {
      std::fill(row.begin(), row.end(), border_in ? ~uint64_t{0} : 0);
      return;
    }
    // Sample i at bit i of `raw`, eight samples a byte.
    const float* v = g.values + (j - g.r0) * w;
    std::fill(raw.begin(), raw.end(), 0);
    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    for (; i + 8 <= w; i += 8) {
      const int lo = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(v + i), half));
      const int hi = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(v + i + 4), half));
      bytes[i / 8] = static_cast<unsigned char>(lo | hi << 4);
    }
#endif
    for (; i < w; ++i)
      if (v[i] >= 0.5f) raw[static_cast<size_t>(i) / 64] |= uint64_t{1} << (i % 64);
    // On little-endian bytes, byte k holds bits 8k .. 8k + 7 of the words: shift everything up by one
    // column and put the border columns in.
    uint64_t carry = border_in ? 1 : 0;
    for (size_t k = 0; k < words; ++k) {
      const uint64_t word = raw[k];
      row[k] = (word << 1) | carry;
      carry = word >> 63;
    }
    // The right border column and every bit beyond it.
    const size_t last = static_cast<size_t>(w) + 1;
    const uint64_t beyond = ~uint64_t{0} << (last % 64);
    row[last / 64] = border_in ? row[last / 64] | beyond : row[last / 64] & ~beyond;
    for (size_t k = last / 64 + 1; k < words; ++k) row[k] = border_in ? ~uint64_t{0} : 0;
  };
  auto bit = [](const std::vector<uint64_t>& row, size_t c) -> int { return int(row[c / 64] >> (c % 64) & 1); };
  fill_row(lower, yb);
  const size_t cells = static_cast<size_t>(w) + 1;  // cell c spans columns c and c + 1
  for (int64_t y = yb; y < ye; ++y) {
    std::swap(upper, lower);
    fill_row(lower, y + 1);
    for (size_t k = 0; k * 64 < cells; ++k) {
      const uint64_t u = upper[k], l = lower[k];
      const uint64_t u1 = (u >> 1) | (upper[k + 1] << 63), l1 = (l >> 1) | (lower[k + 1] << 63);
      uint64_t mixed = (u ^ u1) | (l ^ l1) | (u ^ l);
      while (mixed != 0) {
        const size_t c = k * 64 + static_cast<size_t>(std::countr_zero(mixed));
        mixed &= mixed - 1;
        if (c >= cells) break;
        const int64_t x = static_cast<int64_t>(c) - 1;
        const int cell = bit(upper, c) | bit(upper, c + 1) << 1 | bit(lower, c + 1) << 2 | bit(lower, c) << 3;
        const EdgeKey sides[4] = {{x, y, 0}, {x, y + 1, 0}, {x, y, 1}, {x + 1, y, 1}};  // T, B, L, R
        const CellLinks* links_here = &kCellLinks[cell];
        // Saddles: the mean decides whether the two inside corners connect through the cell.
        if ((cell == 5 || cell == 10) && (g.at(x, y) + g.at(x + 1, y) + g.at(x + 1, y + 1) + g.at(x, y + 1)) / 4 >= 0.5)
          links_here = cell == 5 ? &kJoinedSaddle5 : &kJoinedSaddle10;
        for (uint8_t n = 0; n < links_here->count; ++n) {
          const EdgeKey from = sides[links_here->from[n]];
          out.push_back({from, sides[links_here->to[n]], g.point(from)});
        }
      }
    }
  }
}

// The links of every cell row, band by band on the task pool, in row order.
std::vector<Link> all_links(const Rect& rect, float border, const CoverageRows& rows) {
  const int64_t h = rect.height();
  const int64_t cell_rows = h + 1, bands = (cell_rows + kBandRows - 1) / kBandRows;
  std::vector<std::vector<Link>> per_band(static_cast<size_t>(bands));
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, bands, 1), [&](const tbb::blocked_range<int64_t>& r) {
    std::vector<float> buffer;
    for (int64_t b = r.begin(); b != r.end(); ++b) {
      const int64_t yb = -1 + b * kBandRows, ye = std::min<int64_t>(yb + kBandRows, h);
      band_links(rect, border, rows, yb, ye, buffer, per_band[static_cast<size_t>(b)]);
    }
  });
  size_t total = 0;
  for (const auto& v : per_band) total += v.size();
  std::vector<Link> links;
  links.reserve(total);
  for (auto& v : per_band) links.insert(links.end(), v.begin(), v.end());
  return links;
}

}  // namespace

std::vector<Contour> trace_contours(std::span<const float> samples, const Rect& rect, float border) {
  QV_ASSERT(samples.size() == rect.area(), "coverage length mismatch");
  const int64_t w = rect.width();
  return trace_contours_by_rows(rect, border, [&](int64_t r0, int64_t r1, std::span<float> out) {
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(r0 * w), static_cast<size_t>((r1 - r0) * w), out.begin());
  });
}

std::vector<Contour> trace_contours_by_rows(const Rect& rect, float border, const CoverageRows& rows) {
  std::vector<Contour> contours;
  if (rect.empty()) return contours;  // nothing but border: uniformly inside or outside
  std::vector<Link> links = all_links(rect, border, rows);

  // Each grid edge starts at most one link (the contour leaves a cell through it once), so an
  // open-addressing table from source key to link index is the whole map; following a link marks
  // it instead of erasing it.
  size_t capacity = 16;
  while (capacity < links.size() * 2) capacity <<= 1;
  const size_t mask = capacity - 1;
  std::vector<size_t> slots(capacity, 0);  // link index + 1; 0 is empty
  for (size_t i = 0; i < links.size(); ++i)
    for (size_t s = EdgeKeyHash{}(links[i].from) & mask;; s = (s + 1) & mask)
      if (slots[s] == 0) {
        slots[s] = i + 1;
        break;
      }
  auto find = [&](const EdgeKey& k) -> Link* {
    for (size_t s = EdgeKeyHash{}(k)&mask; slots[s] != 0; s = (s + 1) & mask)
      if (links[slots[s] - 1].from == k) return &links[slots[s] - 1];
    return nullptr;
  };

  std::vector<size_t> order(links.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key_less(links[a].from, links[b].from); });

  Contour raw;
  for (size_t first : order) {
    if (links[first].followed) continue;
    const EdgeKey start = links[first].from;
    raw.clear();
    for (Link* cur = &links[first];;) {
      raw.push_back(cur->at);
      cur->followed = true;
      if (cur->to == start) break;
      Link* next = find(cur->to);
      if (next == nullptr || next->followed) break;
      cur = next;
    }
    Contour contour;
    contour.reserve(raw.size());
    for (const Point& p : raw)
      if (contour.empty() || !(std::abs(p.x - contour.back().x) <= 1e-9 && std::abs(p.y - contour.back().y) <= 1e-9))
        contour.push_back(p);
    if (contour.size() > 2) contours.push_back(std::move(contour));
  }
  return contours;
}

CubicSegment generate_bezier(std::span<const Point> p, std::span<const double> u, Point t0, Point t1) {
  const size_t n = p.size();
  const Point first = p.front(), last = p.back();
  double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = u[i], mt = 1 - t;
    const double b0 = mt * mt * mt, b1 = 3 * mt * mt * t, b2 = 3 * mt * t * t, b3 = t * t * t;
    const Point a1 = t0 * b1, a2 = t1 * b2;
    const Point r = p[i] - first * (b0 + b1) - last * (b2 + b3);
    c11 += dot(a1, a1);
    c12 += dot(a1, a2);
    c22 += dot(a2, a2);
    x1 += dot(a1, r);
    x2 += dot(a2, r);
  }
  const double det = c11 * c22 - c12 * c12;
  double alpha1 = 0, alpha2 = 0;
  if (std::abs(det) > 1e-12) {
    alpha1 = (c22 * x1 - c12 * x2) / det;
    alpha2 = (c11 * x2 - c12 * x1) / det;
  }
  const double chord = length(last - first);
  // Handles that vanish or point backwards make a poor curve; fall back to thirds of the chord.
  if (alpha1 < 1e-6 * chord || alpha2 < 1e-6 * chord) alpha1 = alpha2 = chord / 3;
  return {first, first + t0 * alpha1, last + t1 * alpha2, last};
}

std::pair<double, size_t> max_error(std::span<const Point> p, const CubicSegment& curve, std::span<const double> u) {
  const size_t n = p.size();
  if (n < 3) return {0.0, n / 2};
  double err = -1;
  size_t split = n / 2;
  for (size_t i = 1; i + 1 < n; ++i) {
    const Point d = bezier_at(curve, u[i]) - p[i];
    const double e = dot(d, d);
    if (e >= err) {
      err = e;
      split = i;
    }
  }
  return {std::max(err, 0.0), split};
}

std::vector<double> reparameterise(std::span<const Point> p, const CubicSegment& b, std::span<const double> u) {
  std::vector<double> out(u.begin(), u.end());
  const Point d1[3] = {(b[1] - b[0]) * 3, (b[2] - b[1]) * 3, (b[3] - b[2]) * 3};
  const Point d2[2] = {(d1[1] - d1[0]) * 2, (d1[2] - d1[1]) * 2};
  for (size_t i = 0; i < p.size(); ++i) {
    const double t = u[i], mt = 1 - t;
    const Point q = bezier_at(b, t) - p[i];
    const Point q1 = d1[0] * (mt * mt) + d1[1] * (2 * mt * t) + d1[2] * (t * t);
    const Point q2 = d2[0] * mt + d2[1] * t;
    const double d = dot(q1, q1) + dot(q, q2);
    if (!(std::abs(d) >= 1e-12)) continue;
    const double nt = std::clamp(t - dot(q, q1) / d, 0.0, 1.0);
    if (!std::isnan(nt)) out[i] = nt;
  }
  return out;
}

void fit_cubic(std::span<const Point> p, Point t0, Point t1, double error_limit, int depth,
               std::vector<FittedSegment>& out) {
  const size_t n = p.size();
  if (n < 2) return;
  if (n == 2 || depth > kMaxFitDepth) {
    const double d = length(p[n - 1] - p[0]);
    out.push_back({{p[0], p[0] + t0 * (d / 3), p[n - 1] + t1 * (d / 3), p[n - 1]}, false});
    return;
  }
  std::vector<double> u(n, 0.0);
  for (size_t i = 1; i < n; ++i) u[i] = u[i - 1] + length(p[i] - p[i - 1]);
  if (u[n - 1] > 0)
    for (double& v : u) v /= u[n - 1];

  CubicSegment curve = generate_bezier(p, u, t0, t1);
  auto [err, split] = max_error(p, curve, u);
  if (err < error_limit) {
    out.push_back({curve, false});
    return;
  }
  if (err < 16 * error_limit) {
    for (int round = 0; round < kNewtonRounds; ++round) {
      u = reparameterise(p, curve, u);
      curve = generate_bezier(p, u, t0, t1);
      std::tie(err, split) = max_error(p, curve, u);
      if (err < error_limit) {
        out.push_back({curve, false});
        return;
      }
    }
  }
  const size_t s = std::clamp<size_t>(split, 1, n - 2);
  Point tc = unit(p[s - 1] - p[s + 1]);
  if (length(tc) < 0.5) tc = unit(p[s - 1] - p[s]);
  fit_cubic(p.subspan(0, s + 1), t0, tc, error_limit, depth + 1, out);
  fit_cubic(p.subspan(s), tc * -1, t1, error_limit, depth + 1, out);
}

namespace {

Path fit_contours(const std::vector<Contour>& contours, double tolerance) {
  Path path;
  // NaN tolerance takes the finest limit.
  const double limit = std::fmax(tolerance * 0.5, 0.05);
  const double e = limit * limit;
  std::vector<FittedSegment> segs;
  std::vector<Point> run;
  std::vector<TracedCorner> traced;
  for (const Contour& P : contours) {
    const size_t n = P.size();
    segs.clear();
    const std::vector<size_t> corners = find_corners(P);
    if (corners.empty()) {
      run.assign(P.begin(), P.end());
      run.push_back(P[0]);
      const Point t0 = unit(P[1] - P[n - 1]);
      fit_cubic(run, t0, t0 * -1, e, 0, segs);
    } else {
      traced.clear();
      for (size_t m : corners) traced.push_back(traced_corner(P, m));
      for (size_t ci = 0; ci < traced.size(); ++ci) {
        const TracedCorner& a = traced[ci];
        const TracedCorner& b = traced[(ci + 1) % traced.size()];
        corner_run(P, a, b, run);
        const size_t count = run.size();
        const Point t0 = a.snapped ? a.out_dir : unit(run[1] - run[0]);
        const Point t1 = b.snapped ? b.in_dir * -1 : unit(run[count - 2] - run[count - 1]);
        const size_t before = segs.size();
        fit_cubic(run, t0, t1, e, 0, segs);
        if (segs.size() > before) segs[before].corner = true;
      }
    }
    if (segs.empty()) continue;
    path.subpaths.push_back(contour_subpath(segs, path.subpaths.empty() ? SubpathOp::Combine : SubpathOp::Exclude));
  }
  return path;
}

}  // namespace

Path trace_bitmap(std::span<const float> samples, const Rect& rect, float border, double tolerance) {
  return fit_contours(trace_contours(samples, rect, border), tolerance);
}

Path trace_coverage_rows(const Rect& rect, float border, double tolerance, const CoverageRows& rows) {
  return fit_contours(trace_contours_by_rows(rect, border, rows), tolerance);
}

}  // namespace qv::vector
