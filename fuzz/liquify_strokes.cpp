// Liquify strokes of any tool, brush and points (huge, infinite and NaN values included) on a small
// mesh: each stroke ends, its dirty rectangle is empty or inside the mesh's rect, and the field can
// still be rendered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "algo/liquify_mesh.hpp"
#include "fuzz_take.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  const int32_t x0 = fuzz::take<int8_t>(data, size), y0 = fuzz::take<int8_t>(data, size);
  const geom::Rect rect{x0, y0, x0 + fuzz::take<uint8_t>(data, size) % 64, y0 + fuzz::take<uint8_t>(data, size) % 64};
  algo::LiquifyMesh mesh = algo::new_liquify_mesh(rect, fuzz::take<double>(data, size));
  const size_t strokes = fuzz::take<uint8_t>(data, size) % 6;
  for (size_t k = 0; k < strokes && size > 0; ++k) {
    algo::LiquifyStroke s;
    s.tool = static_cast<algo::LiquifyTool>(fuzz::take<uint8_t>(data, size) % 14);
    s.size = fuzz::take<double>(data, size);
    s.density = fuzz::take<double>(data, size);
    s.pressure = fuzz::take<double>(data, size);
    s.rate = fuzz::take<double>(data, size);
    if (fuzz::take<uint8_t>(data, size) & 1) s.amount = fuzz::take<double>(data, size);
    const size_t points = fuzz::take<uint8_t>(data, size) % 8;
    for (size_t i = 0; i < points; ++i) {
      std::vector<double> p(fuzz::take<uint8_t>(data, size) % 4);
      for (double& v : p) v = fuzz::take<double>(data, size);
      s.points.push_back(std::move(p));
    }
    const geom::Rect dirty = algo::apply_liquify_stroke(mesh, s);
    if (!dirty.empty() && geom::rect_intersect(dirty, mesh.rect) != dirty) std::abort();
  }
  raster::Surface src = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  if (!rect.empty() && !raster::fill_region(src, rect, std::vector<float>{0.5f, 0.25f, 1, 1})) std::abort();
  const raster::Surface out = algo::apply_liquify_mesh(src, mesh);
  if (out.format != src.format) std::abort();
  return 0;
}
