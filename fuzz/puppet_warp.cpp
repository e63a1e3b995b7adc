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
#include "fuzz_take.hpp"

namespace {

// Pin coordinates reach the engine finite (the command refuses others); they stay within a few hundred
// pixels so a run renders a destination of bounded size.
double coordinate(const uint8_t*& data, size_t& size) {
  const double v = qv::fuzz::take<float>(data, size);
  return std::isfinite(v) ? std::clamp(v, -300.0, 300.0) : 0.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  const int32_t w = fuzz::take<uint8_t>(data, size) % 48 + 1, h = fuzz::take<uint8_t>(data, size) % 48 + 1;
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, true});
  std::vector<float> v(size_t(w) * size_t(h) * 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(fuzz::take<uint8_t>(data, size) % 4) / 3.0f;
  if (!raster::write_region(s, {0, 0, w, h}, v)) std::abort();
  algo::PuppetWarpParams params;
  params.mode = static_cast<algo::PuppetMode>(fuzz::take<uint8_t>(data, size) % 3);
  params.density = static_cast<algo::PuppetDensity>(fuzz::take<uint8_t>(data, size) % 3);
  params.expansion = std::clamp(double(fuzz::take<int16_t>(data, size)) / 64.0, -200.0, 200.0);
  const size_t pins = fuzz::take<uint8_t>(data, size) % 5;
  for (size_t k = 0; k < pins; ++k) {
    algo::PuppetPin pin;
    pin.src = {coordinate(data, size), coordinate(data, size)};
    pin.dst = {coordinate(data, size), coordinate(data, size)};
    if (fuzz::take<uint8_t>(data, size) & 1) pin.rotate = coordinate(data, size);
    pin.depth = fuzz::take<int8_t>(data, size);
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
