// Live-wire path search for the magnetic lasso.
#include "algo/scissors.hpp"

#include <algorithm>
#include <cmath>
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
// The heap's order: the lowest cost first, the lowest window index among equals.
bool later(const QueueEntry& a, const QueueEntry& b) {
  return a.cost > b.cost || (a.cost == b.cost && a.index > b.index);
}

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
      for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c) {
          const float d = std::hypot(float(x0 + c) - cx, float(y0 + r) - cy);
          if (d <= L) {
            float& v = corridor[size_t(r) * ww + size_t(c)];
            v = std::min(v, d / L);
          }
        }
    }
  }

  // Local features of every window pixel.
  std::vector<float> magnitude(n), dir_x(n), dir_y(n), laplacian(n);
  float maxmag = 1.0f;
  for (size_t r = 0; r < wh; ++r)
    for (size_t c = 0; c < ww; ++c) {
      const size_t i = r * ww + c;
      const int64_t px = x0 + int64_t(c), py = y0 + int64_t(r);
      const Sobel s = sobel_at(image, px, py);
      magnitude[i] = s.magnitude;
      if (s.magnitude > 0.001f) {
        dir_x[i] = s.gy / s.magnitude;
        dir_y[i] = -s.gx / s.magnitude;
      }
      const auto B = [&](int32_t dx, int32_t dy) {
        return box_mean3(image.values, size_t(W), size_t(H), int32_t(px), int32_t(py), dx, dy);
      };
      laplacian[i] = B(1, 0) + B(-1, 0) + B(0, 1) + B(0, -1) - 4 * B(0, 0);
      maxmag = std::max(maxmag, s.magnitude);
    }
  const float T = contrast_threshold(contrast);
  std::vector<float> fg(n), fz(n);
  for (size_t r = 0; r < wh; ++r)
    for (size_t c = 0; c < ww; ++c) {
      const size_t i = r * ww + c;
      fg[i] = magnitude[i] < T ? 1.0f : 1.0f - magnitude[i] / maxmag;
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
      fz[i] = crossing && magnitude[i] >= T ? 0.0f : 1.0f;
    }

  ScissorsPathMap map;
  map.predecessor.assign(n, ScissorsPathMap::kNoPredecessor);
  map.width = ww;
  map.height = int32_t(wh);
  map.origin_x = int32_t(x0);
  map.origin_y = int32_t(y0);
  const int64_t sx = std::clamp<int64_t>(start_x, x0, x1 - 1), sy = std::clamp<int64_t>(start_y, y0, y1 - 1);
  map.seed_x = int32_t(sx);
  map.seed_y = int32_t(sy);
  std::vector<float> distance(n, kInf);
  std::vector<uint8_t> settled(n, 0);
  std::vector<QueueEntry> heap;
  const uint32_t start = uint32_t(size_t(sy - y0) * ww + size_t(sx - x0));
  distance[start] = 0;
  heap.push_back({0.0f, start});
  constexpr int kOffsets[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const QueueEntry top = heap.back();
    heap.pop_back();
    if (settled[top.index]) continue;
    settled[top.index] = 1;
    const int64_t c = top.index % ww, r = top.index / ww;
    if (x0 + c == end.x && y0 + r == end.y) break;
    const float dpx = dir_x[top.index], dpy = dir_y[top.index];
    for (const auto& o : kOffsets) {
      const int64_t qc = c + o[0], qr = r + o[1];
      if (qc < 0 || qr < 0 || qc >= int64_t(ww) || qr >= int64_t(wh)) continue;
      const uint32_t q = uint32_t(size_t(qr) * ww + size_t(qc));
      if (settled[q] || !std::isfinite(corridor[q])) continue;
      const float len = (o[0] != 0 && o[1] != 0) ? std::sqrt(2.0f) : 1.0f;
      float vx = float(o[0]) / len, vy = float(o[1]) / len;
      if (dpx * vx + dpy * vy < 0) {
        vx = -vx;
        vy = -vy;
      }
      const float dqx = dir_x[q], dqy = dir_y[q];
      float direction = 0.14f;
      if (!((dpx == 0 && dpy == 0) || (dqx == 0 && dqy == 0))) {
        const float a = std::clamp(dpx * vx + dpy * vy, -1.0f, 1.0f);
        const float b = std::clamp(vx * dqx + vy * dqy, -1.0f, 1.0f);
        direction = 0.14f * (std::acos(a) + std::acos(b)) / 4.712389f;
      }
      const float candidate =
          distance[top.index] + len * (direction + 0.43f * fg[q] + 0.43f * fz[q] + 0.4f * corridor[q] + 0.02f);
      if (candidate < distance[q]) {
        distance[q] = candidate;
        map.predecessor[q] = top.index;
        heap.push_back({candidate, q});
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
  }
  return trace_scissors_path(map, end.x, end.y);
}

}  // namespace qv::algo
