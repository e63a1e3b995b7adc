// The puppet warp's rest mesh: a square lattice cut down to the squares over visible content.
#include "algo/puppet_mesh.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.hpp"

namespace qv::algo {

double puppet_density_divisor(uint8_t density) {
  constexpr double kDivisors[] = {12.0, 20.0, 32.0};
  return density < 3 ? kDivisors[density] : kDivisors[1];
}

namespace {

struct CellGrid {
  int64_t gx = 0, gy = 0;  // pixel origin of cell (0, 0)
  int64_t cell = 1;
  size_t cols = 0, rows = 0;
  std::vector<uint8_t> occupied;  // rows × cols
};

// Marks the cells of grid row `r` that hold a pixel whose alpha is above 0.05. The band is read in
// chunks a tile high and a few tiles wide, so a very wide layer never needs one huge buffer.
void mark_opaque_cells(const raster::Surface& surface, const geom::Rect& content, CellGrid& g, size_t r) {
  const int64_t bx0 = std::max(g.gx, int64_t{content.x0});
  const int64_t bx1 = std::min(int64_t{content.x1}, g.gx + int64_t(g.cols) * g.cell);
  const int64_t by0 = std::max(g.gy + int64_t(r) * g.cell, int64_t{content.y0});
  const int64_t by1 = std::min(int64_t{content.y1}, g.gy + int64_t(r + 1) * g.cell);
  if (bx1 <= bx0 || by1 <= by0) return;
  const geom::Rect band{int32_t(bx0), int32_t(by0), int32_t(bx1), int32_t(by1)};
  if (!raster::has_tiles_in_rect(surface, band)) return;
  const size_t spp = raster::samples_per_pixel(surface.format);
  uint8_t* row = &g.occupied[r * g.cols];
  constexpr int64_t kChunkH = 256, kChunkW = 4096;
  std::vector<float> values;
  for (int64_t y = by0; y < by1; y += kChunkH)
    for (int64_t x = bx0; x < bx1; x += kChunkW) {
      const geom::Rect chunk{int32_t(x), int32_t(y), int32_t(std::min(x + kChunkW, bx1)),
                             int32_t(std::min(y + kChunkH, by1))};
      if (!raster::has_tiles_in_rect(surface, chunk)) continue;
      auto read = raster::read_region(surface, chunk);
      if (!read) continue;
      const size_t w = size_t(chunk.width());
      for (size_t j = 0; j < size_t(chunk.height()); ++j)
        for (size_t i = 0; i < w; ++i)
          if ((*read)[(j * w + i) * spp + spp - 1] > 0.05f) row[size_t((x + int64_t(i) - g.gx) / g.cell)] = 1;
    }
}

// Squared distance of every sample to the nearest feature (f = 0; others f = kFar) along one line, by
// the lower envelope of parabolas: linear in the line's length.
constexpr int64_t kFar = int64_t{1} << 60;

void line_distance(std::vector<int64_t>& f, size_t n, size_t stride, size_t start, std::vector<int64_t>& d,
                   std::vector<size_t>& v, std::vector<double>& z) {
  d.resize(n), v.resize(n), z.resize(n + 1);
  size_t k = 0;
  bool any = false;
  for (size_t q = 0; q < n; ++q) {
    if (f[start + q * stride] >= kFar) continue;
    if (!any) {
      v[0] = q, z[0] = -1e300, z[1] = 1e300, any = true;
      continue;
    }
    double sx;
    while (true) {
      const double fq = double(f[start + q * stride]), fv = double(f[start + v[k] * stride]);
      sx = ((fq + double(q) * double(q)) - (fv + double(v[k]) * double(v[k]))) / (2.0 * double(q) - 2.0 * double(v[k]));
      if (sx <= z[k] && k > 0) {
        --k;
        continue;
      }
      break;
    }
    if (sx <= z[k]) {  // k == 0 and the new parabola dominates the first
      v[0] = q, z[0] = -1e300, z[1] = 1e300;
      continue;
    }
    ++k;
    v[k] = q, z[k] = sx, z[k + 1] = 1e300;
  }
  if (!any) return;  // no feature on this line: everything stays far
  k = 0;
  for (size_t q = 0; q < n; ++q) {
    while (z[k + 1] < double(q)) ++k;
    const int64_t dq = int64_t(q) - int64_t(v[k]);
    d[q] = dq * dq + f[start + v[k] * stride];
  }
  for (size_t q = 0; q < n; ++q) f[start + q * stride] = d[q];
}

// Squared Euclidean distance, in cells, from every cell to the nearest cell where `feature` holds.
std::vector<int64_t> squared_distance(const CellGrid& g, bool feature_value) {
  std::vector<int64_t> f(g.cols * g.rows);
  for (size_t i = 0; i < f.size(); ++i) f[i] = (g.occupied[i] != 0) == feature_value ? 0 : kFar;
  std::vector<int64_t> d;
  std::vector<size_t> v;
  std::vector<double> z;
  for (size_t k = 0; k < g.cols; ++k) line_distance(f, g.rows, g.cols, k, d, v, z);
  for (size_t r = 0; r < g.rows; ++r) line_distance(f, g.cols, 1, r * g.cols, d, v, z);
  return f;
}

// Grows (e > 0) or shrinks (e < 0) the occupied cells by a disc of `radius` cells: a cell is occupied
// after growing when an occupied cell of the grid lies within the radius, and stays occupied after
// shrinking when no empty cell and no position off the grid does. Distances come from a distance
// transform, so the work is linear in the cells whatever the radius.
void expand_cells(CellGrid& g, int64_t radius, bool grow) {
  if (radius <= 0 || g.occupied.empty()) return;
  const int64_t r2 = radius * radius;
  const std::vector<int64_t> dist = squared_distance(g, grow);
  for (size_t r = 0; r < g.rows; ++r)
    for (size_t k = 0; k < g.cols; ++k) {
      const size_t i = r * g.cols + k;
      if (grow) {
        g.occupied[i] = dist[i] <= r2;
        continue;
      }
      const int64_t edge = std::min({int64_t(k) + 1, int64_t(g.cols - k), int64_t(r) + 1, int64_t(g.rows - r)});
      g.occupied[i] = std::min(dist[i], edge * edge) > r2;
    }
}

}  // namespace

PuppetMesh build_puppet_mesh(const raster::Surface& surface, const geom::Rect& content, uint8_t density,
                             double expansion) {
  PuppetMesh mesh;
  if (content.empty()) return mesh;
  const double longer = double(std::max(content.width(), content.height()));
  const double s = std::max(longer / puppet_density_divisor(density), 2.0);
  CellGrid g;
  g.cell = std::max<int64_t>(base::saturate_cast<int32_t>(std::floor(s / 4)), 1);
  const double e = std::isnan(expansion) ? 0.0 : std::clamp(expansion, -200.0, 200.0);
  const int64_t m = base::saturating_add_i32(g.cell, base::saturate_cast<int32_t>(std::ceil(std::max(e, 0.0))));
  g.gx = base::saturating_add_i32(content.x0, -m);
  g.gy = base::saturating_add_i32(content.y0, -m);
  const int64_t fx = base::saturating_add_i32(content.x1, m), fy = base::saturating_add_i32(content.y1, m);
  const int64_t width = std::max<int64_t>(fx - g.gx, 0), height = std::max<int64_t>(fy - g.gy, 0);
  g.cols = size_t((width + g.cell - 1) / g.cell);
  g.rows = size_t((height + g.cell - 1) / g.cell);
  g.occupied.assign(g.cols * g.rows, 0);
  if (surface.format.alpha) {
    tbb::parallel_for(size_t{0}, g.rows, [&](size_t r) { mark_opaque_cells(surface, content, g, r); });
  } else {
    for (size_t r = 0; r < g.rows; ++r)
      for (size_t k = 0; k < g.cols; ++k) {
        const int64_t cx0 = g.gx + int64_t(k) * g.cell, cy0 = g.gy + int64_t(r) * g.cell;
        if (std::max(cx0, int64_t{content.x0}) < std::min(cx0 + g.cell, int64_t{content.x1}) &&
            std::max(cy0, int64_t{content.y0}) < std::min(cy0 + g.cell, int64_t{content.y1}))
          g.occupied[r * g.cols + k] = 1;
      }
  }
  const int64_t radius = static_cast<int64_t>(std::round(std::abs(e) / double(g.cell)));
  expand_cells(g, radius, e > 0);

  const size_t nx = size_t(std::ceil(double(g.cols) * double(g.cell) / s));
  const size_t ny = size_t(std::ceil(double(g.rows) * double(g.cell) / s));
  constexpr size_t kUnassigned = std::numeric_limits<size_t>::max();
  std::vector<size_t> index((nx + 1) * (ny + 1), kUnassigned);
  const auto corner = [&](size_t i, size_t j) {
    size_t& slot = index[j * (nx + 1) + i];
    if (slot == kUnassigned) {
      slot = mesh.vertices.size();
      mesh.vertices.push_back({double(g.gx) + double(i) * s, double(g.gy) + double(j) * s});
    }
    return slot;
  };
  const double cell = double(g.cell);
  for (size_t j = 0; j < ny; ++j) {
    const size_t r0 = size_t(std::floor(double(j) * s / cell));
    const size_t r1 = std::min(size_t(std::ceil(double(j + 1) * s / cell)), g.rows);
    for (size_t i = 0; i < nx; ++i) {
      const size_t k0 = size_t(std::floor(double(i) * s / cell));
      const size_t k1 = std::min(size_t(std::ceil(double(i + 1) * s / cell)), g.cols);
      bool hit = false;
      for (size_t r = r0; r < r1 && !hit; ++r)
        for (size_t k = k0; k < k1; ++k)
          if (g.occupied[r * g.cols + k]) {
            hit = true;
            break;
          }
      if (!hit) continue;
      const size_t tl = corner(i, j), tr = corner(i + 1, j), br = corner(i + 1, j + 1), bl = corner(i, j + 1);
      if ((i + j) % 2 == 0) {
        mesh.triangles.push_back({tl, tr, br});
        mesh.triangles.push_back({tl, br, bl});
      } else {
        mesh.triangles.push_back({tl, tr, bl});
        mesh.triangles.push_back({tr, br, bl});
      }
    }
  }
  mesh.spacing = s;
  return mesh;
}

}  // namespace qv::algo
