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

// Grows (e > 0) or shrinks (e < 0) the occupied cells by a disc of `radius` cells.
void expand_cells(CellGrid& g, int64_t radius, bool grow) {
  if (radius <= 0) return;
  std::vector<std::pair<int64_t, int64_t>> disc;
  for (int64_t dy = -radius; dy <= radius; ++dy)
    for (int64_t dx = -radius; dx <= radius; ++dx)
      if (dx * dx + dy * dy <= radius * radius) disc.emplace_back(dx, dy);
  const std::vector<uint8_t> copy = g.occupied;
  const int64_t cols = int64_t(g.cols), rows = int64_t(g.rows);
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t k = 0; k < cols; ++k) {
      bool result = !grow;
      for (const auto& [dx, dy] : disc) {
        const int64_t x = k + dx, y = r + dy;
        const bool inside = x >= 0 && x < cols && y >= 0 && y < rows;
        if (grow) {
          if (inside && copy[size_t(y * cols + x)]) {
            result = true;
            break;
          }
        } else if (!inside || !copy[size_t(y * cols + x)]) {
          result = false;
          break;
        }
      }
      g.occupied[size_t(r * cols + k)] = result;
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
