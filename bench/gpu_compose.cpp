// The GPU compositor against the CPU compositor on one document: 2048 × 2048 RGB 8-bit, ten layers in
// several blend modes, two of them masked, one isolated group. The GPU side runs on the headless
// context (Mesa's software rasteriser where there is no GPU), with its pages cached after the first
// frame, as the canvas reruns it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "compose/composite.hpp"
#include "gpu/gl/gl_context.hpp"
#include "gpu/lib/compositor.hpp"
#include "raster/surface.hpp"

namespace {

using namespace qv;

constexpr uint32_t kEdge = 2048;

// Fills the layer with xorshift noise, alpha included, so the same seed gives the same pixels on
// every run. The seed must not be 0: the state would start at 0 and stay there.
doc::Layer layer(uint32_t seed, color::BlendMode mode) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  std::vector<float> v(size_t(kEdge) * kEdge * 4);
  uint32_t h = seed * 2654435761u;
  for (size_t i = 0; i < v.size(); ++i) {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    // The low byte gives one of the 256 levels an 8-bit sample can hold, e.g. 51 becomes 0.2.
    v[i] = float(h & 255u) / 255.0f;
  }
  (void)raster::write_region(s, {0, 0, int32_t(kEdge), int32_t(kEdge)}, v);
  doc::Layer l = doc::new_layer("l", std::move(s));
  l.blend = mode;
  l.opacity = 0.8f;
  return l;
}

// Built on the first call and shared by both benchmarks, which call it ahead of their timing
// loops, so the build is not timed.
const doc::Document& document() {
  static const doc::Document d = [] {
    doc::Document doc = doc::new_document("bench", kEdge, kEdge, raster::ColorMode::Rgb, raster::SampleType::U8);
    const color::BlendMode modes[] = {color::BlendMode::Normal,   color::BlendMode::Multiply, color::BlendMode::Screen,
                                      color::BlendMode::Overlay,  color::BlendMode::SoftLight, color::BlendMode::Normal,
                                      color::BlendMode::ColorDodge, color::BlendMode::Hue};
    // The bound must match the length of modes. Seeds 1 to 8 here and 20 and 21 in the group keep
    // the noise of each layer different.
    for (uint32_t i = 0; i < 8; ++i) doc.layers.push_back(layer(i + 1, modes[i]));
    doc.layers[2].mask = doc::Mask{};
    (void)raster::fill_region(doc.layers[2].mask->surface, {0, 0, 1024, 2048}, std::vector<float>{0.3f});
    doc::GroupContent g;
    g.children = {layer(20, color::BlendMode::Normal), layer(21, color::BlendMode::Difference)};
    doc::Layer group = doc::new_layer("g", std::move(g));
    group.blend = color::BlendMode::Multiply;
    doc.layers.push_back(std::move(group));
    return doc;
  }();
  return d;
}

void BM_CpuCompose(benchmark::State& state) {
  const doc::Document& d = document();
  for (auto _ : state) benchmark::DoNotOptimize(compose::composite_document(d));
  // Items are pixels: 2048 * 2048 = 4194304 per iteration.
  state.SetItemsProcessed(state.iterations() * int64_t(kEdge) * kEdge);
}
// Wall-clock time also counts work done off the calling thread, which that thread's CPU time would
// miss.
BENCHMARK(BM_CpuCompose)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpuCompose(benchmark::State& state) {
  const doc::Document& d = document();
  // Declared before the compositor, so it is destroyed after it and GL calls in the compositor's
  // clean-up still have a context.
  auto ctx = gpu::gl::HeadlessGlContext::create();
  if (!ctx) {
    state.SkipWithError(ctx.error().c_str());
    return;
  }
  auto c = gpu::GpuCompositor::build();
  if (!c) {
    state.SkipWithError(c.error().c_str());
    return;
  }
  gpu::GpuHealth health;
  double sum = 0;
  // Reads one float per delivered block, so the consumer adds little to the timing; a block must
  // not be empty.
  auto sink = [&](const geom::Rect&, std::span<const float> px) { sum += px[0]; };
  const geom::Rect r{0, 0, int32_t(kEdge), int32_t(kEdge)};
  (void)gpu::gpu_compose(**c, health, d, r, sink);  // pages uploaded once, as on the canvas
  for (auto _ : state) {
    auto s = gpu::gpu_compose(**c, health, d, r, sink);
    if (!s) {
      state.SkipWithError(s.error().c_str());
      return;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * int64_t(kEdge) * kEdge);
  // Tells a software rasteriser's figures from a real GPU's; asked while the context is still
  // alive.
  state.SetLabel(gpu::gl::current_gl_info().renderer);
}
BENCHMARK(BM_GpuCompose)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
