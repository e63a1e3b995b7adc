// The liquify displacement field: building it, the brush tools that change it, sampling it, and
// rendering a surface through it at full resolution.
#include "algo/liquify_mesh.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.hpp"
#include "color/display_convert.hpp"

namespace qv::algo {

float max_liquify_displacement(const LiquifyMesh& mesh) {
  float best = 0;
  for (const auto& [dx, dy] : mesh.displacement) {
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > best) best = len;  // a NaN length never compares greater
  }
  return best;
}

LiquifyMesh new_liquify_mesh(const geom::Rect& rect, double spacing) {
  LiquifyMesh mesh;
  mesh.spacing = std::isnan(spacing) ? 1.0 : std::clamp(spacing, 1.0, 64.0);
  mesh.rect = rect;
  const double w = double(rect.width()), h = double(rect.height());
  mesh.cols = static_cast<uint64_t>(std::ceil(w / mesh.spacing)) + 2;
  mesh.rows = static_cast<uint64_t>(std::ceil(h / mesh.spacing)) + 2;
  mesh.displacement.assign(mesh.cols * mesh.rows, {0.0f, 0.0f});
  mesh.weight.assign(mesh.cols * mesh.rows, 0.0f);
  return mesh;
}

std::array<double, 2> sample_liquify_displacement(std::span<const std::array<float, 2>> values, uint64_t cols,
                                                  uint64_t rows, double gx, double gy) {
  if (cols == 0 || rows == 0 || values.size() < cols * rows) return {0, 0};
  if (!(gx > -1 && gx < double(cols) && gy > -1 && gy < double(rows))) return {0, 0};
  const auto axis = [](double g, uint64_t n, uint64_t& i0, uint64_t& i1, double& f) {
    const double u = std::clamp(g, 0.0, double(n - 1));
    i0 = n < 2 ? 0 : std::min(static_cast<uint64_t>(std::floor(u)), n - 2);
    i1 = std::min(i0 + 1, n - 1);
    f = u - double(i0);
  };
  uint64_t i0, i1, j0, j1;
  double fx, fy;
  axis(gx, cols, i0, i1, fx);
  axis(gy, rows, j0, j1, fy);
  std::array<double, 2> out{};
  for (size_t c = 0; c < 2; ++c) {
    const double top = (1 - fx) * double(values[j0 * cols + i0][c]) + fx * double(values[j0 * cols + i1][c]);
    const double bottom = (1 - fx) * double(values[j1 * cols + i0][c]) + fx * double(values[j1 * cols + i1][c]);
    out[c] = (1 - fy) * top + fy * bottom;
  }
  return out;
}

namespace {

// std::floor without SSE4.1 is a long branchy sequence; the renders below call it several times a pixel.
// Within ±2^52 a truncation and one correction give the same value; beyond that (and for NaN) std::floor.
inline double floor_of(double v) {
  if (v > -4503599627370496.0 && v < 4503599627370496.0) {
    const double t = double(int64_t(v));
    return t > v ? t - 1 : t;
  }
  return std::floor(v);
}

// sample_liquify_displacement with the interior case inlined: where (gx, gy) lies in [0, cols - 1) ×
// [0, rows - 1) both give the same cell, fractions and sums, so the brushes and the proxy, which ask for
// millions of samples, take the short path and agree bit for bit with the general one.
inline void sample_field(const std::array<float, 2>* values, uint64_t cols, uint64_t rows, double gx, double gy,
                         double& dx, double& dy) {
  // Signed conversions throughout: without AVX-512 an unsigned 64-bit one is a branchy sequence.
  if (gx >= 0 && gy >= 0 && gx < double(int64_t(cols) - 1) && gy < double(int64_t(rows) - 1)) {
    const double fx0 = double(int64_t(gx)), fy0 = double(int64_t(gy));  // floor: both are >= 0
    const double fx = gx - fx0, fy = gy - fy0;
    const float* r0 = values[size_t(fy0) * cols + size_t(fx0)].data();
    const float* r1 = r0 + 2 * cols;
    // Two scalar sums rather than a returned pair: the pair went through the stack on every node.
    const double tx = (1 - fx) * double(r0[0]) + fx * double(r0[2]);
    const double bx = (1 - fx) * double(r1[0]) + fx * double(r1[2]);
    const double ty = (1 - fx) * double(r0[1]) + fx * double(r0[3]);
    const double by = (1 - fx) * double(r1[1]) + fx * double(r1[3]);
    dx = (1 - fy) * tx + fy * bx;
    dy = (1 - fy) * ty + fy * by;
    return;
  }
  const auto d = sample_liquify_displacement({values, cols * rows}, cols, rows, gx, gy);
  dx = d[0];
  dy = d[1];
}

constexpr geom::Rect kNothing{};

bool moving_tool(LiquifyTool t) { return t == LiquifyTool::ForwardWarp || t == LiquifyTool::PushLeft; }

bool whole_mesh_tool(LiquifyTool t) { return static_cast<uint8_t>(t) >= static_cast<uint8_t>(LiquifyTool::ReconstructAll); }

double unit(double percent) { return std::isnan(percent) ? 0.0 : std::clamp(percent / 100, 0.0, 1.0); }

double brush_radius(const LiquifyStroke& s) { return std::max(s.size / 2, 0.5); }

geom::Rect stroke_union(const geom::Rect& a, const geom::Rect& b) { return a.empty() ? b : geom::rect_union(a, b); }

bool finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

void apply_whole_mesh(LiquifyMesh& mesh, const LiquifyStroke& stroke) {
  switch (stroke.tool) {
    case LiquifyTool::ReconstructAll: {
      const double g = stroke.amount ? unit(*stroke.amount) : 1.0;
      for (size_t i = 0; i < mesh.displacement.size(); ++i) {
        const float k = static_cast<float>(1.0 - (1.0 - double(mesh.weight[i])) * g);
        mesh.displacement[i][0] *= k;
        mesh.displacement[i][1] *= k;
      }
      break;
    }
    case LiquifyTool::FreezeAll: std::fill(mesh.weight.begin(), mesh.weight.end(), 1.0f); break;
    case LiquifyTool::ThawAll: std::fill(mesh.weight.begin(), mesh.weight.end(), 0.0f); break;
    case LiquifyTool::InvertFreeze:
      for (float& w : mesh.weight) w = 1.0f - w;
      break;
    default: break;
  }
}

// The dab rectangle in image pixels, clipped to the mesh's rect.
geom::Rect dab_rect(const LiquifyMesh& mesh, double x, double y, double r) {
  const int64_t k = base::saturate_cast<int32_t>(std::ceil(r));
  const auto lo = [](double v) { return int64_t{base::saturate_cast<int32_t>(std::floor(v))}; };
  const auto hi = [](double v) { return int64_t{base::saturate_cast<int32_t>(std::ceil(v))}; };
  const geom::Rect& m = mesh.rect;
  const geom::Rect out{base::saturate_i32(std::max(lo(x) - k - 2, int64_t{m.x0})),
                       base::saturate_i32(std::max(lo(y) - k - 2, int64_t{m.y0})),
                       base::saturate_i32(std::min(hi(x) + k + 2, int64_t{m.x1})),
                       base::saturate_i32(std::min(hi(y) + k + 2, int64_t{m.y1}))};
  return out.empty() ? kNothing : out;
}

// Brush windows of at least this many nodes are worked on by rows in parallel.
constexpr uint64_t kParallelDabNodes = 1024;

struct NodeUpdate {
  size_t index;
  float a, b;  // the new displacement, or the new weight in a
};

}  // namespace

geom::Rect apply_liquify_dab(LiquifyMesh& mesh, const LiquifyStroke& stroke, double x, double y, double dx, double dy,
                             double pressure) {
  if (!finite({x, y, dx, dy, pressure, stroke.size, stroke.density, stroke.pressure, stroke.rate})) return kNothing;
  if (mesh.cols == 0 || mesh.rows == 0 || mesh.displacement.size() < mesh.cols * mesh.rows ||
      mesh.weight.size() < mesh.cols * mesh.rows)
    return kNothing;
  const double density = unit(stroke.density), rate = unit(stroke.rate);
  const double strength = unit(stroke.pressure) * pressure;
  const double r = brush_radius(stroke);
  if (!(strength > 0)) return kNothing;
  const double s = mesh.spacing, x0 = mesh.rect.x0, y0 = mesh.rect.y0;
  // The window in f64 first: a dab far off the grid never turns into a huge node count.
  const double c0 = std::max(std::floor((x - r - x0 - 0.5) / s), 0.0);
  const double c1 = std::min(std::max(std::ceil((x + r - x0 - 0.5) / s), -1.0), double(mesh.cols - 1));
  const double r0 = std::max(std::floor((y - r - y0 - 0.5) / s), 0.0);
  const double r1 = std::min(std::max(std::ceil((y + r - y0 - 0.5) / s), -1.0), double(mesh.rows - 1));
  if (!(c1 >= c0) || !(r1 >= r0)) return kNothing;
  const uint64_t ca = uint64_t(c0), cb = uint64_t(c1), ra = uint64_t(r0), rb = uint64_t(r1);
  const uint64_t cols = mesh.cols, rows = mesh.rows;
  const std::span<const std::array<float, 2>> field(mesh.displacement);
  const double k = 0.4 * rate + 0.1;
  const double r2 = r * r;
  // The window bounds the updates: each row of it owns a run of slots, written by index so the node
  // loop carries no growth check and rows can be worked on apart. Every node reads the field as it was
  // before the dab, so the rows are independent and any split gives the same updates.
  thread_local std::vector<NodeUpdate> buffer;
  thread_local std::vector<uint64_t> row_counts;
  const uint64_t wcols = cb - ca + 1, wrows = rb - ra + 1, window = wcols * wrows;
  if (buffer.size() < window) buffer.resize(window);
  row_counts.assign(wrows, 0);
  NodeUpdate* const updates = buffer.data();
  uint64_t* const counts = row_counts.data();
  const std::array<float, 2>* const values = mesh.displacement.data();
  const auto dab_row = [&](uint64_t row) {
    NodeUpdate* const slots = updates + (row - ra) * wcols;
    uint64_t count = 0;
    const double ny = y0 + 0.5 + double(int64_t(row)) * s, ry = ny - y;
    // Only the columns inside the disc on this row: the rest of the window is never touched. The
    // range is widened by one node each way and the exact test below decides.
    const double half = r2 - ry * ry;
    if (!(half > 0)) return;
    const double reach = std::sqrt(half);
    const double lo = std::max(double(ca), std::floor((x - reach - x0 - 0.5) / s) - 1);
    const double hi = std::min(double(cb), std::ceil((x + reach - x0 - 0.5) / s) + 1);
    if (!(hi >= lo)) return;
    const uint64_t from = uint64_t(lo), to = uint64_t(hi);
    for (uint64_t col = from; col <= to; ++col) {
      const double nx = x0 + 0.5 + double(int64_t(col)) * s;
      const double rx = nx - x;
      const double q = (rx * rx + ry * ry) / r2;
      if (!(q < 1)) continue;
      double f = ((1 - q) * (1 - q) * density + (1 - density)) * strength;
      const size_t i = row * cols + col;
      const float w = mesh.weight[i];
      if (stroke.tool == LiquifyTool::Freeze) {
        slots[count++] = {i, static_cast<float>(std::min(double(w) + f, 1.0)), 0};
        continue;
      }
      if (stroke.tool == LiquifyTool::Thaw) {
        slots[count++] = {i, static_cast<float>(std::max(double(w) - f, 0.0)), 0};
        continue;
      }
      f *= 1.0 - double(w);
      if (!(f > 0)) continue;
      const std::array<float, 2> v = field[i];
      if (stroke.tool == LiquifyTool::Reconstruct) {
        const float m = static_cast<float>(1 - f * k);
        slots[count++] = {i, v[0] * m, v[1] * m};
        continue;
      }
      if (stroke.tool == LiquifyTool::Smooth) {
        std::array<float, 2> mean{0, 0};
        for (int oy = -1; oy <= 1; ++oy)
          for (int ox = -1; ox <= 1; ++ox) {
            if (ox == 0 && oy == 0) continue;
            const uint64_t nc = uint64_t(std::clamp<int64_t>(int64_t(col) + ox, 0, int64_t(cols) - 1));
            const uint64_t nr = uint64_t(std::clamp<int64_t>(int64_t(row) + oy, 0, int64_t(rows) - 1));
            mean[0] += field[nr * cols + nc][0] * 0.125f;
            mean[1] += field[nr * cols + nc][1] * 0.125f;
          }
        slots[count++] = {i, static_cast<float>(v[0] + (mean[0] - v[0]) * f * k),
                           static_cast<float>(v[1] + (mean[1] - v[1]) * f * k)};
        continue;
      }
      double hx = nx, hy = ny;
      switch (stroke.tool) {
        case LiquifyTool::ForwardWarp: hx = nx - f * dx, hy = ny - f * dy; break;
        case LiquifyTool::PushLeft: hx = nx - f * dy, hy = ny + f * dx; break;
        case LiquifyTool::TwirlCw:
        case LiquifyTool::TwirlCcw: {
          const double theta = f * rate * 0.12 * (stroke.tool == LiquifyTool::TwirlCcw ? -1 : 1);
          const double c = std::cos(theta), sn = std::sin(theta);
          hx = x + c * rx + sn * ry, hy = y - sn * rx + c * ry;
          break;
        }
        case LiquifyTool::Pucker:
        case LiquifyTool::Bloat: {
          const double m = 1 + 0.06 * f * rate * (stroke.tool == LiquifyTool::Bloat ? -1 : 1);
          hx = x + m * rx, hy = y + m * ry;
          break;
        }
        default: continue;  // the whole-mesh tools never reach a dab
      }
      double ddx, ddy;
      sample_field(values, cols, rows, double(int64_t(col)) + (hx - nx) / s, double(int64_t(row)) + (hy - ny) / s,
                   ddx, ddy);
      slots[count++] = {i, static_cast<float>(hx + ddx - nx), static_cast<float>(hy + ddy - ny)};
    }
    counts[row - ra] = count;
  };
  // A large brush shares its rows out; a small one is not worth waking the pool for.
  // Isolated: while it waits, this thread must not pick up an outer task that dabs again and reuses
  // its buffers.
  if (window >= kParallelDabNodes)
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<uint64_t>(ra, rb + 1, 8), [&](const tbb::blocked_range<uint64_t>& rr) {
        for (uint64_t row = rr.begin(); row != rr.end(); ++row) dab_row(row);
      });
    });
  else
    for (uint64_t row = ra; row <= rb; ++row) dab_row(row);
  const bool weights = stroke.tool == LiquifyTool::Freeze || stroke.tool == LiquifyTool::Thaw;
  for (uint64_t wr = 0; wr < wrows; ++wr)
    for (uint64_t n = 0; n < counts[wr]; ++n) {
      const NodeUpdate& u = updates[wr * wcols + n];
      if (weights)
        mesh.weight[u.index] = u.a;
      else
        mesh.displacement[u.index] = {u.a, u.b};
    }
  return dab_rect(mesh, x, y, r);
}

geom::Rect apply_liquify_segment(LiquifyMesh& mesh, const LiquifyStroke& stroke, const std::array<double, 3>& from,
                                 const std::array<double, 3>& to) {
  if (whole_mesh_tool(stroke.tool)) return kNothing;
  if (!finite({from[0], from[1], from[2], to[0], to[1], to[2], stroke.size})) return kNothing;
  const double p0 = std::clamp(from[2], 0.0, 1.0), p1 = std::clamp(to[2], 0.0, 1.0);
  const double ddx = to[0] - from[0], ddy = to[1] - from[1];
  const double length = std::hypot(ddx, ddy);
  const bool moving = moving_tool(stroke.tool);
  if (length == 0) return moving ? kNothing : apply_liquify_dab(mesh, stroke, to[0], to[1], 0, 0, p1);
  if (!std::isfinite(length)) return kNothing;
  const double r = brush_radius(stroke);
  const double step = std::max(0.2 * r, 0.5);
  const double n = std::max(std::ceil(length / step), 1.0);
  // A segment so long that its dab count leaves f64 has no usable dab positions.
  if (!std::isfinite(n)) return kNothing;
  // Only dabs whose brush window can meet the grid do anything. The dab centre moves linearly with k,
  // so the k that keep it within reach of the grid (one radius plus a spacing of margin) form one
  // interval per axis, found in f64: far-apart points never ask for more dabs than cross the mesh.
  const double s = mesh.spacing, reach = r + 2 * s;
  const double gx0 = mesh.rect.x0 + 0.5 - reach, gx1 = mesh.rect.x0 + 0.5 + double(mesh.cols) * s + reach;
  const double gy0 = mesh.rect.y0 + 0.5 - reach, gy1 = mesh.rect.y0 + 0.5 + double(mesh.rows) * s + reach;
  // The dab at k sits at from + d·(k − shift) / n, shift 1 for the moving tools (the start of the k-th piece).
  const double shift = moving ? 1.0 : 0.0;
  double klo = 1, khi = n;
  // How many dabs fit across the reachable band: its width over the dab spacing on that axis. Computed
  // apart from klo and khi, which lose their units digit when n is beyond 2^53.
  double fit = n;
  const auto limit = [&](double start, double d, double lo, double hi) {
    if (d == 0) {
      if (start < lo || start > hi) khi = 0;
      return;
    }
    double a = (lo - start) / d * n + shift, b = (hi - start) / d * n + shift;
    if (a > b) std::swap(a, b);
    klo = std::max(klo, std::floor(a) - 1);
    khi = std::min(khi, std::ceil(b) + 1);
    fit = std::min(fit, std::ceil((hi - lo) / std::abs(d) * n) + 3);
  };
  limit(from[0], ddx, gx0, gx1);
  limit(from[1], ddy, gy0, gy1);
  geom::Rect dirty = kNothing;
  if (!(khi >= klo) || !std::isfinite(khi - klo) || !(fit >= 0) || !std::isfinite(fit)) return dirty;
  // The count is bounded by the grid's extent over the step whatever the points; counting it in an
  // integer keeps the loop finite where k itself is too large for f64 to step by one.
  const uint64_t count = static_cast<uint64_t>(std::min(khi - klo + 1, fit));
  for (uint64_t i = 0; i < count; ++i) {
    const double kk = klo + double(i);
    const double t = kk / n, tp = (kk - 1) / n;
    const double mx = ddx * (t - tp), my = ddy * (t - tp);
    const double pressure = p0 + (p1 - p0) * t;
    double px = from[0] + ddx * t, py = from[1] + ddy * t;
    if (moving) px -= mx, py -= my;
    dirty = stroke_union(dirty, apply_liquify_dab(mesh, stroke, px, py, mx, my, pressure));
  }
  return dirty;
}

geom::Rect apply_liquify_stroke(LiquifyMesh& mesh, const LiquifyStroke& stroke) {
  if (whole_mesh_tool(stroke.tool)) {
    apply_whole_mesh(mesh, stroke);
    return mesh.rect;
  }
  std::vector<std::array<double, 3>> points;
  for (const auto& p : stroke.points)
    if (p.size() >= 2) points.push_back({p[0], p[1], p.size() >= 3 ? p[2] : 1.0});
  if (points.empty()) return kNothing;
  geom::Rect dirty = kNothing;
  if (!moving_tool(stroke.tool))
    dirty = apply_liquify_dab(mesh, stroke, points[0][0], points[0][1], 0, 0, std::clamp(points[0][2], 0.0, 1.0));
  for (size_t i = 1; i < points.size(); ++i)
    dirty = stroke_union(dirty, apply_liquify_segment(mesh, stroke, points[i - 1], points[i]));
  return dirty;
}

LiquifyMesh replay_liquify_strokes(const geom::Rect& rect, double spacing, std::span<const LiquifyStroke> strokes) {
  LiquifyMesh mesh = new_liquify_mesh(rect, spacing);
  for (const LiquifyStroke& s : strokes) (void)apply_liquify_stroke(mesh, s);
  return mesh;
}

// ---- Rendering through the field ----

namespace {

std::array<double, 4> catmull_rom(double t) {
  const double t2 = t * t, t3 = t2 * t;
  return {t2 - 0.5 * t3 - 0.5 * t, 1 - 2.5 * t2 + 1.5 * t3, 2 * t2 - 1.5 * t3 + 0.5 * t, 0.5 * t3 - 0.5 * t2};
}

bool at_rest(const std::array<float, 2>& v) { return v[0] == 0 && v[1] == 0; }  // NaN counts as moved

// Whole-pixel displacements copy pixels exactly: a position within 1e-7 of a whole number is snapped.
double snapped(double v) {
  // floor(v + 0.5) is round(v) wherever v lies within the snap distance of a whole number, and elsewhere
  // the answer is v either way; it avoids a library call per pixel.
  const double n = floor_of(v + 0.5);
  return std::abs(v - n) <= 1e-7 ? n : v;
}

struct PieceResult {
  geom::Rect rect;
  std::vector<float> samples;
};

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Whether any node that can reach the piece is displaced.
bool piece_moves(const LiquifyMesh& mesh, const geom::Rect& p) {
  const double s = mesh.spacing, x0 = mesh.rect.x0, y0 = mesh.rect.y0;
  const auto node = [](double v, uint64_t n) { return uint64_t(std::clamp(v, 0.0, double(n - 1))); };
  const uint64_t ca = node(floor_of((p.x0 - x0 - 0.5) / s) - 2, mesh.cols);
  const uint64_t cb = node(std::ceil((p.x1 - x0 - 0.5) / s) + 2, mesh.cols);
  const uint64_t ra = node(floor_of((p.y0 - y0 - 0.5) / s) - 2, mesh.rows);
  const uint64_t rb = node(std::ceil((p.y1 - y0 - 0.5) / s) + 2, mesh.rows);
  for (uint64_t r = ra; r <= rb; ++r)
    for (uint64_t c = ca; c <= cb; ++c)
      if (!at_rest(mesh.displacement[r * mesh.cols + c])) return true;
  return false;
}

std::optional<PieceResult> liquify_piece(const raster::Surface& source, const LiquifyMesh& mesh, const geom::Rect& p,
                                         int32_t margin) {
  const size_t w = size_t(p.width()), h = size_t(p.height());
  const double s = mesh.spacing, x0 = mesh.rect.x0, y0 = mesh.rect.y0;
  const int64_t cols = int64_t(mesh.cols), rows = int64_t(mesh.rows);
  const std::array<float, 2>* const field = mesh.displacement.data();
  std::vector<std::array<double, 2>> disp(w * h);
  bool moved = false;
  double lx = std::numeric_limits<double>::infinity(), ly = lx, hx = -lx, hy = -lx;
  for (size_t j = 0; j < h; ++j) {
    const int64_t y = p.y0 + int64_t(j);
    const double gy = (double(y) + 0.5 - y0 - 0.5) / s;
    const double fj = floor_of(gy);
    const auto wy = catmull_rom(gy - fj);
    for (size_t i = 0; i < w; ++i) {
      const int64_t x = p.x0 + int64_t(i);
      const double gx = (double(x) + 0.5 - x0 - 0.5) / s;
      const double fi = floor_of(gx);
      const auto wx = catmull_rom(gx - fi);
      double dx = 0, dy = 0;
      const int64_t ri = int64_t(fj) - 1, ci = int64_t(fi) - 1;
      if (ri >= 0 && ri + 3 < rows && ci >= 0 && ci + 3 < cols) {
        // All sixteen nodes inside the grid: no clamps, the same products in the same order.
        const std::array<float, 2>* base_node = field + size_t(ri * cols + ci);
        for (int b = 0; b < 4; ++b) {
          const std::array<float, 2>* line = base_node + size_t(b) * size_t(cols);
          for (int a = 0; a < 4; ++a) {
            const double k = wy[b] * wx[a];
            dx += k * double(line[a][0]);
            dy += k * double(line[a][1]);
          }
        }
      } else {
        for (int b = 0; b < 4; ++b) {
          const int64_t r = std::clamp<int64_t>(ri + b, 0, rows - 1);
          for (int a = 0; a < 4; ++a) {
            const int64_t c = std::clamp<int64_t>(ci + a, 0, cols - 1);
            const auto& v = field[size_t(r * cols + c)];
            const double k = wy[b] * wx[a];
            dx += k * double(v[0]);
            dy += k * double(v[1]);
          }
        }
      }
      disp[j * w + i] = {dx, dy};
      if (dx != 0 || dy != 0) moved = true;
      const double sx = double(x) + 0.5 + dx, sy = double(y) + 0.5 + dy;
      if (!std::isnan(sx)) lx = std::min(lx, sx), hx = std::max(hx, sx);
      if (!std::isnan(sy)) ly = std::min(ly, sy), hy = std::max(hy, sy);
    }
  }
  if (!moved) return std::nullopt;
  const geom::Rect& m = mesh.rect;
  const auto lo = [](double v) { return int64_t{base::saturate_cast<int32_t>(floor_of(v))}; };
  const auto hi = [](double v) { return int64_t{base::saturate_cast<int32_t>(std::ceil(v))}; };
  const geom::Rect win{
      base::saturate_i32(std::max({lo(lx) - 3, int64_t{base::saturating_add_i32(p.x0, -int64_t{margin})}, int64_t{m.x0}})),
      base::saturate_i32(std::max({lo(ly) - 3, int64_t{base::saturating_add_i32(p.y0, -int64_t{margin})}, int64_t{m.y0}})),
      base::saturate_i32(std::min({hi(hx) + 3, int64_t{base::saturating_add_i32(p.x1, margin)}, int64_t{m.x1}})),
      base::saturate_i32(std::min({hi(hy) + 3, int64_t{base::saturating_add_i32(p.y1, margin)}, int64_t{m.y1}}))};
  if (win.empty() || !(lx <= hx) || !(ly <= hy)) return std::nullopt;
  auto read = raster::read_region(source, win);
  if (!read) return std::nullopt;
  std::vector<float>& src = *read;
  const raster::PixelFormat f = source.format;
  const size_t spp = raster::samples_per_pixel(f);
  const size_t colours = raster::channel_count(f.mode);
  const size_t ww = size_t(win.width());
  if (f.alpha)
    for (size_t k = 0; k < src.size(); k += spp)
      for (size_t c = 0; c < colours; ++c) src[k + c] *= src[k + spp - 1];
  const bool clamp_colour = f.sample != raster::SampleType::F32;
  PieceResult out{p, std::vector<float>(w * h * spp)};
  std::array<double, 8> acc{};
  for (size_t j = 0; j < h; ++j) {
    for (size_t i = 0; i < w; ++i) {
      const auto [dx, dy] = disp[j * w + i];
      const double px = snapped(double(p.x0 + int64_t(i)) + dx), py = snapped(double(p.y0 + int64_t(j)) + dy);
      acc.fill(0);
      if (std::isfinite(px) && std::isfinite(py)) {
        const double fi = floor_of(px), fj = floor_of(py);
        const auto wx = catmull_rom(px - fi), wy = catmull_rom(py - fj);
        // Positions far off the window still land on its edge pixels; clamp in f64 before converting.
        const double bi = std::clamp(fi, double(win.x0) - 2, double(win.x1) + 2);
        const double bj = std::clamp(fj, double(win.y0) - 2, double(win.y1) + 2);
        const int64_t ti = int64_t(bi) - 1, tj = int64_t(bj) - 1;
        if (ti >= win.x0 && ti + 3 < win.x1 && tj >= win.y0 && tj + 3 < win.y1) {
          // Every tap inside the window: no clamps, the same sums in the same order.
          const float* corner = &src[(size_t(tj - win.y0) * ww + size_t(ti - win.x0)) * spp];
          for (int b = 0; b < 4; ++b) {
            const float* line = corner + size_t(b) * ww * spp;
            for (int a = 0; a < 4; ++a) {
              const double k = wy[b] * wx[a];
              if (k == 0) continue;
              const float* px_src = line + size_t(a) * spp;
              if (spp == 4) {
                acc[0] += k * double(px_src[0]);
                acc[1] += k * double(px_src[1]);
                acc[2] += k * double(px_src[2]);
                acc[3] += k * double(px_src[3]);
              } else {
                for (size_t c = 0; c < spp; ++c) acc[c] += k * double(px_src[c]);
              }
            }
          }
        } else {
          for (int b = 0; b < 4; ++b) {
            const int64_t sy = std::clamp<int64_t>(int64_t(bj) - 1 + b, win.y0, int64_t{win.y1} - 1) - win.y0;
            for (int a = 0; a < 4; ++a) {
              const double k = wy[b] * wx[a];
              if (k == 0) continue;
              const int64_t sx = std::clamp<int64_t>(int64_t(bi) - 1 + a, win.x0, int64_t{win.x1} - 1) - win.x0;
              const float* px_src = &src[(size_t(sy) * ww + size_t(sx)) * spp];
              for (size_t c = 0; c < spp; ++c) acc[c] += k * double(px_src[c]);
            }
          }
        }
      }
      float* o = &out.samples[(j * w + i) * spp];
      if (!f.alpha) {
        for (size_t c = 0; c < spp; ++c) o[c] = clamp_colour ? float(std::clamp(acc[c], 0.0, 1.0)) : float(acc[c]);
        continue;
      }
      const double a = std::clamp(acc[spp - 1], 0.0, 1.0);
      for (size_t c = 0; c < colours; ++c) {
        const double v = a > 0 ? acc[c] / a : 0.0;
        o[c] = clamp_colour ? float(std::clamp(v, 0.0, 1.0)) : float(v);
      }
      o[spp - 1] = float(a);
    }
  }
  return out;
}

}  // namespace

raster::Surface apply_liquify_mesh(const raster::Surface& source, const LiquifyMesh& mesh) {
  raster::Surface out = source;
  const geom::Rect& m = mesh.rect;
  if (mesh.cols == 0 || mesh.rows == 0 || m.empty() || mesh.displacement.size() < mesh.cols * mesh.rows) return out;
  if (std::all_of(mesh.displacement.begin(), mesh.displacement.end(), at_rest)) return out;
  const int32_t margin = base::saturating_add_i32(base::saturate_cast<int32_t>(std::ceil(max_liquify_displacement(mesh))), 3);
  std::vector<geom::Rect> pieces;
  constexpr int64_t kTile = 256;
  for (int64_t ty = floor_div(m.y0, kTile); ty <= floor_div(int64_t{m.y1} - 1, kTile); ++ty)
    for (int64_t tx = floor_div(m.x0, kTile); tx <= floor_div(int64_t{m.x1} - 1, kTile); ++tx) {
      const geom::Rect tile{base::saturate_i32(tx * kTile), base::saturate_i32(ty * kTile),
                            base::saturate_i32((tx + 1) * kTile), base::saturate_i32((ty + 1) * kTile)};
      const geom::Rect piece = geom::rect_intersect(tile, m);
      if (!piece.empty() && piece_moves(mesh, piece)) pieces.push_back(piece);
    }
  std::vector<std::optional<PieceResult>> results(pieces.size());
  tbb::parallel_for(size_t{0}, pieces.size(),
                    [&](size_t k) { results[k] = liquify_piece(source, mesh, pieces[k], margin); });
  for (const auto& r : results)
    if (r) (void)raster::write_region(out, r->rect, r->samples);
  if (source.format.alpha) raster::drop_default_tiles(out);
  return out;
}

// ---- The interactive proxy ----

LiquifyProxy new_liquify_proxy(const raster::Surface& surface, const geom::Rect& rect, uint64_t limit) {
  LiquifyProxy p;
  p.region = rect;
  const uint64_t w = uint64_t(rect.width()), h = uint64_t(rect.height()), m = std::max(w, h);
  const uint64_t factor = uint64_t(std::ceil(std::max(double(m == 0 ? 1 : m) / double(limit == 0 ? 1 : limit), 1.0)));
  p.scale = double(factor);
  p.width = std::max<uint64_t>((w + factor - 1) / factor, 1);
  p.height = std::max<uint64_t>((h + factor - 1) / factor, 1);
  p.rgba.assign(p.width * p.height * 4, 0.0f);
  const bool alpha = surface.format.alpha;
  // Columns in chunks so a very wide layer never needs one huge strip.
  constexpr uint64_t kChunk = 64;
  tbb::parallel_for(uint64_t{0}, p.height, [&](uint64_t r) {
    const int64_t yt = int64_t{rect.y0} + int64_t(r * factor);
    const int64_t yb = std::min<int64_t>(rect.y1, yt + int64_t(factor));
    if (yb <= yt) return;
    std::vector<float> block;
    for (uint64_t c0 = 0; c0 < p.width; c0 += kChunk) {
      const uint64_t c1 = std::min(p.width, c0 + kChunk);
      const int64_t bx0 = int64_t{rect.x0} + int64_t(c0 * factor), bx1 = int64_t{rect.x0} + int64_t(c1 * factor);
      const geom::Rect br{base::saturate_i32(bx0), int32_t(yt), base::saturate_i32(bx1), int32_t(yb)};
      const size_t bw = size_t(br.width());
      block.assign(bw * size_t(yb - yt) * 4, 0.0f);
      color::read_region_rgba(surface, br, block);
      for (uint64_t c = c0; c < c1; ++c) {
        double sum[4] = {0, 0, 0, 0};
        uint64_t n = 0;
        for (size_t y = 0; y < size_t(yb - yt); ++y)
          for (uint64_t x = (c - c0) * factor; x < (c - c0 + 1) * factor && x < bw; ++x) {
            const float* px = &block[(y * bw + x) * 4];
            const double a = alpha ? px[3] : 1.0;
            sum[0] += px[0] * a, sum[1] += px[1] * a, sum[2] += px[2] * a, sum[3] += a;
            ++n;
          }
        if (n == 0) continue;
        float* out = &p.rgba[(r * p.width + c) * 4];
        for (int k = 0; k < 4; ++k) out[k] = float(sum[k] / double(n));
      }
    }
  });
  return p;
}

void render_liquify_proxy(const LiquifyProxy& proxy, const LiquifyMesh& mesh, const std::array<uint64_t, 4>& dirty,
                          std::span<uint32_t> out) {
  const uint64_t c0 = std::min(proxy.width, dirty[0]), c1 = std::min(proxy.width, dirty[2]);
  const uint64_t r0 = std::min(proxy.height, dirty[1]), r1 = std::min(proxy.height, dirty[3]);
  if (c1 <= c0 || r1 <= r0 || out.size() < proxy.width * proxy.height || proxy.rgba.size() < proxy.width * proxy.height * 4)
    return;
  const double f = proxy.scale, X0 = proxy.region.x0, Y0 = proxy.region.y0;
  const double s = mesh.spacing, mx0 = mesh.rect.x0, my0 = mesh.rect.y0;
  const int64_t wmax = int64_t(proxy.width) - 1, hmax = int64_t(proxy.height) - 1;
  // The general sampler answers zero for a field shorter than its grid; checked once here.
  const bool field_ok = mesh.cols > 0 && mesh.rows > 0 && mesh.displacement.size() >= mesh.cols * mesh.rows;
  const std::array<float, 2>* const field = mesh.displacement.data();
  const uint64_t cols = mesh.cols, rows = mesh.rows, pw = proxy.width;
  const float* const pixels = proxy.rgba.data();
  uint32_t* const words = out.data();
  const auto row = [&](uint64_t r) {
    // Proxy sides are far below 2^63: signed conversions, and the row's terms once.
    const double my = Y0 + (double(int64_t(r)) + 0.5) * f;
    const double gy = (my - my0 - 0.5) / s;
    for (uint64_t c = c0; c < c1; ++c) {
      const double mx = X0 + (double(int64_t(c)) + 0.5) * f;
      double dx = 0, dy = 0;
      if (field_ok) sample_field(field, cols, rows, (mx - mx0 - 0.5) / s, gy, dx, dy);
      const double qx = (mx + dx - X0) / f - 0.5, qy = (my + dy - Y0) / f - 0.5;
      float v[4] = {0, 0, 0, 0};
      if (std::isfinite(qx) && std::isfinite(qy)) {
        const double fi = floor_of(qx), fj = floor_of(qy);
        const float fx = float(qx - fi), fy = float(qy - fj);
        const double bi = std::clamp(fi, -1.0, double(wmax) + 1), bj = std::clamp(fj, -1.0, double(hmax) + 1);
        const int64_t i0 = std::clamp<int64_t>(int64_t(bi), 0, wmax), i1 = std::clamp<int64_t>(int64_t(bi) + 1, 0, wmax);
        const int64_t j0 = std::clamp<int64_t>(int64_t(bj), 0, hmax), j1 = std::clamp<int64_t>(int64_t(bj) + 1, 0, hmax);
        const auto at = [&](int64_t i, int64_t j) { return pixels + (size_t(j) * pw + size_t(i)) * 4; };
        const float *a = at(i0, j0), *b = at(i1, j0), *cc = at(i0, j1), *dd = at(i1, j1);
        for (int k = 0; k < 4; ++k)
          v[k] = (1 - fy) * ((1 - fx) * a[k] + fx * b[k]) + fy * ((1 - fx) * cc[k] + fx * dd[k]);
      }
      uint32_t word = 0;
      for (int k = 0; k < 4; ++k) {
        const float byte = std::clamp(std::clamp(v[k], 0.0f, 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f);
        word |= uint32_t(byte) << (8 * k);
      }
      words[r * pw + c] = word;
    }
  };
  if ((r1 - r0) * (c1 - c0) > 150'000)
    tbb::parallel_for(r0, r1, row);
  else
    for (uint64_t r = r0; r < r1; ++r) row(r);
}

}  // namespace qv::algo
