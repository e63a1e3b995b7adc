// Liquify strokes of any tool, brush and points (huge, infinite and NaN values included) on a small
// mesh: each stroke ends, its dirty rectangle is empty or inside the mesh's rect, and the field can
// still be rendered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "algo/liquify_mesh.hpp"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  template <typename T>
  T take() {
    T v{};
    if (n >= sizeof(T)) {
      std::memcpy(&v, p, sizeof(T));
      p += sizeof(T);
      n -= sizeof(T);
    } else {
      n = 0;
    }
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  Reader in{data, size};
  const int32_t x0 = in.take<int8_t>(), y0 = in.take<int8_t>();
  const geom::Rect rect{x0, y0, x0 + in.take<uint8_t>() % 64, y0 + in.take<uint8_t>() % 64};
  algo::LiquifyMesh mesh = algo::new_liquify_mesh(rect, in.take<double>());
  const size_t strokes = in.take<uint8_t>() % 6;
  for (size_t k = 0; k < strokes && in.n > 0; ++k) {
    algo::LiquifyStroke s;
    s.tool = static_cast<algo::LiquifyTool>(in.take<uint8_t>() % 14);
    s.size = in.take<double>();
    s.density = in.take<double>();
    s.pressure = in.take<double>();
    s.rate = in.take<double>();
    if (in.take<uint8_t>() & 1) s.amount = in.take<double>();
    const size_t points = in.take<uint8_t>() % 8;
    for (size_t i = 0; i < points; ++i) {
      std::vector<double> p(in.take<uint8_t>() % 4);
      for (double& v : p) v = in.take<double>();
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
