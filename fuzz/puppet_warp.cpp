// The puppet warp over small layers of any alpha with any pins (outside the layer, coinciding, with
// huge or fractional rotations and depths), any mode, density and expansion: it ends, the drawing order
// is a permutation of the triangles, and the render keeps the format with alpha.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "algo/puppet_solver.hpp"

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

// Pin coordinates reach the engine finite (the command refuses others) but may be far away.
double coordinate(Reader& in) {
  const double v = in.take<float>();
  return std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : 0.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  Reader in{data, size};
  const int32_t w = in.take<uint8_t>() % 48 + 1, h = in.take<uint8_t>() % 48 + 1;
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, true});
  std::vector<float> v(size_t(w) * size_t(h) * 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(in.take<uint8_t>() % 4) / 3.0f;
  if (!raster::write_region(s, {0, 0, w, h}, v)) std::abort();
  algo::PuppetWarpParams params;
  params.mode = static_cast<algo::PuppetMode>(in.take<uint8_t>() % 3);
  params.density = static_cast<algo::PuppetDensity>(in.take<uint8_t>() % 3);
  params.expansion = std::clamp(double(in.take<int16_t>()) / 64.0, -200.0, 200.0);
  const size_t pins = in.take<uint8_t>() % 5;
  for (size_t k = 0; k < pins; ++k) {
    algo::PuppetPin pin;
    pin.src = {coordinate(in), coordinate(in)};
    pin.dst = {coordinate(in), coordinate(in)};
    if (in.take<uint8_t>() & 1) pin.rotate = coordinate(in);
    pin.depth = in.take<int8_t>();
    params.pins.push_back(pin);
  }
  const geom::Rect content = raster::surface_content_bounds(s);
  const algo::PreparedPuppetWarp prepared = algo::prepare_puppet_warp(s, content, params, 3);
  std::vector<size_t> order = prepared.order;
  std::sort(order.begin(), order.end());
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] != i) std::abort();
  if (order.size() != prepared.solver.mesh.triangles.size()) std::abort();
  const raster::Surface out = algo::render_puppet_warp(s, content, prepared, raster::Interpolation::Bilinear);
  if (out.format != s.format) std::abort();
  return 0;
}
