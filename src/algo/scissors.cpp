// Live-wire path search for the magnetic lasso.
#include "algo/scissors.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "base/numeric.hpp"
#include "cms/luma.hpp"

namespace qv::algo {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

float read_clamped(const LumaImage& im, int64_t c, int64_t r) {
  const int64_t x = std::clamp<int64_t>(c, 0, int64_t(im.width) - 1);
  const int64_t y = std::clamp<int64_t>(r, 0, int64_t(im.height) - 1);
  return im.values[size_t(y) * im.width + size_t(x)];
}

struct Sobel {
  float gx, gy, magnitude;
};

Sobel sobel_at(const LumaImage& im, int64_t c, int64_t r) {
  const float tl = read_clamped(im, c - 1, r - 1), tm = read_clamped(im, c, r - 1), tr = read_clamped(im, c + 1, r - 1);
  const float ml = read_clamped(im, c - 1, r), mr = read_clamped(im, c + 1, r);
  const float bl = read_clamped(im, c - 1, r + 1), bm = read_clamped(im, c, r + 1), br = read_clamped(im, c + 1, r + 1);
  const float gx = 2 * mr + tr + br - tl - 2 * ml - bl;
  const float gy = 2 * bm + bl + br - tl - 2 * tm - tr;
  return {gx, gy, std::hypot(gx, gy)};
}

float contrast_threshold(float contrast) {
  return std::min(1.0f, std::max(0.0f, contrast)) * 1020.0f;  // NaN counts as 0
}

int32_t round_i32(double v) { return base::saturate_cast<int32_t>(std::round(v)); }

// Cuts the segment p..q to the box; false when nothing of it lies inside (or it is not finite).
bool clip_segment(double& px, double& py, double& qx, double& qy, double x0, double y0, double x1, double y1) {
  if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(qx) || !std::isfinite(qy)) return false;
  if (px >= x0 && px <= x1 && py >= y0 && py <= y1 && qx >= x0 && qx <= x1 && qy >= y0 && qy <= y1) return true;
  const double dx = qx - px, dy = qy - py;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {px - x0, x1 - px, py - y0, y1 - py};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 > t1) return false;
  const double ax = px + t0 * dx, ay = py + t0 * dy;
  qx = px + t1 * dx;
  qy = py + t1 * dy;
  px = ax;
  py = ay;
  return true;
}

struct QueueEntry {
  float cost;
  uint32_t index;
};
// What the search reads of a pixel stepped to, side by side (two to a cache line): the weighted
// gradient, zero-crossing and guide terms of its cost, its edge direction, and its search state.
struct alignas(32) Cell {
  float gradient = 0, crossing = 0, guide = 0;
  float distance = 0;
  float dir_x = 0, dir_y = 0;  // the edge direction, zero where there is no edge
  uint8_t open = 0;            // inside the corridor
  uint8_t settled = 0;
};

// The unit steps of the four axes a pixel has to its 8 neighbours, as the path cost divides them.
struct Axis {
  float ux, uy;
};
const Axis kAxes[4] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f / std::sqrt(2.0f), 1.0f / std::sqrt(2.0f)},
                       {1.0f / std::sqrt(2.0f), -1.0f / std::sqrt(2.0f)}};
// The 8 neighbours in search order, each one of the axes either way round.
struct Step {
  int dx, dy;
  size_t axis;
  int sign;
};
constexpr Step kSteps[8] = {{1, 0, 0, 1},  {-1, 0, 0, -1}, {0, 1, 1, 1},   {0, -1, 1, -1},
                            {1, 1, 2, 1},  {1, -1, 3, 1},  {-1, 1, 3, -1}, {-1, -1, 2, -1}};

// The queue's order, the lowest cost first and the lowest window index among equals, as one integer:
// every cost queued is a sum of non-negative terms (a NaN one is never queued), and the bits of
// non-negative floats order as their values do.
uint64_t queue_key(float cost, uint32_t index) {
  uint32_t bits;
  std::memcpy(&bits, &cost, sizeof bits);
  return uint64_t{bits} << 32 | index;
}

QueueEntry queue_entry(uint64_t key) {
  const auto bits = static_cast<uint32_t>(key >> 32);
  QueueEntry e;
  std::memcpy(&e.cost, &bits, sizeof bits);
  e.index = static_cast<uint32_t>(key);
  return e;
}

// A priority queue of keys for a search whose keys rarely fall below the last one taken: keys at or
// above it sit in buckets by the highest bit in which they differ from it, so a push is O(1) and each
// key moves down at most 64 times. A key below the last one taken (a step cost lost to rounding on a
// huge total, with a lower index) goes to a small binary heap that is drained first, so the keys come
// out in exactly ascending order either way.
class RadixQueue {
 public:
  bool empty() const { return size_ == 0; }
  void push(uint64_t key) {
    ++size_;
    if (key < last_) {
      below_.push_back(key);
      std::push_heap(below_.begin(), below_.end(), std::greater<uint64_t>());
      return;
    }
    buckets_[bucket(key)].push_back(key);
  }
  uint64_t pop() {
    --size_;
    if (!below_.empty()) {
      std::pop_heap(below_.begin(), below_.end(), std::greater<uint64_t>());
      const uint64_t key = below_.back();
      below_.pop_back();
      return key;
    }
    if (buckets_[0].empty()) {
      size_t i = 1;
      while (buckets_[i].empty()) ++i;
      std::vector<uint64_t>& from = buckets_[i];
      last_ = *std::min_element(from.begin(), from.end());
      for (const uint64_t key : from) buckets_[bucket(key)].push_back(key);
      from.clear();
    }
    const uint64_t key = buckets_[0].back();
    buckets_[0].pop_back();
    return key;
  }

 private:
  size_t bucket(uint64_t key) const { return key == last_ ? 0 : size_t(64 - __builtin_clzll(key ^ last_)); }
  std::array<std::vector<uint64_t>, 65> buckets_;
  std::vector<uint64_t> below_;
  uint64_t last_ = 0;
  size_t size_ = 0;
};

}  // namespace

LumaImage build_luma_image(std::span<const uint8_t> pixels, uint64_t width, uint64_t height, uint32_t channels) {
  LumaImage out;
  out.width = width;
  out.height = height;
  const size_t n = size_t(width * height);
  out.values.resize(n);
  const size_t step = std::max<uint32_t>(channels, 1);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = pixels.data() + i * step;
    out.values[i] = step >= 3 ? cms::luma(p[0], p[1], p[2]) : float(p[0]);
  }
  return out;
}

float box_mean3(std::span<const float> grid, size_t width, size_t height, int32_t x, int32_t y, int32_t dx,
                int32_t dy) {
  const int64_t cx = int64_t{x} + dx, cy = int64_t{y} + dy;
  float sum = 0;
  for (int64_t r = cy - 1; r <= cy + 1; ++r)
    for (int64_t c = cx - 1; c <= cx + 1; ++c) {
      const size_t rr = size_t(std::clamp<int64_t>(r, 0, int64_t(height) - 1));
      const size_t cc = size_t(std::clamp<int64_t>(c, 0, int64_t(width) - 1));
      sum += grid[rr * width + cc];
    }
  return sum / 9.0f;
}

std::vector<ScissorsPoint> trace_scissors_path(const ScissorsPathMap& map, int32_t x, int32_t y) {
  const int64_t wx = int64_t{x} - map.origin_x, wy = int64_t{y} - map.origin_y;
  if (wx < 0 || wy < 0 || wx >= int64_t(map.width) || wy >= map.height)
    return {{map.seed_x, map.seed_y}, {x, y}};
  std::vector<ScissorsPoint> path{{x, y}};
  size_t i = size_t(wy) * map.width + size_t(wx);
  // Each step moves to a pixel settled earlier, so the walk ends; the count guards a corrupt map.
  for (size_t steps = 0; steps < map.predecessor.size(); ++steps) {
    const uint32_t p = map.predecessor[i];
    if (p == ScissorsPathMap::kNoPredecessor || p >= map.predecessor.size()) break;
    path.push_back({map.origin_x + int32_t(p % map.width), map.origin_y + int32_t(p / map.width)});
    i = p;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

ScissorsPoint snap_to_edge(const LumaImage& image, float x, float y, float radius, float contrast) {
  const int64_t w = int64_t(image.width), h = int64_t(image.height);
  const int64_t xr = round_i32(x), yr = round_i32(y);
  const int64_t R = base::saturate_cast<int32_t>(std::ceil(radius > 1.0f ? radius : 1.0f));
  ScissorsPoint best{int32_t(std::clamp<int64_t>(xr, 0, w - 1)), int32_t(std::clamp<int64_t>(yr, 0, h - 1))};
  float best_score = -kInf;
  const float T = contrast_threshold(contrast);
  // Only offsets that land inside the image are considered, so the scan stops at its edges.
  for (int64_t dy = std::max(-R, -yr); dy <= std::min(R, h - 1 - yr); ++dy)
    for (int64_t dx = std::max(-R, -xr); dx <= std::min(R, w - 1 - xr); ++dx) {
      const float d = std::sqrt(float(dx * dx + dy * dy));
      if (d > radius) continue;
      const float magnitude = sobel_at(image, xr + dx, yr + dy).magnitude;
      if (magnitude < T) continue;
      const float score = magnitude - 2 * d;
      if (score > best_score) {
        best_score = score;
        best = {int32_t(xr + dx), int32_t(yr + dy)};
      }
    }
  return best;
}

std::vector<ScissorsPoint> magnetic_lasso_path(const LumaImage& image, int32_t start_x, int32_t start_y,
                                               std::span<const std::pair<float, float>> trail, float cursor_x,
                                               float cursor_y, float width, float contrast) {
  const int64_t W = int64_t(image.width), H = int64_t(image.height);
  const ScissorsPoint end = snap_to_edge(image, cursor_x, cursor_y, std::min(2 * width, 3.0f), contrast);
  std::vector<std::pair<float, float>> guide;
  guide.reserve(trail.size() + 3);
  guide.emplace_back(float(start_x), float(start_y));
  guide.insert(guide.end(), trail.begin(), trail.end());
  guide.emplace_back(cursor_x, cursor_y);
  guide.emplace_back(float(end.x), float(end.y));
  const float L = width > 1.0f ? width : 1.0f;

  double minx = kInf, miny = kInf, maxx = -kInf, maxy = -kInf;
  for (const auto& [x, y] : guide) {
    if (std::isnan(x) || std::isnan(y)) continue;
    minx = std::min(minx, double(x - L));
    miny = std::min(miny, double(y - L));
    maxx = std::max(maxx, double(x + L));
    maxy = std::max(maxy, double(y + L));
  }
  // Clamped as doubles: a far guide point must not overflow the integer arithmetic.
  const auto clamped = [](double v, int64_t lo, int64_t hi) {
    return static_cast<int64_t>(std::clamp(std::isnan(v) ? double(lo) : v, double(lo), double(hi)));
  };
  const int64_t x0 = clamped(std::floor(minx) - 1, 0, W - 1);
  const int64_t y0 = clamped(std::floor(miny) - 1, 0, H - 1);
  const int64_t x1 = clamped(std::ceil(maxx) + 2, x0 + 1, W);
  const int64_t y1 = clamped(std::ceil(maxy) + 2, y0 + 1, H);
  const size_t ww = size_t(x1 - x0), wh = size_t(y1 - y0), n = ww * wh;
  if (n >= ScissorsPathMap::kNoPredecessor) return {end};

  // The corridor: distance to the guide over L, sampled every half radius along each segment. A
  // segment is first cut to the window grown by L (beyond it no sample reaches a window pixel), so a
  // trail point far outside costs no more samples than one at the window's edge.
  std::vector<float> corridor(n, kInf);
  const double gx0 = double(x0) - L, gy0 = double(y0) - L, gx1 = double(x1 - 1) + L, gy1 = double(y1 - 1) + L;
  struct Sample {
    float cx, cy;
    int64_t c0, c1, r0, r1;
  };
  std::vector<Sample> samples;
  for (size_t k = 0; k + 1 < guide.size(); ++k) {
    double px = guide[k].first, py = guide[k].second, qx = guide[k + 1].first, qy = guide[k + 1].second;
    if (!clip_segment(px, py, qx, qy, gx0, gy0, gx1, gy1)) continue;
    const float Px = float(px), Py = float(py), Qx = float(qx), Qy = float(qy);
    const float len = std::hypot(Qx - Px, Qy - Py);
    const int64_t steps = std::max<int64_t>(base::saturate_cast<int64_t>(std::ceil(len / (0.5f * L))), 1);
    for (int64_t s = 0; s <= steps; ++s) {
      const float t = float(s) / float(steps);
      const float cx = Px + (Qx - Px) * t, cy = Py + (Qy - Py) * t;
      const int64_t c0 = clamped(std::floor(double(cx - L)) - double(x0), 0, int64_t(ww));
      const int64_t c1 = clamped(std::ceil(double(cx + L)) - double(x0), -1, int64_t(ww) - 1);
      const int64_t r0 = clamped(std::floor(double(cy - L)) - double(y0), 0, int64_t(wh));
      const int64_t r1 = clamped(std::ceil(double(cy + L)) - double(y0), -1, int64_t(wh) - 1);
      if (c0 <= c1 && r0 <= r1) samples.push_back({cx, cy, c0, c1, r0, r1});
    }
  }
  // Row by row on the pool: each pixel still takes its samples in guide order.
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, int64_t(wh), 8), [&](const tbb::blocked_range<int64_t>& rows) {
    for (int64_t r = rows.begin(); r < rows.end(); ++r) {
      float* row = corridor.data() + size_t(r) * ww;
      const float fy = float(y0 + r);
      for (const Sample& sm : samples) {
        if (r < sm.r0 || r > sm.r1) continue;
        const float dy = fy - sm.cy;
        for (int64_t c = sm.c0; c <= sm.c1; ++c) {
          const float d = std::hypot(float(x0 + c) - sm.cx, dy);
          if (d <= L) row[c] = std::min(row[c], d / L);
        }
      }
    }
  });

  // Local features of every window pixel, row by row on the pool. The Laplacian takes the 3 x 3 means
  // centred on the pixel and its four neighbours, so the means are formed once over the window grown
  // by one pixel.
  const size_t mw = ww + 2, mh = wh + 2;
  std::vector<float> means(mw * mh);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, mh, 16), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t r = rows.begin(); r < rows.end(); ++r)
      for (size_t c = 0; c < mw; ++c)
        means[r * mw + c] = box_mean3(image.values, size_t(W), size_t(H), int32_t(x0 + int64_t(c) - 1),
                                      int32_t(y0 + int64_t(r) - 1), 0, 0);
  });
  std::vector<float> magnitude(n), dir_x(n), dir_y(n), laplacian(n);
  // The first turn term of the path cost, per pixel and step axis: the angle between the pixel's edge
  // direction and the step turned to agree with it, whichever way the step goes. Formed here on the
  // pool, so the search looks it up for each pixel it settles.
  std::vector<float> turn_from(4 * n);
  std::vector<Cell> cells(n);
  const float maxmag = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, wh, 16), 1.0f,
      [&](const tbb::blocked_range<size_t>& rows, float top) {
        for (size_t r = rows.begin(); r < rows.end(); ++r)
          for (size_t c = 0; c < ww; ++c) {
            const size_t i = r * ww + c;
            const Sobel sb = sobel_at(image, x0 + int64_t(c), y0 + int64_t(r));
            magnitude[i] = sb.magnitude;
            if (sb.magnitude > 0.001f) {
              const float dx = sb.gy / sb.magnitude, dy = -sb.gx / sb.magnitude;
              dir_x[i] = dx;
              dir_y[i] = dy;
              for (size_t k = 0; k < 4; ++k) {
                const Axis& ax = kAxes[k];
                turn_from[i * 4 + k] = std::acos(std::clamp(std::abs(dx * ax.ux + dy * ax.uy), -1.0f, 1.0f));
              }
            }
            const float* m = means.data() + (r + 1) * mw + (c + 1);
            laplacian[i] = m[1] + m[-1] + m[mw] + m[-ptrdiff_t(mw)] - 4 * m[0];
            top = std::max(top, sb.magnitude);
          }
        return top;
      },
      [](float a, float b) { return std::max(a, b); });
  const float T = contrast_threshold(contrast);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, wh, 16), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t r = rows.begin(); r < rows.end(); ++r)
      for (size_t c = 0; c < ww; ++c) {
        const size_t i = r * ww + c;
        const float fg = magnitude[i] < T ? 1.0f : 1.0f - magnitude[i] / maxmag;
        const bool positive = laplacian[i] > 0;
        const float own = std::abs(laplacian[i]);
        bool crossing = false;
        const auto check = [&](bool inside, size_t j) {
          if (inside && (laplacian[j] > 0) != positive && std::abs(laplacian[j]) >= own) crossing = true;
        };
        check(c + 1 < ww, i + 1);
        check(c > 0, i - 1);
        check(r + 1 < wh, i + ww);
        check(r > 0, i - ww);
        const float fz = crossing && magnitude[i] >= T ? 0.0f : 1.0f;
        Cell& cell = cells[i];
        cell.gradient = 0.43f * fg;
        cell.crossing = 0.43f * fz;
        cell.guide = 0.4f * corridor[i];
        cell.distance = kInf;
        cell.open = std::isfinite(corridor[i]);
        cell.dir_x = dir_x[i];
        cell.dir_y = dir_y[i];
      }
  });

  ScissorsPathMap map;
  map.predecessor.assign(n, ScissorsPathMap::kNoPredecessor);
  map.width = ww;
  map.height = int32_t(wh);
  map.origin_x = int32_t(x0);
  map.origin_y = int32_t(y0);
  const int64_t sx = std::clamp<int64_t>(start_x, x0, x1 - 1), sy = std::clamp<int64_t>(start_y, y0, y1 - 1);
  map.seed_x = int32_t(sx);
  map.seed_y = int32_t(sy);
  RadixQueue queue;
  const uint32_t start = uint32_t(size_t(sy - y0) * ww + size_t(sx - x0));
  cells[start].distance = 0;
  queue.push(queue_key(0.0f, start));
  const uint32_t ww32 = uint32_t(ww);
  while (!queue.empty()) {
    const QueueEntry top = queue_entry(queue.pop());
    Cell& p = cells[top.index];
    if (p.settled) continue;
    p.settled = 1;
    const int64_t c = top.index % ww32, r = top.index / ww32;
    if (x0 + c == end.x && y0 + r == end.y) break;
    const float dpx = dir_x[top.index], dpy = dir_y[top.index];
    const bool p_flat = dpx == 0 && dpy == 0;
    const float* from = turn_from.data() + size_t(top.index) * 4;
    for (const Step& o : kSteps) {
      const int64_t qc = c + o.dx, qr = r + o.dy;
      if (qc < 0 || qr < 0 || qc >= int64_t(ww) || qr >= int64_t(wh)) continue;
      const uint32_t q = uint32_t(size_t(qr) * ww + size_t(qc));
      Cell& cq = cells[q];
      if (cq.settled || !cq.open) continue;
      const float len = o.dx != 0 && o.dy != 0 ? std::sqrt(2.0f) : 1.0f;
      float direction = 0.14f;
      const float dqx = cq.dir_x, dqy = cq.dir_y;
      if (!(p_flat || (dqx == 0 && dqy == 0))) {
        // The step is turned to point along p's direction; that turns its product with q's as well.
        const Axis& ax = kAxes[o.axis];
        const float along = dpx * ax.ux + dpy * ax.uy;
        const bool flip = o.sign > 0 ? along < 0 : -along < 0;
        const bool negative = flip ? o.sign > 0 : o.sign < 0;
        const float e = ax.ux * dqx + ax.uy * dqy;
        direction = 0.14f * (from[o.axis] + std::acos(std::clamp(negative ? -e : e, -1.0f, 1.0f))) / 4.712389f;
      }
      const float candidate = p.distance + len * (direction + cq.gradient + cq.crossing + cq.guide + 0.02f);
      if (candidate < cq.distance) {
        cq.distance = candidate;
        map.predecessor[q] = top.index;
        queue.push(queue_key(candidate, q));
      }
    }
  }
  return trace_scissors_path(map, end.x, end.y);
}

}  // namespace qv::algo
