// A warp mesh of any vertices (huge, infinite and NaN values included) and triangles over a small
// patterned source: the render never fails, and what it writes stays within 2^20 + 1 pixels of the
// origin.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_take.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  raster::Surface src = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  if (!raster::fill_region(src, {0, 0, 24, 16}, std::vector<float>{0.5f, 0.25f, 1, 1})) std::abort();
  const auto interpolation = static_cast<raster::Interpolation>(fuzz::take<uint8_t>(data, size) % 3);
  raster::WarpMesh mesh;
  const size_t vertices = fuzz::take<uint8_t>(data, size) % 12 + 1;
  for (size_t i = 0; i < vertices; ++i) {
    raster::MeshVertex v;
    // Mostly small coordinates, so that triangles land; a flag byte picks a raw double instead.
    for (double* c : {&v.dx, &v.dy, &v.sx, &v.sy})
      *c = fuzz::take<uint8_t>(data, size) & 1 ? fuzz::take<double>(data, size) : fuzz::take<int8_t>(data, size);
    mesh.vertices.push_back(v);
  }
  const size_t triangles = fuzz::take<uint8_t>(data, size) % 8;
  for (size_t t = 0; t < triangles; ++t) {
    raster::MeshTriangle tri;
    for (uint64_t& i : tri.v) i = fuzz::take<uint8_t>(data, size) % vertices;
    mesh.triangles.push_back(tri);
  }
  const raster::Surface out = raster::render_mapped_warp(src, {0, 0, 24, 16}, mesh, interpolation);
  const geom::Rect b = raster::surface_content_bounds(out);
  constexpr int32_t kReach = (1 << 20) + 1;
  if (!b.empty() && (b.x0 < -kReach || b.y0 < -kReach || b.x1 > kReach || b.y1 > kReach)) std::abort();
  return 0;
}
